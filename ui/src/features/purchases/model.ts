// The rules of a purchase order apart from the screen: the stored order and
// its form, the three fee slots and their labels, the checks before sending
// and the body sent, what is paid now and what stays owed, the supplier's
// projected debt, the generated lot text, and the figures of the view and
// of the printed sheet.
import { isoDateOf, todayIso, toSeconds } from '../../lib/format'
import type { PurchaseOrderPrint } from '../../lib/print/layouts'
import {
  breaksWholeUnit,
  emptyOrderFormLine,
  orderLineBody,
  rederivedPurchaseDiscount,
  unitFactor,
  type OrderFormLine,
  type ProductLite,
  type StoredOrderItem,
} from '../../components/document/lines'

type T = (k: string, v?: Record<string, unknown>) => string

export interface StoredItem extends StoredOrderItem {
  expires_at?: number | null
}

export interface PurchaseRow {
  id: string
  order_no: string
  order_date: number
  supplier_id?: string
  supplier_name?: string | null
  supplier_code?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
  multi_warehouse?: boolean
  supplier_invoice_no?: string | null
  supplier_invoice_date?: number | null
  subtotal?: number
  vat_total?: number
  total: number
  paid: number
  remaining: number
  note?: string | null
  status: string
  updated_at?: number | null
  cost_includes_vat?: boolean
  extra_fee_1?: number | null
  extra_fee_2?: number | null
  extra_fee_3?: number | null
  fee_labels?: string[] | null
  items?: StoredItem[] | null
  [k: string]: unknown
}

/** The last purchase price of a product in a unit, as the server suggests it. */
export interface PriceHint {
  price?: number
  source_price?: number
  source_unit?: string
  source_supplier?: string
  date?: number
  order_no?: string
}

export interface PurchaseLine extends OrderFormLine {
  expires_at: string
  /** undefined: not asked yet; null: the product was never bought before. */
  hint?: PriceHint | null
}

export interface PurchaseForm {
  order_date: string
  supplier_id: string
  supplier_invoice_no: string
  supplier_invoice_date: string
  note: string
  items: PurchaseLine[]
  fees: FeeSlotRow[]
  paid: number
  payNow: boolean
  account_id: string
}

/** Goods of a stored line that later documents took out of the warehouse. */
export interface ConsumptionLine {
  item_id?: string
  product_id?: string
  warehouse_id?: string
  lot_serial?: string | null
  consumed: number
}

export interface Supplier {
  id: string
  code?: string | null
  name: string
  credit_limit?: number | null
  current_debt?: number | null
}

export interface FeeSlotRow {
  key: number
  slot: 1 | 2 | 3
  label: string
  amount: number
  /** The label follows the settings until the clerk types one. */
  auto: boolean
}

/** Slot labels from `mh_extra_fee_labels`: split at "|", trimmed, blanks dropped, at most three. */
export function slotLabels(setting: string | undefined): string[] {
  if (setting === undefined || setting.trim() === '') return ['Phí ship', 'Phí khác']
  const names = setting
    .split('|')
    .map((s) => s.trim())
    .filter(Boolean)
    .slice(0, 3)
  return names.length ? names : ['Phí khác']
}

/** A slot without a label of its own takes the first label. */
export function labelOfSlot(labels: string[], slot: 1 | 2 | 3): string {
  return labels[slot - 1] ?? labels[0]
}

let feeSeq = 0

/** Rows of a stored order: one per slot above 0, with its stored label or the slot's (then automatic). */
export function feeRowsFromStored(
  amounts: number[],
  storedLabels: string[] | null | undefined,
  labels: string[],
): FeeSlotRow[] {
  const rows: FeeSlotRow[] = []
  ;([1, 2, 3] as const).forEach((slot) => {
    const amount = Number(amounts[slot - 1]) || 0
    if (!(amount > 0)) return
    const own = (storedLabels?.[slot - 1] ?? '').trim()
    rows.push({ key: ++feeSeq, slot, label: own || labelOfSlot(labels, slot), amount, auto: !own })
  })
  return rows
}

/** "Thêm phí": a row for the first free slot, kept in slot order; nothing when all three are taken. */
export function addFeeRow(rows: FeeSlotRow[], labels: string[]): FeeSlotRow[] {
  const used = new Set(rows.map((r) => r.slot))
  const slot = ([1, 2, 3] as const).find((s) => !used.has(s))
  if (!slot) return rows
  return [...rows, { key: ++feeSeq, slot, label: labelOfSlot(labels, slot), amount: 0, auto: true }].sort(
    (a, b) => a.slot - b.slot,
  )
}

