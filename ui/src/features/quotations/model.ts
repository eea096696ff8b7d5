// The rules of a quotation, apart from the screen: the form of a stored
// quotation, the checks and the body of a save, the line a refusal points at,
// the printed record, and the lot split of a conversion into a sale order.
import { isoDateOf, todayIso, toSeconds } from '../../lib/format'
import { normUnit, type ProductLite } from '../../components/document/lines'

export interface QuotationItem {
  product_id: string
  product_code?: string
  product_name?: string
  unit: string
  quantity: number
  unit_price: number
  discount_pct: number
  vat_pct: number
  line_total?: number
}

export interface QuotationRow {
  [k: string]: unknown
  id: string
  quote_no: string
  quote_date: number
  customer_id?: string
  customer_name?: string | null
  employee_id?: string | null
  employee_name?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
  subtotal?: number
  discount_total?: number
  vat_total?: number
  total?: number
  valid_until?: number | null
  converted_sale_no?: string | null
  note?: string | null
  status: string
  updated_at?: number | null
  items?: QuotationItem[]
}

export interface QuoteLine extends QuotationItem {
  key: number
}

export interface QuoteForm {
  customer_id: string
  employee_id: string
  warehouse_id: string
  quote_date: string
  valid_until: string
  note: string
  lines: QuoteLine[]
}

let seq = 0
export const emptyQuoteLine = (): QuoteLine => ({
  key: ++seq,
  product_id: '',
  unit: '',
  quantity: 1,
  unit_price: 0,
  discount_pct: 0,
  vat_pct: 0,
})

/** The body of a save; an edit leaves the date out unless it was changed. */
export function quotationBody(
  f: QuoteForm,
  stored: { quote_date: string; updated_at: number | null } | null,
): Record<string, unknown> {
  const b: Record<string, unknown> = {
    customer_id: f.customer_id,
    employee_id: f.employee_id || null,
    warehouse_id: f.warehouse_id || null,
    valid_until: f.valid_until ? toSeconds(f.valid_until) : null,
    note: f.note.trim() ? f.note : null,
    items: f.lines
      .filter((l) => l.product_id)
      .map((l) => ({
        product_id: l.product_id,
        unit: l.unit,
        quantity: l.quantity,
        unit_price: l.unit_price,
        discount_pct: l.discount_pct,
        vat_pct: l.vat_pct,
      })),
  }
  if (!stored) b.quote_date = toSeconds(f.quote_date)
  else {
    if (f.quote_date !== stored.quote_date) b.quote_date = toSeconds(f.quote_date)
    b.expected_updated_at = stored.updated_at
  }
  return b
}

export function validateQuotation(
  f: QuoteForm,
  mustRound: Set<string>,
  t: (k: string) => string,
): { customer?: string; lines?: string; wholeKeys: number[] } {
  const out: { customer?: string; lines?: string; wholeKeys: number[] } = { wholeKeys: [] }
  if (!f.customer_id) out.customer = t('quotations.errCustomer')
  if (f.lines.length === 0 || f.lines.some((l) => !l.product_id || !(l.quantity > 0)))
    out.lines = t('quotations.errLines')
  out.wholeKeys = f.lines
    .filter((l) => mustRound.has(normUnit(l.unit)) && Math.abs(l.quantity - Math.round(l.quantity)) > 1e-9)
    .map((l) => l.key)
  if (!out.lines && out.wholeKeys.length) out.lines = t('docs.lines.mustWhole')
  return out
}

/**
 * The cell a refused save points at, the one its text speaks of: the first
 * line without product (its product) or without quantity (its quantity),
 * else the first line whose quantity breaks a whole unit.
 */
export function faultCell(lines: QuoteLine[], wholeKeys: number[]): { line: number | null; column: string } {
  const bad = lines.find((l) => !l.product_id || !(l.quantity > 0))
  if (bad) return { line: bad.key, column: bad.product_id ? 'quantity' : 'product' }
  return { line: wholeKeys[0] ?? null, column: 'quantity' }
}

