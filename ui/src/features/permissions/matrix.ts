export type Action = 'view' | 'add' | 'edit' | 'delete'
export const ACTIONS: Action[] = ['view', 'add', 'edit', 'delete']

export interface Feature {
  key: string
  group: string
  label: string
  hint?: string | null
}
export interface Role {
  key: string
  label: string
  is_system?: boolean
}
export interface Entry {
  role: string
  feature: string
  can_view?: boolean
  allowed?: boolean
  can_add?: boolean
  can_edit?: boolean
  can_delete?: boolean
}
export type Cell = Record<Action, boolean> & { explicit: boolean }
export type Matrix = Record<string, Cell>

export const cellKey = (role: string, feature: string) => `${role}\u0000${feature}`

/** Owner and admin default to every right; other roles to none. */
export function defaultCell(role: string): Cell {
  const on = role === 'owner' || role === 'admin'
  return { view: on, add: on, edit: on, delete: on, explicit: false }
}

export function buildMatrix(entries: Entry[]): Matrix {
  const m: Matrix = {}
  for (const e of entries) {
    m[cellKey(e.role, e.feature)] = {
      view: e.can_view ?? e.allowed ?? false,
      add: e.can_add ?? false,
      edit: e.can_edit ?? false,
      delete: e.can_delete ?? false,
      explicit: true,
    }
  }
  return m
}

export function cellOf(m: Matrix, role: string, feature: string): Cell {
  return m[cellKey(role, feature)] ?? defaultCell(role)
}

/** Flips one action of one cell; the cell becomes explicit, its other actions unchanged. */
export function toggleCell(m: Matrix, role: string, feature: string, action: Action): Matrix {
  const c = cellOf(m, role, feature)
  return { ...m, [cellKey(role, feature)]: { ...c, [action]: !c[action], explicit: true } }
}

export function allOn(m: Matrix, role: string, features: Feature[], action: Action): boolean {
  return features.length > 0 && features.every((f) => cellOf(m, role, f.key)[action])
}

/** Column switch: off for all when on for all, else on for all. */
export function toggleColumn(m: Matrix, role: string, features: Feature[], action: Action): Matrix {
  const target = !allOn(m, role, features, action)
  const out = { ...m }
  for (const f of features) out[cellKey(role, f.key)] = { ...cellOf(m, role, f.key), [action]: target, explicit: true }
  return out
}

/** One entry for every role × feature, defaults included. */
export function entriesToSave(m: Matrix, roles: Role[], features: Feature[]) {
  const out: {
    role: string
    feature: string
    can_view: boolean
    can_add: boolean
    can_edit: boolean
    can_delete: boolean
  }[] = []
  for (const r of roles)
    for (const f of features) {
      const c = cellOf(m, r.key, f.key)
      out.push({
        role: r.key,
        feature: f.key,
        can_view: c.view,
        can_add: c.add,
        can_edit: c.edit,
        can_delete: c.delete,
      })
    }
  return out
}

/** A role key from its label: lower case, white-space runs to "_", nothing but a–z, 0–9 and "_" (accented letters dropped). */
export function roleKeyFromLabel(label: string): string {
  return label
    .toLowerCase()
    .replace(/\s+/g, '_')
    .replace(/[^a-z0-9_]/g, '')
}

/** Feature groups in the order in which they first occur. */
export function groupFeatures(features: Feature[]): { group: string; features: Feature[] }[] {
  const out: { group: string; features: Feature[] }[] = []
  for (const f of features) {
    let g = out.find((x) => x.group === f.group)
    if (!g) out.push((g = { group: f.group, features: [] }))
    g.features.push(f)
  }
  return out
}
