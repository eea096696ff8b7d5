// The server calls of the units page.
import { api, payload } from '../../api/client'
import type { MustRound, Unit } from './model'

const listOf = <T>(data: unknown): T[] => {
  const d = payload<unknown>(data)
  return Array.isArray(d) ? (d as T[]) : []
}

/** Every unit; throws when unreadable. */
export async function fetchUnits(): Promise<Unit[]> {
  return listOf<Unit>((await api.get('/units')).data)
}

export async function createUnit(name: string): Promise<void> {
  await api.post('/units', { name })
}

export async function renameUnit(id: string, name: string): Promise<void> {
  await api.put(`/units/${encodeURIComponent(id)}`, { name })
}

export async function deleteUnit(id: string): Promise<void> {
  await api.delete(`/units/${encodeURIComponent(id)}`)
}

/** The units whose quantities are rounded to whole numbers; throws when unreadable. */
export async function fetchMustRound(): Promise<MustRound[]> {
  return listOf<MustRound>((await api.get('/units-must-round')).data)
}

export async function addMustRound(unitName: string): Promise<void> {
  await api.post('/units-must-round', { unit_name: unitName })
}

export async function removeMustRound(id: string): Promise<void> {
  await api.delete(`/units-must-round/${encodeURIComponent(id)}`)
}
