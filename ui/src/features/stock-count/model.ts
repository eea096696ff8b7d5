// The rules of a stock count, apart from the screen: the counting sheet built
// from the stock on a day, the difference of each row, the rows that become
// adjustment lines, a count carried to another unit and the body sent.
import { foldText, toSeconds } from '../../lib/format'
import { breaksWholeUnit, unitFactor, type ProductLite } from '../../components/document/lines'

/** One product of the stock-on-a-day answer. */
export interface StockOnDay {
  product_id: string
  product_code?: string
  product_name?: string
  unit?: string
  quantity: number
  lots?: { lot_serial: string | null; quantity: number }[]
}

export interface SheetRow {
  [k: string]: unknown
  key: string
  product_id: string
  product_code: string
  product_name: string
  unit: string
  quantity: number
  lot_serial: string | null
  track_lot: boolean
  actual_qty: number
  count_unit: string
}

export const EPS = 1e-9

/**
 * The counting sheet: a row per product, or per lot holding stock for a
 * lot-tracked product. Counts typed before survive when `keep` holds their
 * row (a change of date); a change of warehouse passes nothing to keep.
 */
export function buildSheet(
  stock: StockOnDay[],
  products: Map<string, ProductLite>,
  keep?: Map<string, SheetRow>,
): SheetRow[] {
  const out: SheetRow[] = []
  for (const s of stock) {
    const p = products.get(s.product_id)
    const tracked = !!p?.track_lot_serial
    const base = {
      product_id: s.product_id,
      product_code: s.product_code ?? p?.code ?? '',
      product_name: s.product_name ?? p?.name ?? '',
      unit: s.unit ?? p?.unit ?? '',
      track_lot: tracked,
    }
    const lots = tracked ? (s.lots ?? []).filter((l) => Math.abs(Number(l.quantity) || 0) > EPS) : []
    const made = lots.length
      ? lots.map((l) => ({
          ...base,
          quantity: Number(l.quantity) || 0,
          lot_serial: l.lot_serial && l.lot_serial !== '' ? l.lot_serial : null,
        }))
      : [{ ...base, quantity: Number(s.quantity) || 0, lot_serial: null }]
    for (const r of made) {
      const key = `${r.product_id}|${r.lot_serial ?? ''}`
      const old = keep?.get(key)
      out.push({ ...r, key, actual_qty: old ? old.actual_qty : r.quantity, count_unit: old ? old.count_unit : r.unit })
    }
  }
  return out
}

/** A lot-tracked row without a lot cannot be counted here: its stock is not on any lot. */
export const countable = (r: SheetRow) => !(r.track_lot && !r.lot_serial)

export function rowDiff(r: SheetRow, products: Map<string, ProductLite>): number {
  return r.actual_qty * unitFactor(products.get(r.product_id), r.count_unit) - r.quantity
}

/** The rows that become adjustment lines: countable and differing from the system. */
export function differingRows(rows: SheetRow[], products: Map<string, ProductLite>): SheetRow[] {
  return rows.filter((r) => countable(r) && Math.abs(rowDiff(r, products)) > EPS)
}

export function adjustmentItems(rows: SheetRow[]): Record<string, unknown>[] {
  return rows.map((r) => {
    const it: Record<string, unknown> = { product_id: r.product_id, actual_qty: r.actual_qty, unit: r.count_unit }
    if (r.lot_serial) it.lot_serial = r.lot_serial
    return it
  })
}

/** The count re-expressed in another unit keeps the same base quantity. */
export function recount(r: SheetRow, p: ProductLite | undefined, unit: string): SheetRow {
  const base = r.actual_qty * unitFactor(p, r.count_unit)
  return { ...r, count_unit: unit, actual_qty: base / unitFactor(p, unit) }
}

/** The rows whose product, code or lot holds the search text, accents folded. */
export function matchingRows(rows: SheetRow[], search: string): SheetRow[] {
  const q = foldText(search)
  if (!q) return rows
  return rows.filter((r) => [r.product_name, r.product_code, r.lot_serial ?? ''].some((f) => foldText(f).includes(q)))
}

/** Whether a counted row would leave part of a unit that is only counted whole. */
export function breaksWhole(r: SheetRow, p: ProductLite | undefined, mustRound: Set<string>): boolean {
  return breaksWholeUnit(r.unit, r.actual_qty, unitFactor(p, r.count_unit), mustRound)
}

/** The adjustment a count posts: the differing rows on the chosen day, the note only when written. */
export function countBody(warehouseId: string, date: string, note: string, rows: SheetRow[]): Record<string, unknown> {
  const body: Record<string, unknown> = {
    warehouse_id: warehouseId,
    adjust_date: toSeconds(date),
    items: adjustmentItems(rows),
  }
  if (note.trim()) body.note = note
  return body
}
