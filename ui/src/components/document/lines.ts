// The pure rules of document lines, shared by every document page: amounts
// and their rounding, units and factors, whole-unit checks, the stock hint
// and the lot labels. The server computes and stores the real amounts; these
// are what the user sees while typing, so they must round the same way.
import { formatDate, formatQuantity, formatQuantityInUnits } from '../../lib/format'
import { t } from '../../i18n'

export interface ProductUnitRow {
  unit_name: string
  conversion_factor?: number | null
  /** The unit's own sale price; 0 or absent when it has none. */
  unit_price?: number | null
}

export interface ProductLite {
  id: string
  code?: string
  name: string
  unit?: string
  default_price?: number
  track_lot_serial?: boolean
  units?: ProductUnitRow[]
  [k: string]: unknown
}

/** A line of a sale or purchase order as the server stores it; each kind adds its own fields. */
export interface StoredOrderItem {
  id?: string
  product_id: string
  product_code?: string | null
  product_name?: string | null
  unit?: string | null
  quantity: number
  unit_price: number
  vat_pct?: number | null
  vat_amount?: number | null
  line_total?: number | null
  lot_serial?: string | null
  note?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
}

/** A line of a sale or purchase order form; each kind adds its own fields. */
export interface OrderFormLine {
  key: number
  id?: string
  product_id: string
  product_code: string
  product_name: string
  unit: string
  quantity: number
  unit_price: number
  discount_pct: number
  vat_pct: number
  lot_serial: string
  note: string
  warehouse_id: string
  /** The clerk typed the price: a suggested price no longer replaces it. */
  priceTyped: boolean
}

/** An empty order line under the page's own `key`, in `warehouseId` (a new line takes the one above's). */
export function emptyOrderFormLine(key: number, warehouseId: string): OrderFormLine {
  return {
    key,
    product_id: '',
    product_code: '',
    product_name: '',
    unit: '',
    quantity: 1,
    unit_price: 0,
    discount_pct: 0,
    vat_pct: 0,
    lot_serial: '',
    note: '',
    warehouse_id: warehouseId,
    priceTyped: false,
  }
}

export interface LotRow {
  lot_serial: string | null
  quantity: number
  expires_at?: number | null
}

/**
 * Rounds to a whole number with halves going up (toward positive infinity).
 * The product is first cut to 15 significant digits so that 2.5 × 1001 —
 * stored as 2502.4999… — still rounds like the 2502.5 it means.
 */
export function roundHalfUp(x: number): number {
  if (!Number.isFinite(x)) return 0
  const v = Number(x.toPrecision(15))
  return Math.floor(v + 0.5)
}

export interface LineFigures {
  quantity: number
  unit_price: number
  discount_pct: number
  vat_pct: number
}

export interface LineAmounts {
  gross: number
  discount_amount: number
  net: number
  vat_amount: number
  line_total: number
}

export function lineAmounts(l: LineFigures): LineAmounts {
  const gross = roundHalfUp(l.quantity * l.unit_price)
  const discount_amount = roundHalfUp((gross * (l.discount_pct || 0)) / 100)
  const net = gross - discount_amount
  const vat_amount = roundHalfUp((net * (l.vat_pct || 0)) / 100)
  return { gross, discount_amount, net, vat_amount, line_total: net + vat_amount }
}

/** The goods line of an order's request body, as the sale and the purchase
 *  send it; `extra` holds what one kind adds after the lot (the purchase's
 *  expiry), so both keep one member order. */
export interface OrderLineInput extends LineFigures {
  product_id: string
  unit: string
  lot_serial: string
  note: string
  warehouse_id?: string
}