/** Automatic rows follow the labels when the settings load or change. */
export function relabel(rows: FeeSlotRow[], labels: string[]): FeeSlotRow[] {
  return rows.map((r) => (r.auto ? { ...r, label: labelOfSlot(labels, r.slot) } : r))
}

/** The body's fee fields: per slot the sum of its amounts above 0, and its trimmed label (empty when nothing is charged). */
export function feeFields(rows: FeeSlotRow[]): {
  extra_fee_1: number
  extra_fee_2: number
  extra_fee_3: number
  fee_labels: string[]
} {
  const sums = [0, 0, 0]
  const labels = ['', '', '']
  for (const r of rows) {
    if (!(r.amount > 0)) continue
    sums[r.slot - 1] += r.amount
    if (!labels[r.slot - 1]) labels[r.slot - 1] = r.label.trim()
  }
  return { extra_fee_1: sums[0], extra_fee_2: sums[1], extra_fee_3: sums[2], fee_labels: labels }
}

/** Supplier debt after this order: an edited order swaps its stored total for the new one. */
export function projectedDebt(currentDebt: number, total: number, paid: number, storedTotal: number | null): number {
  return storedTotal !== null ? currentDebt - storedTotal + total : currentDebt + Math.max(0, total - paid)
}

/** "MH_" + local yyyymmdd + "_" + hhmmss + "_" + the line's position from 1. */
export function generatedLot(position: number, now: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0')
  return `MH_${now.getFullYear()}${p(now.getMonth() + 1)}${p(now.getDate())}_${p(now.getHours())}${p(now.getMinutes())}${p(now.getSeconds())}_${position}`
}

let lineSeq = 0

export function emptyPurchaseLine(warehouseId = ''): PurchaseLine {
  return { ...emptyOrderFormLine(++lineSeq, warehouseId), expires_at: '' }
}

export function blankPurchaseForm(): PurchaseForm {
  return {
    order_date: todayIso(),
    supplier_id: '',
    supplier_invoice_no: '',
    supplier_invoice_date: '',
    note: '',
    items: [emptyPurchaseLine()],
    fees: [],
    paid: 0,
    payNow: false,
    account_id: '',
  }
}

/** A stored order as a form: stored lines carry no discount, it is derived back from their totals. */
export function formFromPurchase(d: PurchaseRow, duplicate: boolean, labels: string[]): PurchaseForm {
  const items = (d.items ?? []).map<PurchaseLine>((it) => {
    const q = Number(it.quantity) || 0
    const price = Number(it.unit_price) || 0
    const disc = rederivedPurchaseDiscount(q, price, Number(it.line_total) || 0, Number(it.vat_amount) || 0)
    return {
      key: ++lineSeq,
      id: duplicate ? undefined : it.id,
      product_id: it.product_id,
      product_code: it.product_code ?? '',
      product_name: it.product_name ?? '',
      unit: it.unit ?? '',
      quantity: q,
      unit_price: price,
      discount_pct: disc.discount_pct,
      vat_pct: Number(it.vat_pct) || 0,
      lot_serial: duplicate ? '' : (it.lot_serial ?? ''),
      expires_at: duplicate ? '' : isoDateOf(it.expires_at),
      note: it.note ?? '',
      warehouse_id: it.warehouse_id || d.warehouse_id || '',
      priceTyped: true,
    }
  })
  return {
    order_date: duplicate ? todayIso() : isoDateOf(d.order_date) || todayIso(),
    supplier_id: d.supplier_id ?? '',
    supplier_invoice_no: duplicate ? '' : (d.supplier_invoice_no ?? ''),
    supplier_invoice_date: duplicate ? '' : isoDateOf(d.supplier_invoice_date),
    note: d.note ?? '',
    items: items.length ? items : [emptyPurchaseLine()],
    fees: feeRowsFromStored(
      [Number(d.extra_fee_1) || 0, Number(d.extra_fee_2) || 0, Number(d.extra_fee_3) || 0],
      d.fee_labels,
      labels,
    ),
    paid: duplicate ? 0 : Number(d.paid) || 0,
    payNow: false,
    account_id: '',
  }
}

export interface PurchaseErrors {
  supplier?: string
  lines?: string
  account?: string
  /** A refusal of the server, shown under the lines. */
  form?: string
}

/** The order in which a refusal looks for the first field at fault. */
export const PURCHASE_FIELDS = ['supplier', 'lines', 'account']

