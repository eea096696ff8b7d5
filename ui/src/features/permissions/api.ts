// The server calls of the permissions page.
import { api, payload } from '../../api/client'
import type { Entry, Feature, Role } from './matrix'

export interface Catalogue {
  features: Feature[]
  roles: Role[]
  entries: Entry[]
}

/** Every feature, role and granted right; throws when unreadable. */
export async function fetchCatalogue(): Promise<Catalogue> {
  const res = await api.get('/permissions')
  const body = (payload<Partial<Catalogue>>(res.data) ?? {}) as Partial<Catalogue>
  return { features: body.features ?? [], roles: body.roles ?? [], entries: body.entries ?? [] }
}

/** Replaces the granted rights with these. */
export async function saveEntries(entries: Entry[]): Promise<void> {
  await api.put('/permissions', { entries })
}

export async function createRole(key: string, label: string): Promise<void> {
  await api.post('/roles', { key, label })
}

export async function renameRole(key: string, label: string): Promise<void> {
  await api.put(`/roles/${encodeURIComponent(key)}`, { label })
}

export async function deleteRole(key: string): Promise<void> {
  await api.delete(`/roles/${encodeURIComponent(key)}`)
}
