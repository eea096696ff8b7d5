// The sale order as the form and the order view see it: the stored record,
// the form made from it (or from nothing), the checks before saving, the
// request body, the pay-now switch and the printed record. Pure: no calls,
// no React; the arithmetic of the amounts is in saleMath.ts.
import { isoDateOf, todayIso, toSeconds } from '../../lib/format'
import type { ProductLookup } from '../../components/document/columns'
import {
  breaksWholeUnit,
  emptyOrderFormLine,
  mixedUnits,
  orderLineBody,
  unitFactor,
  type StoredOrderItem,
} from '../../components/document/lines'
import type { SaleOrderPrint } from '../../lib/print/layouts'
import type { OpenDeposit, SaleFee, SaleFigures, SaleLine } from './saleMath'

export type { ProductLookup }

export interface StoredItem extends StoredOrderItem {
  discount_pct?: number | null
  discount_amount?: number | null
  cost_price?: number | null
  sort_order?: number | null
}

export interface SaleRow {
  id: string
  order_no: string
  order_date: number
  customer_id?: string
  customer_name?: string | null
  customer_code?: string | null
  employee_id?: string | null
  employee_name?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
  multi_warehouse?: boolean
  subtotal?: number
  discount_total?: number
  revenue?: number
  vat_total?: number
  deposit_applied?: number
  other_fees?: number
  total: number
  paid: number
  remaining: number
  note?: string | null
  status: string
  warehouse_confirmed_at?: number | null
  warehouse_confirmed_by_name?: string | null
  updated_at?: number | null
  extra_fee_1?: number | null
  extra_fee_2?: number | null
  extra_fee_3?: number | null
  items?: StoredItem[] | null
  fees?: { label: string; amount: number }[] | null
  /** What the order's returns took off (one order read only). */
  returned_total?: number
  returned_revenue?: number
  /** The customer's debt now, for those who may see it (one order read only). */
  current_debt?: number | null
  [k: string]: unknown
}

export interface Customer {
  id: string
  code?: string
  name: string
  phone?: string | null
  sales_employee_id?: string | null
}
export interface Employee {
  id: string
  code?: string | null
  full_name: string
  role?: string
}
export interface Warehouse {
  id: string
  name: string
}
export interface Account {
  id: string
  code?: string | null
  name: string
  type?: string
  is_active?: boolean
}
export interface CustomerInfo {
  overdue_amount?: number
  overdue_orders?: number
  overdue_days?: number
}
export interface ReceiptRow {
  id: string
  sale_order_id?: string | null
  receipt_no?: string
  receipt_date?: number
  account_name?: string | null
  amount?: number
}

export interface SaleForm {
  order_date: string
  customer_id: string
  employee_id: string
  note: string
  items: SaleLine[]
  fees: SaleFee[]
  paid: number
  payNow: boolean
  account_id: string
}

export interface OpenDepositAnswer {
  deposits?: OpenDeposit[] | null
}

/** The deposits that still hold money (more than a cent); the preview may list spent ones. */
export function openDeposits(a: OpenDepositAnswer | null | undefined): OpenDeposit[] {
  return (Array.isArray(a?.deposits) ? a.deposits : []).filter((x) => Number(x.remaining) > 0.01)
}

/** Where the new order's deposits stand: not asked (no customer), on their way, known, or unreadable. */
export type DepositState = 'none' | 'loading' | 'ok' | 'failed'

let seq = 0
/** The key of a new line or fee row, unique for the life of the page. */
export const nextKey = () => ++seq

export function emptySaleLine(warehouseId = ''): SaleLine {
  return emptyOrderFormLine(nextKey(), warehouseId)
}

/** A new order: today, one empty line and the shipping fee row ready to fill. */
export const blankSale = (): SaleForm => ({
  order_date: todayIso(),
  customer_id: '',
  employee_id: '',
  note: '',
  items: [emptySaleLine()],
  fees: [{ key: nextKey(), label: 'Phí ship', amount: 0 }],
  paid: 0,
  payNow: false,
  account_id: '',
})

