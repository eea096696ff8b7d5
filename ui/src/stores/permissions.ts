import { create } from 'zustand'

export interface PermissionView {
  viewable: Set<string>
  loaded: boolean
  error: boolean
  dailyLockOn: boolean
  entries: PermissionEntry[]
}

export const usePermissionView = create<PermissionView>()(() => ({
  viewable: new Set<string>(),
  loaded: false,
  error: false,
  dailyLockOn: false,
  entries: [],
}))

export interface PermissionEntry {
  role: string
  feature: string
  can_view?: boolean
  can_add?: boolean
  allowed?: boolean
}

/** The features a role may view: `can_view`, or `allowed` in older answers. */
export function viewableOf(entries: PermissionEntry[], role: string): Set<string> {
  const out = new Set<string>()
  for (const en of entries) {
    if (en.role === role && (en.can_view ?? en.allowed) === true) out.add(en.feature)
  }
  return out
}

/** Rights of a role on one feature; owner and admin may everything, a failed list allows all. */
export function rightsOf(
  view: PermissionView,
  role: string | undefined,
  feature?: string,
): { canView: boolean; canAdd: boolean } {
  if (role === 'owner' || role === 'admin' || view.error || !feature) return { canView: true, canAdd: true }
  const en = view.entries.find((x) => x.role === role && x.feature === feature)
  const canView = !!en && (en.can_view ?? en.allowed) === true
  return { canView, canAdd: canView && (en!.can_add ?? en!.allowed) === true }
}
