import { foldText } from '../../lib/format'
import { t } from '../../i18n'

export const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

/**
 * The one unit every row's quantity is in, or null where they differ: a
 * total of lon, gói and hộp means nothing, so none is shown. No rows share
 * the empty unit.
 */
export function sharedUnit(rows: { unit?: unknown }[]): string | null {
  const units = new Set(rows.map((r) => (typeof r.unit === 'string' ? r.unit.trim() : '')))
  if (units.size > 1) return null
  return [...units][0] ?? ''
}

/** Name of a stock movement kind; an unknown kind shows as it comes. */
export function kindLabel(kind: unknown, table: 'stockKinds' | 'cogsKinds' = 'stockKinds'): string {
  const s = typeof kind === 'string' ? kind : ''
  if (!s) return '—'
  const key = `reports.${table}.${s}`
  const text = t(key)
  return text === key ? s : text
}

/** The kind of one movement of a warehouse: a transfer reads as the side it is, into or out of it. */
export function movementKindLabel(kind: unknown, direction: unknown): string {
  if (kind === 'transfer' && (direction === 'in' || direction === 'out')) return kindLabel(`transfer_${direction}`)
  return kindLabel(kind)
}

/** Whether any of the texts contains the typed search (accents and case ignored). */
export function matches(q: string, ...texts: unknown[]): boolean {
  const needle = foldText(q)
  if (!needle) return true
  return texts.some((x) => typeof x === 'string' && foldText(x).includes(needle))
}

/** The address of the stock detail for one product (and warehouse), over the whole history. */
export function stockDetailHref(productId: unknown, warehouseId: unknown, code: unknown): string {
  const q = new URLSearchParams()
  if (productId) q.set('product_id', String(productId))
  if (warehouseId) q.set('warehouse_id', String(warehouseId))
  q.set('all', '1')
  if (code) q.set('q', String(code))
  return `/reports/inventory-detail?${q.toString()}`
}