export function validatePurchase(
  f: PurchaseForm,
  products: { get: (id: string) => ProductLite | undefined },
  mustRound: Set<string>,
  requireAccount: boolean,
  paidNow: number,
  t: T,
): PurchaseErrors & { fault?: { key: number; col: string } } {
  const e: PurchaseErrors & { fault?: { key: number; col: string } } = {}
  const fault = (msg: string, key: number, col: string) => {
    e.lines = msg
    e.fault = { key, col }
  }
  if (!f.supplier_id) e.supplier = t('purchases.errSupplier')
  const noProduct = f.items.find((l) => !l.product_id)
  if (noProduct) fault(t('purchases.errProducts'), noProduct.key, 'product')
  const noWarehouse = f.items.find((l) => l.product_id && !l.warehouse_id)
  if (noWarehouse) fault(t('purchases.errWarehouse'), noWarehouse.key, 'warehouse')
  const noLot = f.items.find(
    (l) => l.product_id && products.get(l.product_id)?.track_lot_serial && !l.lot_serial.trim(),
  )
  if (noLot)
    fault(
      t('docs.lines.lotRequired', { code: products.get(noLot.product_id)?.name ?? noLot.product_name }),
      noLot.key,
      'lot',
    )
  const broken = f.items.find((l) => {
    const p = products.get(l.product_id)
    return l.product_id && breaksWholeUnit(p?.unit, l.quantity, unitFactor(p, l.unit), mustRound)
  })
  if (broken) fault(t('docs.lines.mustWhole'), broken.key, 'quantity')
  if (requireAccount && paidNow > 0 && !f.account_id) e.account = t('docs.frame.payAccountRequired')
  return e
}

export function purchaseBody(
  f: PurchaseForm,
  paidNow: number,
  headerWarehouse: string | undefined,
): Record<string, unknown> {
  const body: Record<string, unknown> = {
    order_date: toSeconds(f.order_date),
    supplier_id: f.supplier_id,
    note: f.note,
    paid: f.paid,
    ...feeFields(f.fees),
    items: f.items.map((l, i) =>
      orderLineBody(l, i, headerWarehouse, { expires_at: l.expires_at ? toSeconds(l.expires_at) : null }),
    ),
  }
  if (headerWarehouse) body.warehouse_id = headerWarehouse
  if (f.supplier_invoice_no.trim()) body.supplier_invoice_no = f.supplier_invoice_no.trim()
  if (f.supplier_invoice_date) body.supplier_invoice_date = toSeconds(f.supplier_invoice_date)
  if (paidNow > 0 && f.account_id) body.payment_account_id = f.account_id
  return body
}

/**
 * The order's payment as the form shows it. A stored order already paid in
 * part keeps what was paid; the clerk then pays "more", and only the money
 * above the stored payment is paid now (and needs an account).
 */
export interface PurchasePayment {
  alreadyPaid: number
  hasPayments: boolean
  stillDue: number
  paidNow: number
  remaining: number
  /** The paid-now field: the amount typed and its ceiling. */
  field: { value: number; max: number }
}

export function purchasePayment(paid: number, total: number, stored: boolean, storedPaid: number): PurchasePayment {
  const alreadyPaid = stored ? storedPaid : 0
  const hasPayments = stored && alreadyPaid > 0
  const stillDue = Math.max(0, total - alreadyPaid)
  const paidNow = stored ? Math.max(0, paid - alreadyPaid) : paid
  return {
    alreadyPaid,
    hasPayments,
    stillDue,
    paidNow,
    remaining: total - paid,
    field: hasPayments ? { value: paidNow, max: stillDue } : { value: paid, max: total },
  }
}

/** The order's paid amount once the paid-now field reads `typed`. */
export const paidFromField = (p: PurchasePayment, typed: number) => (p.hasPayments ? p.alreadyPaid + typed : typed)

/** "Trả toàn bộ": the whole total, or for an order paid in part what is still due on top. */
export const payAllAmount = (p: PurchasePayment, total: number) => (p.hasPayments ? p.alreadyPaid + p.stillDue : total)

/** The pay-now button: on, the whole amount is paid; off, back to what was paid before. */
export function togglePayNow(f: PurchaseForm, p: PurchasePayment, total: number): PurchaseForm {
  if (f.payNow) return { ...f, payNow: false, paid: p.hasPayments ? p.alreadyPaid : 0 }
  return { ...f, payNow: true, paid: payAllAmount(p, total) }
}

