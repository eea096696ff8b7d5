// The server calls every master-data page makes on its own route (`path`,
// "/warehouses", "/customer-groups"): create, save, delete, the code rename
// and the active switch. Writes and deletes answer the body as read: the
// pages read from it the notice, the refs or the word on a delete that only
// deactivated.
import { api } from '../../api/client'
import { payload } from '../../api/payload'

const at = (path: string, id: string) => `${path}/${encodeURIComponent(id)}`

/** Posts `{name}` (a record typed into a select); answers the new id. */
export async function createByName(path: string, name: string): Promise<string | null> {
  return payload<{ id?: string } | null>((await api.post(path, { name })).data)?.id ?? null
}

/** PUT of a stored record (`id`), else POST of a new one; answers the body. */
export async function saveMaster(
  path: string,
  id: string | undefined,
  body: Record<string, unknown>,
): Promise<unknown> {
  return (id ? await api.put(at(path, id), body) : await api.post(path, body)).data
}

/** DELETE of a record; answers the body (the server may only have deactivated it). */
export async function deleteMaster(path: string, id: string): Promise<unknown> {
  return (await api.delete(at(path, id))).data
}

export async function renameCode(path: string, id: string, newCode: string): Promise<void> {
  await api.post(`${at(path, id)}/rename-code`, { new_code: newCode })
}

/** POST of the active switch; answers the server's `notice`, if any. */
export async function toggleActive(entity: string, id: string, isActive: boolean): Promise<string> {
  const res = await api.post('/active-toggle', { entity, id, is_active: isActive })
  const d = payload<Record<string, unknown>>(res.data)
  const top = res.data as Record<string, unknown> | undefined
  const notice = (d && typeof d === 'object' ? d.notice : undefined) ?? top?.notice
  return typeof notice === 'string' ? notice : ''
}
