// The debt reports' rows and rules: the party options of their filters, the
// colour of a balance, and how each report reads, narrows and shows its rows.
import type { SelectOption } from '../../components/SelectField'
import { foldText, formatMoney } from '../../lib/format'
import { phoneKeywords } from '../../lib/phone'

const AGING = 'reports.customerAging'

export type Side = 'customer' | 'supplier'

export interface PartyLite {
  id: string
  code?: string | null
  name: string
}

export function partyOptions(rows: PartyLite[], withCode: boolean): SelectOption[] {
  return rows.map((p) => ({
    value: p.id,
    label: withCode && p.code ? `${p.code} - ${p.name}` : p.name,
    keywords: phoneKeywords(p),
  }))
}

/** Amber above 0, blue below 0. */
export function balanceTone(v: unknown): string {
  const n = typeof v === 'number' ? v : Number(v)
  if (!Number.isFinite(n) || n === 0) return ''
  return n > 0 ? 'text-warning' : 'text-info'
}

export interface AgingInvoice {
  order_id?: string
  order_no?: string
  order_date?: number
  due_at?: number
  overdue_days?: number
  bucket?: string
  remaining?: number
}

export interface AgingRow {
  customer_id?: string
  customer_code?: string
  customer_name?: string
  supplier_id?: string
  supplier_code?: string
  supplier_name?: string
  credit_days?: number
  in_term?: number
  d_0_30?: number
  d_30_60?: number
  d_60_90?: number
  d_90_plus?: number
  undated?: number
  total?: number
  invoices?: AgingInvoice[]
  [k: string]: unknown
}

/** The party's credit term as read: its own days, else the default 30. */
export function creditDaysText(days: unknown, tx: (k: string, v?: Record<string, unknown>) => string): string {
  const n = typeof days === 'number' ? days : Number(days)
  return Number.isFinite(n) && n > 0 ? tx(`${AGING}.days`, { n }) : tx(`${AGING}.defaultDays`, { n: 30 })
}

/** Names containing the text (any case, accents or not) or codes containing it (case kept). */
export function narrowAging(rows: AgingRow[], side: Side, text: string): AgingRow[] {
  const q = text.trim()
  if (!q) return rows
  const low = foldText(q)
  return rows.filter(
    (r) => foldText(String(r[`${side}_name`] ?? '')).includes(low) || String(r[`${side}_code`] ?? '').includes(q),
  )
}

export interface DebtRow {
  customer_id?: string
  supplier_id?: string
  customer_code?: string
  customer_name?: string
  supplier_code?: string
  supplier_name?: string
  group_name?: string | null
  employee_name?: string | null
  opening_balance?: number
  period_sales?: number
  period_purchases?: number
  period_credit?: number
  period_receipts?: number
  period_payments?: number
  period_netting?: number
  closing_balance?: number
  [k: string]: unknown
}

/** "Phát sinh Có": the report's credit, else (older answers) the money received or paid. */
export function periodCredit(r: DebtRow, side: Side): number {
  if (typeof r.period_credit === 'number') return r.period_credit
  const v = side === 'customer' ? r.period_receipts : r.period_payments
  return typeof v === 'number' ? v : 0
}

/** The closing total: amber above 0; customers green otherwise, suppliers blue below 0 and plain at 0. */
export function closingTotalTone(v: number, side: Side): string {
  if (v > 0) return 'text-warning'
  if (side === 'customer') return 'text-success'
  return v < 0 ? 'text-info' : ''
}

export interface StatementEntry {
  type: string
  date?: number
  voucher_no?: string
  label?: string
  unit?: string
  quantity?: number
  unit_price?: number
  amount?: number
  running_balance?: number
  [k: string]: unknown
}

export interface Statement {
  customer?: { code?: string; name?: string }
  supplier?: { code?: string; name?: string }
  opening_balance?: number
  closing_balance?: number
  entries?: StatementEntry[]
}

/** The kinds of statement line: goods, document heads, money movements. */
export const GOODS = new Set(['sale_item', 'purchase_item', 'sale_return_item', 'purchase_return_item'])
export const HEADS = new Set(['sale_header', 'purchase_header'])
const MONEY = new Set([
  'receipt',
  'payment',
  'refund',
  'netting',
  'deposit_applied',
  'return_no_order',
  'sale_return',
  'purchase_return',
])

/** "Thành tiền": the absolute amount of goods, fees, heads and money; "(chi)" after money that went out. */
export function statementAmountText(e: StatementEntry, outgoing: string): string {
  const shows = GOODS.has(e.type) || e.type === 'fee' || HEADS.has(e.type) || MONEY.has(e.type)
  if (!shows || typeof e.amount !== 'number') return ''
  const text = formatMoney(Math.abs(e.amount))
  return MONEY.has(e.type) && e.amount < 0 ? `${text} ${outgoing}` : text
}

/** "Luỹ kế" only on the opening and closing lines, document heads and money movements. */
export function showsRunning(e: StatementEntry): boolean {
  return e.type === 'opening' || e.type === 'closing' || HEADS.has(e.type) || MONEY.has(e.type)
}

export interface InactiveRow {
  customer_id?: string
  customer_code?: string
  customer_name?: string
  phone?: string | null
  email?: string | null
  last_order_date?: number
  inactive_days?: number
  total_orders?: number
  total_revenue?: number
  [k: string]: unknown
}

export const INACTIVE_PERIODS = [
  { days: 30, text: 'd30' },
  { days: 60, text: 'd60' },
  { days: 90, text: 'd90' },
  { days: 180, text: 'd180' },
  { days: 365, text: 'd365' },
]

/** Name or code containing the typed text, accents and case aside. */
export function narrowInactive(rows: InactiveRow[], text: string): InactiveRow[] {
  const q = foldText(text)
  if (!q) return rows
  return rows.filter((r) => foldText(r.customer_name).includes(q) || foldText(r.customer_code).includes(q))
}