/** Supplier debt after this order against its credit limit (0: none). */
export function supplierLimit(
  s: Supplier | undefined,
  total: number,
  paid: number,
  storedTotal: number | null,
): { over: boolean; projected: number; limit: number } {
  const limit = Number(s?.credit_limit) || 0
  const projected = s ? projectedDebt(Number(s.current_debt) || 0, total, paid, storedTotal) : 0
  return { over: limit > 0 && projected - limit > 0.01, projected, limit }
}

/** Goods of a stored line already taken out by later documents; a copy has none. */
export function consumedOf(lines: ConsumptionLine[], l: PurchaseLine, duplicate: boolean): number {
  return duplicate || !l.id
    ? 0
    : lines.filter((c) => c.item_id === l.id).reduce((s, c) => s + (Number(c.consumed) || 0), 0)
}

/**
 * What a price suggestion changes on the line it was asked for: nothing when
 * the line moved on to another product or unit meanwhile; the price only on a
 * new line whose price was not typed (never bought before: 0).
 */
export function hintPatch(
  now: PurchaseLine | undefined,
  asked: { productId: string; unit: string },
  hint: PriceHint | null,
): Partial<PurchaseLine> | null {
  if (!now || now.product_id !== asked.productId || now.unit !== asked.unit) return null
  const patch: Partial<PurchaseLine> = { hint }
  if (!now.id && !now.priceTyped) patch.unit_price = hint?.price ?? 0
  return patch
}

/** Lines whose suggested price follows the supplier: new lines with a product and no typed price. */
export const repricedBySupplier = (items: PurchaseLine[]) => items.filter((l) => !l.id && l.product_id && !l.priceTyped)

/** The stored order's goods total and each line's discount, derived back from its stored totals. */
export function storedFigures(d: PurchaseRow): {
  subtotal: number
  discounts: { discount_amount: number; discount_pct: number }[]
  discountTotal: number
} {
  const items = d.items ?? []
  const discounts = items.map((it) =>
    rederivedPurchaseDiscount(it.quantity, it.unit_price, Number(it.line_total) || 0, Number(it.vat_amount) || 0, true),
  )
  return {
    subtotal: items.reduce((s, it) => s + it.quantity * it.unit_price, 0),
    discounts,
    discountTotal: discounts.reduce((s, x) => s + x.discount_amount, 0),
  }
}

/** The view's fees: the stored slots when each positive one is labelled, else one "Phí khác" row for what the totals leave. */
export function viewFees(d: PurchaseRow, t: (k: string) => string): { label: string; amount: number }[] {
  const amounts = [d.extra_fee_1, d.extra_fee_2, d.extra_fee_3].map((v) => Number(v) || 0)
  const labels = d.fee_labels ?? []
  const positive = amounts.map((a, i) => ({ a, i })).filter((x) => x.a > 0)
  if (positive.length > 0 && positive.every((x) => (labels[x.i] ?? '').trim()))
    return positive.map((x) => ({ label: labels[x.i].trim(), amount: x.a }))
  const { subtotal, discountTotal } = storedFigures(d)
  const rest = Math.max(0, (Number(d.total) || 0) - (subtotal - discountTotal) - (Number(d.vat_total) || 0))
  return rest > 0 ? [{ label: t('purchases.otherFee'), amount: rest }] : []
}

/** The printed sheet of a stored order; `debt` is the supplier's debt before it (undefined: left out). */
export function purchasePrint(d: PurchaseRow, debt: number | undefined, t: (k: string) => string): PurchaseOrderPrint {
  const items = d.items ?? []
  const { subtotal, discounts, discountTotal } = storedFigures(d)
  const fees = [d.extra_fee_1, d.extra_fee_2, d.extra_fee_3].map((v, i) => ({
    label: (d.fee_labels ?? [])[i] ?? '',
    amount: Number(v) || 0,
  }))
  return {
    order_no: d.order_no,
    order_date: d.order_date,
    supplier_name: d.supplier_name,
    supplier_code: d.supplier_code,
    supplier_invoice_no: d.supplier_invoice_no,
    supplier_invoice_date: d.supplier_invoice_date,
    warehouse_name: d.multi_warehouse ? t('purchases.multiWarehouse') : d.warehouse_name,
    note: d.note,
    subtotal,
    discount_total: discountTotal,
    vat_total: d.vat_total,
    fees,
    total: d.total,
    paid: d.paid,
    remaining: d.remaining,
    debt_before: debt,
    items: items.map((it, i) => ({
      product_code: it.product_code,
      product_name: it.product_name,
      unit: it.unit,
      quantity: it.quantity,
      unit_price: it.unit_price,
      discount_pct: discounts[i].discount_pct,
      vat_pct: it.vat_pct,
      line_total: it.line_total,
    })),
  }
}