/** The form of a stored order (edit, view) or of its copy (duplicate: today, no payment, lots emptied, prices kept as typed). */
export function formFromSale(d: SaleRow, duplicate: boolean): SaleForm {
  const items = (d.items ?? [])
    .slice()
    .sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0))
    .map<SaleLine>((it) => ({
      key: nextKey(),
      id: duplicate ? undefined : it.id,
      product_id: it.product_id,
      product_code: it.product_code ?? '',
      product_name: it.product_name ?? '',
      unit: it.unit ?? '',
      quantity: Number(it.quantity) || 0,
      unit_price: Number(it.unit_price) || 0,
      discount_pct: Number(it.discount_pct) || 0,
      vat_pct: Number(it.vat_pct) || 0,
      cost_price: duplicate ? undefined : it.cost_price,
      lot_serial: duplicate ? '' : (it.lot_serial ?? ''),
      note: it.note ?? '',
      warehouse_id: it.warehouse_id || d.warehouse_id || '',
      priceTyped: true,
    }))
  return {
    order_date: duplicate ? todayIso() : isoDateOf(d.order_date) || todayIso(),
    customer_id: d.customer_id ?? '',
    employee_id: d.employee_id ?? '',
    note: d.note ?? '',
    items: items.length ? items : [emptySaleLine()],
    fees: (d.fees ?? []).map((f) => ({ key: nextKey(), label: f.label ?? '', amount: Number(f.amount) || 0 })),
    paid: duplicate ? 0 : Number(d.paid) || 0,
    payNow: false,
    account_id: '',
  }
}

/** The three numbered fees of orders written before fees had names. */
export const legacyFeesOf = (d: SaleRow | null | undefined) =>
  [d?.extra_fee_1, d?.extra_fee_2, d?.extra_fee_3].map((v) => Number(v) || 0)

export interface SaleErrors {
  customer?: string
  lines?: string
  account?: string
  payNow?: string
  /** A refusal of the server, shown under the lines. */
  form?: string
}

/** The order in which a refusal brings the fields at fault into sight. */
export const SALE_FIELD_ORDER = ['customer', 'lines', 'payNow', 'account']

/** The line and column of the lines message, for the focus. */
export interface LineFault {
  key: number
  col: string
}

export interface SaleCheckContext {
  products: ProductLookup
  mustRound: Set<string>
  allowNegativeStock: boolean
  onHandOf: (warehouseId: string, productId: string) => number | undefined
  requireAccount: boolean
  paidNow: number
  /** A new order's deposits are not known yet (the preview failed or is still loading). */
  depositsUnknown: boolean
  t: (k: string, v?: Record<string, unknown>) => string
}

/** The checks before saving, in order; a later failing rule replaces the message of an earlier one in the same place. */
export function validateSale(f: SaleForm, c: SaleCheckContext): SaleErrors & { fault?: LineFault } {
  const e: SaleErrors & { fault?: LineFault } = {}
  const { t } = c
  const fault = (msg: string, key: number, col: string) => {
    e.lines = msg
    e.fault = { key, col }
  }
  if (!f.customer_id) e.customer = t('sales.errCustomer')
  if (f.items.length === 0) e.lines = t('sales.errNoLines')
  const noProduct = f.items.find((l) => !l.product_id)
  if (noProduct) fault(t('sales.errProducts'), noProduct.key, 'product')
  const noWarehouse = f.items.find((l) => l.product_id && !l.warehouse_id)
  if (noWarehouse) fault(t('sales.errWarehouse'), noWarehouse.key, 'warehouse')
  const noLot = f.items.find(
    (l) => l.product_id && c.products.get(l.product_id)?.track_lot_serial && !l.lot_serial.trim(),
  )
  if (noLot)
    fault(
      t('docs.lines.lotRequired', { code: c.products.get(noLot.product_id)?.name ?? noLot.product_name }),
      noLot.key,
      'lot',
    )
  const broken = f.items.find((l) => {
    const p = c.products.get(l.product_id)
    return l.product_id && breaksWholeUnit(p?.unit, l.quantity, unitFactor(p, l.unit), c.mustRound)
  })
  if (broken) fault(t('docs.lines.mustWhole'), broken.key, 'quantity')
  if (!c.allowNegativeStock) {
    for (const l of f.items) {
      if (!l.product_id || !l.warehouse_id) continue
      const onHand = c.onHandOf(l.warehouse_id, l.product_id)
      if (onHand === undefined) continue
      const p = c.products.get(l.product_id)
      const factor = unitFactor(p, l.unit)
      if (l.quantity > onHand / factor + 1e-9) {
        fault(
          t('docs.lines.overStockBlock', {
            code: p?.code ?? l.product_code,
            stock: mixedUnits(onHand, factor, l.unit || p?.unit || '', p?.unit ?? ''),
          }),
          l.key,
          'quantity',
        )
        break
      }
    }
  }
  if (c.paidNow > 0 && c.depositsUnknown) e.payNow = t('sales.depositUnknownSave')
  if (c.requireAccount && c.paidNow > 0 && !f.account_id) e.account = t('docs.frame.payAccountRequired')
  return e
}