export function orderLineBody(
  l: OrderLineInput,
  index: number,
  headerWarehouse: string | undefined,
  extra: Record<string, unknown> = {},
): Record<string, unknown> {
  return {
    product_id: l.product_id,
    unit: l.unit,
    quantity: l.quantity,
    unit_price: l.unit_price,
    discount_pct: l.discount_pct,
    discount_amount: lineAmounts(l).discount_amount,
    vat_pct: l.vat_pct,
    lot_serial: l.lot_serial.trim(),
    ...extra,
    note: l.note,
    sort_order: index,
    warehouse_id: l.warehouse_id || headerWarehouse || '',
  }
}

const pctOf = (amount: number, gross: number) => (gross === 0 ? 0 : roundHalfUp((amount / gross) * 10000) / 100)

/** A discount typed as an amount: cut to 0…gross, the percent follows. */
export function discountFromAmount(l: LineFigures, typed: number): LineAmounts & { discount_pct: number } {
  const gross = roundHalfUp(l.quantity * l.unit_price)
  const discount_amount = Math.min(Math.max(0, roundHalfUp(typed)), Math.max(0, gross))
  const net = gross - discount_amount
  const vat_amount = roundHalfUp((net * (l.vat_pct || 0)) / 100)
  return {
    gross,
    discount_amount,
    discount_pct: pctOf(discount_amount, gross),
    net,
    vat_amount,
    line_total: net + vat_amount,
  }
}

/**
 * A stored purchase line keeps its total and VAT; its discount is derived
 * back from them, so that opening and saving the order changes nothing.
 * The purchase view passes `unrounded` to compare against the exact gross.
 */
export function rederivedPurchaseDiscount(
  quantity: number,
  unitPrice: number,
  lineTotal: number,
  vatAmount: number,
  unrounded = false,
): { discount_amount: number; discount_pct: number } {
  const gross = unrounded ? quantity * unitPrice : roundHalfUp(quantity * unitPrice)
  const net = lineTotal - vatAmount
  const discount_amount = Math.max(0, gross - net)
  return { discount_amount, discount_pct: pctOf(discount_amount, gross) }
}

export interface DocTotals {
  subtotal: number
  discountTotal: number
  netRevenue: number
  vatTotal: number
  fees: number
  total: number
}

export function documentTotals(lines: LineFigures[], fees: number[] = []): DocTotals {
  let subtotal = 0
  let discountTotal = 0
  let vatTotal = 0
  for (const l of lines) {
    const a = lineAmounts(l)
    subtotal += a.gross
    discountTotal += a.discount_amount
    vatTotal += a.vat_amount
  }
  const feeSum = fees.filter((f) => f > 0).reduce((s, f) => s + f, 0)
  const netRevenue = subtotal - discountTotal
  return { subtotal, discountTotal, netRevenue, vatTotal, fees: feeSum, total: netRevenue + vatTotal + feeSum }
}

/** Base unit first, then the product's other units; a stored unit missing from both comes first. */
export function unitOptions(p: ProductLite | undefined, lineUnit?: string): string[] {
  const out: string[] = []
  const add = (u: string | undefined) => {
    if (u && !out.includes(u)) out.push(u)
  }
  add(p?.unit)
  for (const u of p?.units ?? []) add(u.unit_name)
  if (lineUnit && !out.includes(lineUnit)) out.unshift(lineUnit)
  return out
}

/** Base units in one `unit`; a missing, zero or negative factor counts as 1. */
export function unitFactor(p: ProductLite | undefined, unit: string | undefined): number {
  if (!unit || !p || unit === p.unit) return 1
  const f = p.units?.find((u) => u.unit_name === unit)?.conversion_factor
  return typeof f === 'number' && Number.isFinite(f) && f > 0 ? f : 1
}

export type PriceRule = 'sale' | 'purchase'

/** The price after the unit changed, kept per base unit. */
export function priceForUnit(rule: PriceRule, price: number, oldFactor: number, newFactor: number): number {
  if (rule === 'purchase') return price > 0 ? roundHalfUp((price * newFactor) / oldFactor) : price
  return roundHalfUp((price / oldFactor) * newFactor)
}

