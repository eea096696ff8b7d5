import type { PageEntry } from '../lib/pageEntry'
import type { PermissionView } from '../stores/permissions'
import { SETTINGS_FEATURE } from './pages'

/** The one visibility rule of the sidebar, the header menu and the route guard. */
export function canViewEntry(entry: PageEntry, view: PermissionView, role: string | undefined): boolean {
  if (role === 'owner' || role === 'admin') return true
  if (entry.feature === SETTINGS_FEATURE)
    return view.viewable.has('admin.recalc_cost') || view.viewable.has('admin.backup')
  if (view.error) return true
  if (!entry.feature) return true
  if (entry.path === '/daily-lock' && view.dailyLockOn) return true
  return view.viewable.has(entry.feature)
}
