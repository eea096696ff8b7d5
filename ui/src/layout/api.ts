// The server call of the app's frame: the signed-in user's rights, which
// the sidebar reads to show only the pages the user may open.
import { api } from '../api/client'
import { payload } from '../api/payload'
import type { PermissionEntry } from '../stores/permissions'

/** The rights of the signed-in user, one entry per feature. */
export async function fetchPermissionEntries(): Promise<PermissionEntry[]> {
  const res = await api.get('/permissions')
  const body = payload<{ entries?: PermissionEntry[] } | PermissionEntry[]>(res.data)
  return Array.isArray(body) ? body : (body?.entries ?? (res.data as { entries?: PermissionEntry[] })?.entries ?? [])
}
