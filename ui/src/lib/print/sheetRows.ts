// The neutral form of a saved document (title, labelled fields, item table,
// totals) that both the Word file and the one-document workbook are made from.
import { t } from '../../i18n'
import { saleOrderFigures } from '../../lib/saleFigures'
import { printDate } from './format'
import type { PrintLine, PurchaseOrderPrint, QuotationPrint, SaleOrderPrint } from './layouts'

export type SheetCell = string | number | null | undefined
export type SheetRow = SheetCell[]

const str = (v: unknown): string => (v === null || v === undefined ? '' : String(v))
const present = (v: unknown): boolean => str(v).trim() !== ''
const n = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

function itemRows(items: PrintLine[] | null | undefined): SheetRow[] {
  const header: SheetRow = [
    t('print.sheetColNo'),
    t('print.sheetColCode'),
    t('print.sheetColName'),
    t('print.sheetColUnit'),
    t('print.sheetColQty'),
    t('print.sheetColPrice'),
    t('print.sheetColDiscount'),
    t('print.sheetColVat'),
    t('print.sheetColTotal'),
  ]
  const rows = (Array.isArray(items) ? items : []).map<SheetRow>((l, i) => [
    i + 1,
    str(l.product_code),
    str(l.product_name),
    str(l.unit),
    n(l.quantity),
    n(l.unit_price),
    n(l.discount_pct),
    n(l.vat_pct),
    n(l.line_total),
  ])
  return [header, ...rows]
}

const total = (label: string, value: unknown): SheetRow => ['', '', '', '', '', '', '', label, n(value)]

function optional(rows: SheetRow[], label: string, value: unknown): void {
  if (present(value)) rows.push([label, str(value)])
}

export function saleOrderSheetRows(r: SaleOrderPrint): SheetRow[] {
  const rows: SheetRow[] = [[t('print.sheetSaleTitle')]]
  rows.push(
    [t('print.sheetNo'), str(r.order_no)],
    [t('print.sheetDate'), printDate(r.order_date)],
    [t('print.sheetCustomer'), str(r.customer_name)],
  )
  optional(rows, t('print.sheetIssueWarehouse'), r.warehouse_name)
  optional(rows, t('print.sheetEmployee'), r.employee_name)
  optional(rows, t('print.sheetNote'), r.note)
  rows.push([], ...itemRows(r.items), [])
  // The same figures as the printed page, in its order; what is taken off
  // (discount, returns, deposit) is written as a plain amount under its label.
  const f = saleOrderFigures(r)
  rows.push(
    total(t('print.sheetSubtotal'), f.subtotal),
    total(t('print.sheetDiscount'), f.discount),
    total(t('print.sheetVat'), f.vat),
  )
  for (const fee of f.fees) rows.push(total(fee.n ? t('print.sheetFee', { n: fee.n }) : str(fee.label), fee.amount))
  if (f.returned !== 0) rows.push(total(t('print.sheetReturned'), f.returned))
  rows.push(total(t('print.sheetGrand'), f.total))
  if (f.deposit !== 0) rows.push(total(t('print.sheetDeposit'), f.deposit))
  rows.push(total(t('print.sheetPaid'), f.paid))
  if (f.credit !== 0) rows.push(total(t('print.sheetCredit'), f.credit))
  rows.push(total(t('print.sheetRemaining'), f.remaining))
  if (f.debt) {
    rows.push([], total(t('print.sheetDebtBefore'), f.debt.before), total(t('print.sheetDebtThis'), f.debt.thisOrder))
    if (f.debt.later !== 0) rows.push(total(t('print.sheetDebtLater'), f.debt.later))
    rows.push(total(t('print.sheetDebtNow'), f.debt.now))
  }
  return rows
}

export function purchaseOrderSheetRows(r: PurchaseOrderPrint): SheetRow[] {
  const rows: SheetRow[] = [[t('print.sheetPurchaseTitle')]]
  rows.push(
    [t('print.sheetNo'), str(r.order_no)],
    [t('print.sheetDate'), printDate(r.order_date)],
    [t('print.sheetSupplier'), str(r.supplier_name)],
  )
  optional(rows, t('print.sheetReceiveWarehouse'), r.warehouse_name)
  optional(rows, t('print.sheetInvoiceNo'), r.supplier_invoice_no)
  optional(rows, t('print.sheetInvoiceDate'), printDate(r.supplier_invoice_date))
  optional(rows, t('print.sheetNote'), r.note)
  rows.push([], ...itemRows(r.items), [])
  rows.push(
    total(t('print.sheetSubtotal'), r.subtotal),
    total(t('print.sheetDiscount'), r.discount_total),
    total(t('print.sheetVat'), r.vat_total),
  )
  for (const f of Array.isArray(r.fees) ? r.fees : []) {
    if (n(f.amount) !== 0) rows.push(total(present(f.label) ? str(f.label) : t('print.sheetOtherFee'), f.amount))
  }
  rows.push(
    total(t('print.sheetGrand'), r.total),
    total(t('print.sheetPaid'), r.paid),
    total(t('print.sheetRemaining'), r.remaining),
  )
  return rows
}

export function quotationSheetRows(r: QuotationPrint): SheetRow[] {
  const rows: SheetRow[] = [[t('print.sheetQuoteTitle')]]
  rows.push(
    [t('print.sheetQuoteNo'), str(r.quote_no)],
    [t('print.sheetDate'), printDate(r.quote_date)],
    [t('print.sheetCustomer'), str(r.customer_name)],
  )
  optional(rows, t('print.sheetValidUntil'), printDate(r.valid_until))
  optional(rows, t('print.sheetNote'), r.note)
  rows.push([], ...itemRows(r.items), [])
  rows.push(
    total(t('print.sheetSubtotal'), r.subtotal),
    total(t('print.sheetDiscount'), r.discount_total),
    total(t('print.sheetVat'), r.vat_total),
    total(t('print.sheetGrand'), r.total),
  )
  return rows
}