export function printRecord(d: QuotationRow) {
  return {
    quote_no: d.quote_no,
    quote_date: d.quote_date,
    valid_until: d.valid_until ?? null,
    customer_name: d.customer_name ?? null,
    note: d.note ?? null,
    subtotal: d.subtotal ?? 0,
    discount_total: d.discount_total ?? 0,
    vat_total: d.vat_total ?? 0,
    total: d.total ?? 0,
    items: (d.items ?? []).map((i) => ({
      product_code: i.product_code,
      product_name: i.product_name,
      unit: i.unit,
      quantity: i.quantity,
      unit_price: i.unit_price,
      discount_pct: i.discount_pct,
      vat_pct: i.vat_pct,
      line_total: i.line_total,
    })),
  }
}

export function formFromQuotation(d: QuotationRow, copy: boolean): QuoteForm {
  return {
    customer_id: d.customer_id ?? '',
    employee_id: d.employee_id ?? '',
    warehouse_id: d.warehouse_id ?? '',
    quote_date: copy ? todayIso() : isoDateOf(d.quote_date) || todayIso(),
    valid_until: copy ? '' : isoDateOf(d.valid_until ?? 0),
    note: d.note ?? '',
    lines: (d.items ?? []).map((i) => ({
      ...i,
      key: ++seq,
      quantity: Number(i.quantity) || 0,
      unit_price: Number(i.unit_price) || 0,
      discount_pct: Number(i.discount_pct) || 0,
      vat_pct: Number(i.vat_pct) || 0,
    })),
  }
}

export const blankQuotation = (): QuoteForm => ({
  customer_id: '',
  employee_id: '',
  warehouse_id: '',
  quote_date: todayIso(),
  valid_until: '',
  note: '',
  lines: [emptyQuoteLine()],
})

export interface ConvertLine {
  product_id: string
  product_code?: string
  product_name?: string
  unit: string
  quantity: number
}

export interface LotSplit {
  lot_serial: string
  quantity: number
}

/** Splits per lot-tracked line, keyed by the line's position among the lines with a product. */
export type Splits = Record<string, LotSplit[]>

export function lotLineKeys(
  lines: ConvertLine[],
  products: Map<string, ProductLite>,
): { key: string; line: ConvertLine }[] {
  return lines
    .filter((l) => l.product_id)
    .map((line, i) => ({ key: String(i), line }))
    .filter(({ line }) => !!products.get(line.product_id)?.track_lot_serial)
}

export function initialSplits(lines: ConvertLine[], products: Map<string, ProductLite>): Splits {
  const out: Splits = {}
  for (const { key, line } of lotLineKeys(lines, products)) out[key] = [{ lot_serial: '', quantity: line.quantity }]
  return out
}

export const sumOf = (rows: LotSplit[]) => rows.reduce((s, r) => s + (Number(r.quantity) || 0), 0)
export const splitAddsUp = (rows: LotSplit[], need: number) => Math.abs(sumOf(rows) - need) <= 1e-6

/** The convert button: a warehouse, and every lot line fully split into lots with quantities above 0. */
export function canConvert(
  warehouseId: string,
  splits: Splits,
  lines: ConvertLine[],
  products: Map<string, ProductLite>,
): boolean {
  if (!warehouseId) return false
  return lotLineKeys(lines, products).every(({ key, line }) => {
    const rows = splits[key] ?? []
    return rows.length > 0 && rows.every((r) => r.lot_serial && r.quantity > 0) && splitAddsUp(rows, line.quantity)
  })
}

export function convertBody(warehouseId: string, splits: Splits): Record<string, unknown> {
  const line_lots: Record<string, LotSplit[]> = {}
  for (const [k, rows] of Object.entries(splits))
    line_lots[k] = rows.map((r) => ({ lot_serial: r.lot_serial, quantity: r.quantity }))
  return { warehouse_id: warehouseId, line_lots }
}
