// The shop's settings as one read, for the pages that print its details or
// follow its switches; the settings page writes them through its own api.
import { api } from './client'
import { payload } from './payload'

/** The stored settings (company details, switches); null when the answer holds none. Rejects when unreadable. */
export async function fetchSettings(): Promise<Record<string, unknown> | null> {
  const d = payload<Record<string, unknown> | null>((await api.get('/settings')).data)
  return d && typeof d === 'object' ? d : null
}