/**
 * A sale line's price once its unit changed, before any suggestion answers:
 * a unit with a price of its own sells at that price unless the clerk typed
 * the line's; otherwise the price is kept per base unit (× the factors).
 */
export function salePriceForUnit(
  p: ProductLite | undefined,
  price: number,
  priceTyped: boolean,
  oldUnit: string,
  newUnit: string,
): number {
  const own = p?.units?.find((u) => u.unit_name === newUnit)?.unit_price
  if (!priceTyped && typeof own === 'number' && Number.isFinite(own) && own > 0) return own
  return priceForUnit('sale', price, unitFactor(p, oldUnit), unitFactor(p, newUnit))
}

export const normUnit = (s: string | undefined | null) => (s ?? '').trim().toLowerCase()

/** Whether quantity × factor must be whole and is not (the base unit is a must-round unit). */
export function breaksWholeUnit(
  baseUnit: string | undefined,
  quantity: number,
  factor: number,
  mustRound: Set<string>,
): boolean {
  if (!mustRound.has(normUnit(baseUnit))) return false
  const base = quantity * factor
  return Math.abs(base - Math.round(base)) > 1e-9
}

/** Stock in base units written as the line unit plus the rest in the base unit. */
export function mixedUnits(qBase: number, factor: number, lineUnit: string, baseUnit: string): string {
  return formatQuantityInUnits(qBase, factor, lineUnit, baseUnit)
}

export function stockHint(
  onHandBase: number,
  factor: number,
  lineUnit: string,
  baseUnit: string,
  quantity: number,
): { text: string; over: boolean } {
  const over = quantity > onHandBase / (factor > 0 ? factor : 1)
  const text = `${t('docs.lines.stock')} ${mixedUnits(onHandBase, factor, lineUnit, baseUnit)}${over ? ` ⚠ ${t('docs.lines.overStock')}` : ''}`
  return { text, over }
}

/** A lot is expired once the end of its expiry day (local time) has passed. */
export function lotExpired(expiresAt: number | null | undefined, now: Date = new Date()): boolean {
  if (!expiresAt) return false
  const d = new Date(expiresAt * 1000)
  const end = new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999)
  return end.getTime() < now.getTime()
}

export function lotLabel(
  lot: LotRow,
  factor: number,
  lineUnit: string,
  baseUnit: string,
  now: Date = new Date(),
): string {
  const tag = lotExpired(lot.expires_at, now) ? `[${t('docs.lines.expiredTag')}] ` : ''
  const qty = `${t('docs.lines.stock')} ${mixedUnits(lot.quantity, factor, lineUnit, baseUnit)}`
  const hsd = lot.expires_at ? ` — ${t('docs.lines.expiry')} ${formatDate(lot.expires_at)}` : ''
  return `${tag}${lot.lot_serial ?? ''} — ${qty}${hsd}`
}

export function consumedText(qty: number): string {
  return t('docs.lock.consumed', { qty: formatQuantity(qty) })
}

/**
 * The checks every stock document line passes after its page's own: a
 * lot-tracked product names its lot, and a must-round base unit stays whole.
 * Empty when the lines pass.
 */
export function stockLineFault<L extends { product_id: string; unit: string; lot_serial: string }>(
  lines: L[],
  products: Map<string, ProductLite>,
  mustRound: Set<string>,
  quantity: (l: L) => number,
  tx: (k: string, v?: Record<string, unknown>) => string = t,
): string {
  const noLot = lines.find((l) => products.get(l.product_id)?.track_lot_serial && !l.lot_serial.trim())
  if (noLot) {
    const p = products.get(noLot.product_id)
    return tx('docs.lines.lotRequired', { code: p?.name || p?.code || '' })
  }
  if (
    lines.some((l) => {
      const p = products.get(l.product_id)
      return breaksWholeUnit(p?.unit, quantity(l), unitFactor(p, l.unit), mustRound)
    })
  )
    return tx('docs.lines.mustWhole')
  return ''
}
