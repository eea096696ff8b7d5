// The rules of a stock adjustment, apart from the screen: the line of a
// stored item (its surplus cost kept while it stays unchanged), the cost
// sent for a surplus, the stock on a past day, the checks and the body.
import { stockLineFault, unitFactor, type ProductLite } from '../../components/document/lines'

export interface AdjustmentItem {
  id?: string
  product_id: string
  product_name?: string | null
  product_code?: string | null
  unit?: string | null
  base_unit?: string | null
  unit_factor?: number | null
  system_qty?: number | null
  actual_qty: number
  diff_qty?: number | null
  base_system_qty?: number | null
  base_actual_qty?: number | null
  base_diff_qty?: number | null
  unit_cost?: number | null
  base_unit_cost?: number | null
  lot_serial?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
}

export interface AdjustmentRow {
  [k: string]: unknown
  id: string
  adjust_no: string
  adjust_date: number
  warehouse_id?: string | null
  warehouse_name?: string | null
  note?: string | null
  item_count?: number | null
  updated_at?: number | null
  items?: AdjustmentItem[]
}

export interface AdjustmentLine {
  key: number
  product_id: string
  unit: string
  actual_qty: number
  lot_serial: string
  warehouse_id: string
  /** The surplus cost as shown, per line unit. */
  cost: number
  costTyped: boolean
  askedKey: string
  suggestedBase: number | null
  noSuggestion: boolean
  storedBaseCost?: number
  storedUnit?: string
}

let seq = 0
export const emptyAdjustmentLine = (): AdjustmentLine => ({
  key: ++seq,
  product_id: '',
  unit: '',
  actual_qty: 0,
  lot_serial: '',
  warehouse_id: '',
  cost: 0,
  costTyped: false,
  askedKey: '',
  suggestedBase: null,
  noSuggestion: false,
})

export const EPS = 1e-9
export const cents = (x: number) => Math.round(x * 100) / 100
export const stockKey = (p: string, w: string, lot: string) => `${p}|${w}|${lot.trim()}`

/**
 * The cost sent for a line, per base unit: a fresh suggestion the user left
 * alone; else the stored base cost while the line still shows it unchanged
 * (the 2-decimal input divided back would drift from what was stored); else
 * what was typed; else nothing, and the server values the surplus itself.
 */
export function costToSend(l: AdjustmentLine, factor: number): number | undefined {
  if (!l.costTyped && l.suggestedBase !== null && l.suggestedBase > 0) return l.suggestedBase
  if (
    l.storedBaseCost !== undefined &&
    l.unit === l.storedUnit &&
    Math.abs(l.cost - cents(l.storedBaseCost * factor)) < 0.005
  )
    return l.storedBaseCost
  if (l.cost > 0) return l.cost / factor
  return undefined
}

/** The stock on a day as the answer of the on-hand read gives it: product, lot → base quantity. */
export function stockOnDayMap(
  rows: { product_id: string; quantity: number; lots?: { lot_serial: string | null; quantity: number }[] }[],
): Map<string, number> {
  const m = new Map<string, number>()
  for (const r of rows) {
    m.set(`${r.product_id}|`, Number(r.quantity) || 0)
    for (const l of r.lots ?? []) if (l.lot_serial) m.set(`${r.product_id}|${l.lot_serial}`, Number(l.quantity) || 0)
  }
  return m
}

export function validateAdjustment(
  lines: AdjustmentLine[],
  products: Map<string, ProductLite>,
  mustRound: Set<string>,
  t: (k: string, v?: Record<string, unknown>) => string,
): string {
  if (lines.some((l) => !l.product_id)) return t('adjustments.errProduct')
  if (lines.some((l) => !l.warehouse_id)) return t('adjustments.errWarehouse')
  return stockLineFault(lines, products, mustRound, (l) => l.actual_qty, t)
}

/** The form line of a stored item; a copy picks its lots again and values its surplus afresh. */
export function lineFromItem(d: AdjustmentRow, it: AdjustmentItem, copy: boolean): AdjustmentLine {
  const line: AdjustmentLine = {
    ...emptyAdjustmentLine(),
    product_id: it.product_id,
    unit: it.unit ?? it.base_unit ?? '',
    actual_qty: Number(it.actual_qty) || 0,
    lot_serial: copy ? '' : (it.lot_serial ?? ''),
    warehouse_id: it.warehouse_id || d.warehouse_id || '',
  }
  const surplus = (Number(it.base_diff_qty ?? it.diff_qty) || 0) > EPS
  if (!copy && surplus && typeof it.base_unit_cost === 'number' && it.base_unit_cost > 0) {
    line.cost = cents(it.base_unit_cost * (Number(it.unit_factor) || 1))
    line.costTyped = true
    line.storedBaseCost = it.base_unit_cost
    line.storedUnit = line.unit
  }
  return line
}

/** The body of a save: each line's cost per base unit only when there is one to send. */
export function adjustmentBody(
  lines: AdjustmentLine[],
  note: string,
  adjustDate: number,
  products: Map<string, ProductLite>,
): Record<string, unknown> {
  return {
    note,
    adjust_date: adjustDate,
    items: lines.map((l) => {
      const it: Record<string, unknown> = {
        product_id: l.product_id,
        unit: l.unit,
        actual_qty: l.actual_qty,
        lot_serial: l.lot_serial,
        warehouse_id: l.warehouse_id,
      }
      const c = costToSend(l, unitFactor(products.get(l.product_id), l.unit))
      if (c !== undefined) it.unit_cost = c
      return it
    }),
  }
}
