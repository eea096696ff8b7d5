// The rules of a stock disposal, apart from the screen: what the edited
// document itself took out, the checks and the body of a save.
import { stockLineFault, type ProductLite } from '../../components/document/lines'

export interface DisposalItem {
  id?: string
  product_id: string
  product_name?: string | null
  product_code?: string | null
  unit?: string | null
  quantity: number
  base_quantity?: number | null
  unit_factor?: number | null
  base_unit?: string | null
  cost_price?: number | null
  unit_cost?: number | null
  line_cost?: number | null
  reason?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
  lot_serial?: string | null
}

export interface DisposalRow {
  [k: string]: unknown
  id: string
  disposal_no: string
  disposal_date: number
  warehouse_id?: string | null
  warehouse_name?: string | null
  reason?: string | null
  total_cost?: number | null
  note?: string | null
  updated_at?: number | null
  items?: DisposalItem[]
}

export interface DisposalLine {
  key: number
  product_id: string
  unit: string
  quantity: number
  cost_price: number
  reason: string
  warehouse_id: string
  lot_serial: string
}

let seq = 0
export const emptyDisposalLine = (): DisposalLine => ({
  key: ++seq,
  product_id: '',
  unit: '',
  quantity: 1,
  cost_price: 0,
  reason: '',
  warehouse_id: '',
  lot_serial: '',
})

export const ownKey = (p: string, w: string, lot: string) => `${p}|${w}|${lot.trim()}`

/** What the edited document itself took out, in base units: given back to what may be disposed of. */
export function ownQuantities(d: DisposalRow | null): Map<string, number> {
  const m = new Map<string, number>()
  for (const it of d?.items ?? []) {
    const k = ownKey(it.product_id, it.warehouse_id || d?.warehouse_id || '', it.lot_serial ?? '')
    m.set(k, (m.get(k) ?? 0) + (Number(it.base_quantity ?? it.quantity) || 0))
  }
  return m
}

export function validateDisposal(
  lines: DisposalLine[],
  products: Map<string, ProductLite>,
  mustRound: Set<string>,
  t: (k: string, v?: Record<string, unknown>) => string,
): string {
  if (lines.some((l) => !l.product_id || !(l.quantity > 0))) return t('disposals.errLines')
  if (lines.some((l) => !l.warehouse_id)) return t('disposals.errWarehouse')
  return stockLineFault(lines, products, mustRound, (l) => l.quantity, t)
}

/** The body of a save; an edit carries the stored edit stamp and keeps the document's own reason. */
export function disposalBody(
  lines: DisposalLine[],
  note: string,
  disposalDate: number,
  stored: Pick<DisposalRow, 'updated_at' | 'reason'> | null,
): Record<string, unknown> {
  const body: Record<string, unknown> = {
    note,
    disposal_date: disposalDate,
    items: lines.map((l) => ({
      product_id: l.product_id,
      unit: l.unit,
      quantity: l.quantity,
      cost_price: l.cost_price,
      reason: l.reason,
      warehouse_id: l.warehouse_id,
      lot_serial: l.lot_serial,
    })),
  }
  if (stored) {
    body.expected_updated_at = stored.updated_at ?? null
    body.reason = stored.reason ?? null
  }
  return body
}

/** The form line of a stored item; a copy picks its lots again. */
export function lineFromItem(d: DisposalRow, it: DisposalItem, copy: boolean): DisposalLine {
  return {
    key: ++seq,
    product_id: it.product_id,
    unit: it.unit ?? it.base_unit ?? '',
    quantity: Number(it.quantity) || 0,
    cost_price: Number(it.cost_price ?? 0) || 0,
    reason: it.reason ?? '',
    warehouse_id: it.warehouse_id || d.warehouse_id || '',
    lot_serial: copy ? '' : (it.lot_serial ?? ''),
  }
}