/**
 * The body of a create or update. `headerWarehouse` is a stored order's
 * own warehouse: it goes back with the order and fills lines that have none.
 * Fee rows without a name or an amount are left out; the payment account
 * goes only with money paid now.
 */
export function saleBody(f: SaleForm, paidNow: number, headerWarehouse: string | undefined): Record<string, unknown> {
  const body: Record<string, unknown> = {
    order_date: toSeconds(f.order_date),
    customer_id: f.customer_id,
    note: f.note,
    paid: f.paid,
    fees: f.fees
      .filter((x) => x.label.trim() && x.amount > 0)
      .map((x) => ({ label: x.label.trim(), amount: x.amount })),
    items: f.items.map((l, i) => orderLineBody(l, i, headerWarehouse)),
  }
  if (f.employee_id) body.employee_id = f.employee_id
  if (headerWarehouse) body.warehouse_id = headerWarehouse
  if (paidNow > 0 && f.account_id) body.payment_account_id = f.account_id
  return body
}

/**
 * The pay-now switch. A new order switched on takes the whole payable
 * amount (after its deposits); a stored order that already has receipts
 * takes what is still due on top of them; switched off, the paid amount
 * goes back to what was received before.
 */
export function togglePayNow(
  f: SaleForm,
  fig: Pick<SaleFigures, 'alreadyReceived' | 'stillDue' | 'payable'>,
  hasReceipts: boolean,
): SaleForm {
  if (hasReceipts)
    return f.payNow
      ? { ...f, payNow: false, paid: fig.alreadyReceived }
      : { ...f, payNow: true, paid: fig.alreadyReceived + fig.stillDue }
  return f.payNow ? { ...f, payNow: false, paid: 0 } : { ...f, payNow: true, paid: fig.payable }
}

/** The text key of the pay-now switch: "receive more" once the order has receipts, on or off. */
export function payNowLabelKey(payNow: boolean, hasReceipts: boolean): string {
  if (hasReceipts) return payNow ? 'sales.payMoreOn' : 'sales.payMoreOff'
  return payNow ? 'sales.payNowOn' : 'sales.payNowOff'
}

/**
 * The line figures of the order view when the stored order lacks its own
 * totals (older rows): goods at quantity × price rounded half up per line,
 * with the stored line discounts and VAT.
 */
export function storedLineTotals(items: StoredItem[]): { subtotal: number; discount: number; vat: number } {
  return {
    subtotal: items.reduce((s, it) => s + Math.floor(it.quantity * it.unit_price + 0.5), 0),
    discount: items.reduce((s, it) => s + (Number(it.discount_amount) || 0), 0),
    vat: items.reduce((s, it) => s + (Number(it.vat_amount) || 0), 0),
  }
}

/** The order's own receipts among what the list route answered (it may answer other orders' receipts too). */
export function receiptsOfOrder(rows: unknown, orderId: string): ReceiptRow[] {
  return Array.isArray(rows) ? (rows as ReceiptRow[]).filter((r) => r.sale_order_id === orderId) : []
}

/** The print record of a loaded order; `debtBefore` is the customer's debt before it, when the debt report answered. */
export function salePrintRecord(d: SaleRow, debtBefore: number | undefined, t: (k: string) => string): SaleOrderPrint {
  return {
    order_no: d.order_no,
    order_date: d.order_date,
    customer_name: d.customer_name,
    customer_code: d.customer_code,
    employee_name: d.employee_name,
    warehouse_name: d.multi_warehouse ? t('sales.multiWarehouse') : d.warehouse_name,
    note: d.note,
    subtotal: d.subtotal,
    discount_total: d.discount_total,
    revenue: d.revenue,
    vat_total: d.vat_total,
    total: d.total,
    paid: d.paid,
    remaining: d.remaining,
    debt_before: debtBefore,
    current_debt: d.current_debt,
    returned_total: d.returned_total,
    returned_revenue: d.returned_revenue,
    deposit_applied: d.deposit_applied,
    fees: d.fees ?? [],
    extra_fee_1: d.extra_fee_1,
    extra_fee_2: d.extra_fee_2,
    extra_fee_3: d.extra_fee_3,
    items: (d.items ?? []).map((it) => ({
      product_code: it.product_code,
      product_name: it.product_name,
      unit: it.unit,
      quantity: it.quantity,
      unit_price: it.unit_price,
      discount_pct: it.discount_pct,
      vat_pct: it.vat_pct,
      line_total: it.line_total,
    })),
  }
}
