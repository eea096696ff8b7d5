// The rules of a receipt or payment form, apart from the screen: kinds of
// line per voucher type, lines read from a stored voucher, the orders offered
// with this voucher's own earlier allocations added back, the checks before
// saving and the body sent.
import { formatMoney, isoDateOf, toSeconds, todayIso } from '../../lib/format'

export type VoucherKind = 'receipt' | 'payment'
export type LineKind = 'debt' | 'income' | 'expense' | 'other'

export interface VoucherLine {
  key: number
  line_kind: LineKind
  expense_code_id: string
  order_id: string
  amount: number
  note: string
  allocate_to_orders?: string[]
}

export interface VoucherForm {
  date: string
  type: string
  entity_id: string
  account_id: string
  payee: string
  description: string
  is_opening_balance: boolean
  lines: VoucherLine[]
}

export interface VoucherRow {
  id: string
  receipt_no?: string
  payment_no?: string
  receipt_date?: number
  payment_date?: number
  receipt_type?: string
  payment_type?: string
  entity_id?: string | null
  entity_name?: string | null
  account_id?: string
  account_name?: string | null
  amount?: number
  description?: string | null
  payee?: string | null
  is_opening_balance?: boolean
  expense_code_id?: string | null
  expense_code_name?: string | null
  sale_order_id?: string | null
  sale_order_no?: string | null
  purchase_order_id?: string | null
  purchase_order_no?: string | null
  line_count?: number
  updated_at?: number
  lines?: StoredLine[]
  [k: string]: unknown
}

export interface OpenOrder {
  id: string
  order_no: string
  order_date: number
  remaining: number
}

/** Names that differ between the two pages. */
export const SIDE = {
  receipt: {
    path: '/receipts',
    date: 'receipt_date',
    type: 'receipt_type',
    no: 'receipt_no',
    orderField: 'sale_order_id',
    partyType: 'customer',
    ordersPath: '/sales',
    partyKey: 'customer_id',
    docType: 'receipt',
  },
  payment: {
    path: '/payments',
    date: 'payment_date',
    type: 'payment_type',
    no: 'payment_no',
    orderField: 'purchase_order_id',
    partyType: 'supplier',
    ordersPath: '/purchases',
    partyKey: 'supplier_id',
    docType: 'payment',
  },
} as const

export const TYPES: Record<VoucherKind, string[]> = {
  receipt: ['customer', 'supplier', 'other'],
  payment: ['supplier', 'customer', 'expense', 'other'],
}

export const hasParty = (type: string) => type === 'customer' || type === 'supplier'

export function defaultKind(kind: VoucherKind, type: string): LineKind {
  if (hasParty(type)) return 'debt'
  if (kind === 'payment' && type === 'expense') return 'expense'
  return 'other'
}

/** The kind choices of a voucher type, as value and text key under operations.voucherLines. */
export function kindOptions(kind: VoucherKind, type: string): { value: LineKind; text: string }[] {
  if (kind === 'receipt') {
    if (type === 'customer')
      return [
        { value: 'debt', text: 'kindReceiveDebt' },
        { value: 'income', text: 'kindOtherIncome' },
      ]
    if (type === 'supplier')
      return [
        { value: 'debt', text: 'kindSupplierRefund' },
        { value: 'income', text: 'kindOtherIncome' },
      ]
    return [{ value: 'other', text: 'kindOtherIncome' }]
  }
  if (type === 'supplier')
    return [
      { value: 'debt', text: 'kindPayDebt' },
      { value: 'expense', text: 'kindExpense' },
    ]
  if (type === 'customer')
    return [
      { value: 'debt', text: 'kindPayCustomer' },
      { value: 'expense', text: 'kindExpense' },
    ]
  if (type === 'expense') return [{ value: 'expense', text: 'kindExpense' }]
  return [{ value: 'other', text: 'kindOtherPayment' }]
}

let lineSeq = 0
export function newLine(kind: LineKind, patch: Partial<VoucherLine> = {}): VoucherLine {
  return { key: ++lineSeq, line_kind: kind, expense_code_id: '', order_id: '', amount: 0, note: '', ...patch }
}

export const isBlank = (l: VoucherLine) => !(l.amount > 0) && !l.expense_code_id && !l.order_id && !l.note.trim()

/** Whether the order column and the open-order picker apply: the party type that has orders, a party, no opening-debt flag. */
export function ordersApply(
  kind: VoucherKind,
  f: Pick<VoucherForm, 'type' | 'entity_id' | 'is_opening_balance'>,
): boolean {
  return f.type === SIDE[kind].partyType && !!f.entity_id && !f.is_opening_balance
}

export interface StoredLine {
  line_kind?: string
  affects_debt?: boolean
  expense_code_id?: string | null
  amount?: number
  note?: string | null
  sale_order_id?: string | null
  purchase_order_id?: string | null
  order_no?: string | null
  allocate_to_orders?: string[] | null
  allocations?: { order_id: string; order_no?: string | null; amount: number }[] | null
}

export interface LoadedLines {
  lines: VoucherLine[]
  /** Order id → order number, for orders no longer open. */
  orderNos: Record<string, string>
  /** Order id → what this voucher had settled on it. */
  previous: Record<string, number>
}

/** The form lines of a stored voucher, with the orders it named and what it had settled on each. */
export function linesFromStored(kind: VoucherKind, type: string, stored: StoredLine[]): LoadedLines {
  const orderNos: Record<string, string> = {}
  const previous: Record<string, number> = {}
  const add = (id: string, amount: number) => {
    previous[id] = (previous[id] ?? 0) + amount
  }
  const fallback: LineKind = kind === 'receipt' ? 'income' : 'expense'
  const lines = stored.map((s) => {
    const direct = (kind === 'receipt' ? s.sale_order_id : s.purchase_order_id) ?? ''
    const allocations = Array.isArray(s.allocations) ? s.allocations : []
    if (direct) orderNos[direct] = s.order_no ?? orderNos[direct] ?? direct
    for (const a of allocations) {
      if (a.order_no) orderNos[a.order_id] = a.order_no
      add(a.order_id, Number(a.amount) || 0)
    }
    let lineKind: LineKind
    if (hasParty(type))
      lineKind =
        s.line_kind === 'debt' || s.affects_debt === true ? 'debt' : s.line_kind === 'other' ? 'other' : fallback
    else lineKind = defaultKind(kind, type) === 'other' ? 'other' : fallback
    const line = newLine(lineKind, {
      expense_code_id: s.expense_code_id ?? '',
      amount: Number(s.amount) || 0,
      note: s.note ?? '',
    })
    if (lineKind === 'debt') {
      if (direct) {
        line.order_id = direct
        if (allocations.length === 0) add(direct, line.amount)
      } else if (Array.isArray(s.allocate_to_orders) && s.allocate_to_orders.length > 0)
        line.allocate_to_orders = [...s.allocate_to_orders]
      else if (allocations.length > 0) line.allocate_to_orders = allocations.map((a) => a.order_id)
    }
    return line
  })
  return { lines, orderNos, previous }
}

/**
 * The orders a line may settle: the party's open orders with this voucher's
 * own earlier settlement added back (editing may re-allocate up to it), plus
 * those this voucher had settled in full, which are open again for it.
 * Orders with nothing left are not offered.
 */
export function offeredOrders(
  open: OpenOrder[],
  previous: Record<string, number>,
  settled: OpenOrder[] = [],
): OpenOrder[] {
  const seen = new Set<string>()
  const out: OpenOrder[] = []
  for (const o of [...open, ...settled]) {
    if (seen.has(o.id)) continue
    seen.add(o.id)
    const remaining = (Number(o.remaining) || 0) + (previous[o.id] ?? 0)
    if (remaining > 0.01) out.push({ ...o, remaining })
  }
  return out.sort((a, b) => a.order_date - b.order_date || a.order_no.localeCompare(b.order_no))
}

export type Tx = (k: string, v?: Record<string, unknown>) => string

export interface VoucherErrors {
  /** Line key → the error under that line. */
  lines: Record<number, string>
  general?: string
  account?: string
}

export const hasErrors = (e: VoucherErrors) => !!e.general || !!e.account || Object.keys(e.lines).length > 0

/** The checks before saving; `n` counts lines in the whole table from 1. */
export function validateVoucher(kind: VoucherKind, f: VoucherForm, offered: OpenOrder[], tx: Tx): VoucherErrors {
  const L = 'operations.voucherLines'
  const errs: VoucherErrors = { lines: {} }
  const kept = f.lines.map((l, i) => ({ l, n: i + 1 })).filter(({ l }) => !isBlank(l))
  if (kept.length === 0) errs.general = tx(`${L}.errNoLines`)
  const withOrders = ordersApply(kind, f)
  for (const { l, n } of kept) {
    if (!(l.amount > 0)) {
      errs.lines[l.key] = tx(`${L}.errAmount`, { n })
      continue
    }
    const needsCode =
      l.line_kind === 'income' || l.line_kind === 'expense' || (kind === 'payment' && f.type === 'expense')
    if (needsCode && !l.expense_code_id) {
      errs.lines[l.key] = tx(`${L}.errCode`, { n })
      continue
    }
    if (withOrders && l.line_kind === 'debt' && l.order_id) {
      const o = offered.find((x) => x.id === l.order_id)
      if (o) {
        const sum = kept
          .filter(({ l: m }) => m.line_kind === 'debt' && m.order_id === l.order_id)
          .reduce((s, { l: m }) => s + m.amount, 0)
        if (sum > o.remaining + 0.01)
          errs.lines[l.key] = tx(`${L}.errOverOrder`, { n, amount: formatMoney(o.remaining) })
      }
    }
  }
  if (!f.account_id) errs.account = tx(`${L}.errAccount`)
  return errs
}

/** The body of a save; `expectedUpdatedAt` only on an edit. */
export function voucherBody(
  kind: VoucherKind,
  f: VoucherForm,
  expectedUpdatedAt?: number | null,
): Record<string, unknown> {
  const side = SIDE[kind]
  const kept = f.lines.filter((l) => !isBlank(l))
  const orderLinks = f.type === side.partyType && !f.is_opening_balance
  const body: Record<string, unknown> = {
    [side.date]: toSeconds(f.date),
    [side.type]: f.type,
    account_id: f.account_id,
    description: f.description,
    payee: f.payee,
    is_opening_balance: f.is_opening_balance,
    amount: kept.reduce((s, l) => s + l.amount, 0),
    lines: kept.map((l) => {
      const out: Record<string, unknown> = { line_kind: l.line_kind }
      if (l.expense_code_id) out.expense_code_id = l.expense_code_id
      out.amount = l.amount
      if (l.note.trim()) out.note = l.note
      if (orderLinks && l.line_kind === 'debt') {
        if (l.order_id) out[side.orderField] = l.order_id
        else if (l.allocate_to_orders && l.allocate_to_orders.length > 0) out.allocate_to_orders = l.allocate_to_orders
      }
      return out
    }),
  }
  if (f.entity_id) body.entity_id = f.entity_id
  if (typeof expectedUpdatedAt === 'number') body.expected_updated_at = expectedUpdatedAt
  return body
}

/** Ticking an order: a debt line for its remaining amount, replacing a lone blank line. */
export function tickOrder(kind: VoucherKind, f: VoucherForm, o: OpenOrder): VoucherLine[] {
  const line = newLine('debt', { order_id: o.id, amount: o.remaining })
  if (f.lines.length === 1 && isBlank(f.lines[0])) return [line]
  return [...f.lines, line]
}

/** Unticking: every debt line naming the order goes; an empty form keeps one fresh line. */
export function untickOrder(kind: VoucherKind, f: VoucherForm, orderId: string): VoucherLine[] {
  const rest = f.lines.filter((l) => !(l.line_kind === 'debt' && l.order_id === orderId))
  return rest.length ? rest : [newLine(defaultKind(kind, f.type))]
}

/** The note under the picker: the ticked orders' remaining sum when the debt lines on them differ by more than 0.5. */
export function tickedSumNote(f: VoucherForm, offered: OpenOrder[]): number | null {
  const ticked = offered.filter((o) => f.lines.some((l) => l.line_kind === 'debt' && l.order_id === o.id))
  if (ticked.length === 0) return null
  const want = ticked.reduce((s, o) => s + o.remaining, 0)
  const have = f.lines
    .filter((l) => l.line_kind === 'debt' && ticked.some((o) => o.id === l.order_id))
    .reduce((s, l) => s + l.amount, 0)
  return Math.abs(want - have) > 0.5 ? want : null
}

/** Switching a line's kind: the order stays only on a debt line, whose code is cleared. */
export function switchKind(l: VoucherLine, k: LineKind): VoucherLine {
  if (k === 'debt') return { ...l, line_kind: k, expense_code_id: '' }
  return { ...l, line_kind: k, order_id: '', allocate_to_orders: undefined }
}

/** The payment page's warning: debt lines above the supplier's current debt (plus this voucher's own earlier share). */
export function overpays(f: VoucherForm, currentDebt: number | null, previousTotal: number): boolean {
  if (currentDebt === null || f.type !== 'supplier' || !f.entity_id || f.is_opening_balance) return false
  const debt = f.lines.filter((l) => l.line_kind === 'debt').reduce((s, l) => s + (l.amount || 0), 0)
  return debt > currentDebt + previousTotal
}

/**
 * The errors of a refused save as the form's fields: each line's under
 * `line:<key>`, the general one under `lines`, the account's under
 * `account`; listed in the order the form shows them (lines first).
 */
export function voucherFieldErrors(
  f: VoucherForm,
  e: VoucherErrors,
): { errors: Record<string, string | undefined>; order: string[] } {
  const errors: Record<string, string | undefined> = {}
  const order: string[] = []
  for (const l of f.lines) {
    if (!e.lines[l.key]) continue
    errors[`line:${l.key}`] = e.lines[l.key]
    order.push(`line:${l.key}`)
  }
  if (e.general) errors.lines = e.general
  if (e.account) errors.account = e.account
  order.push('lines', 'account')
  return { errors, order }
}

/** The line errors kept among the form's errors, by line key. */
export function lineErrorsOf(errors: Record<string, string | undefined>): Record<number, string> {
  const out: Record<number, string> = {}
  for (const [k, v] of Object.entries(errors)) if (v && k.startsWith('line:')) out[Number(k.slice(5))] = v
  return out
}

/** The first line at fault and its cell: the code when a code is missing, else the amount. */
export function faultCell(
  kind: VoucherKind,
  f: VoucherForm,
  lineErrors: Record<number, string>,
): { line: number; column: string } | null {
  const l = f.lines.find((x) => lineErrors[x.key])
  if (!l) return null
  const needsCode =
    l.line_kind === 'income' || l.line_kind === 'expense' || (kind === 'payment' && f.type === 'expense')
  return { line: l.key, column: l.amount > 0 && needsCode && !l.expense_code_id ? 'code' : 'amount' }
}

export const rowNo = (kind: VoucherKind, r: VoucherRow) => String(r[SIDE[kind].no] ?? '')
export const rowDate = (kind: VoucherKind, r: VoucherRow) => Number(r[SIDE[kind].date] ?? 0)
export const rowType = (kind: VoucherKind, r: VoucherRow) => String(r[SIDE[kind].type] ?? '')

export function emptyForm(kind: VoucherKind): VoucherForm {
  const type = TYPES[kind][0]
  return {
    date: todayIso(),
    type,
    entity_id: '',
    account_id: '',
    payee: '',
    description: '',
    is_opening_balance: false,
    lines: [newLine(defaultKind(kind, type))],
  }
}

/** The form from a list row, before the voucher's own lines arrive. */
export function formFromRow(kind: VoucherKind, r: VoucherRow): VoucherForm {
  const type = rowType(kind, r) || TYPES[kind][0]
  const k = defaultKind(kind, type)
  const orderId = String(r[SIDE[kind].orderField] ?? '')
  return {
    date: isoDateOf(rowDate(kind, r)) || todayIso(),
    type,
    entity_id: r.entity_id ?? '',
    account_id: r.account_id ?? '',
    payee: r.payee ?? '',
    description: r.description ?? '',
    is_opening_balance: !!r.is_opening_balance,
    lines: [
      newLine(k, {
        amount: Number(r.amount) || 0,
        expense_code_id: r.expense_code_id ?? '',
        order_id: k === 'debt' ? orderId : '',
      }),
    ],
  }
}

/**
 * The form of a stored voucher with its own lines, the orders they name and
 * what it had settled on each. A copy is today's and names no order.
 */
export function formFromStored(
  kind: VoucherKind,
  d: VoucherRow,
  copy: boolean,
): { form: VoucherForm; orderNos: Record<string, string>; previous: Record<string, number> } {
  const base = formFromRow(kind, d)
  const loaded = linesFromStored(kind, base.type, Array.isArray(d.lines) ? d.lines : [])
  const lines = loaded.lines.length ? loaded.lines : [newLine(defaultKind(kind, base.type))]
  if (copy)
    return {
      form: {
        ...base,
        date: todayIso(),
        lines: lines.map((l) => ({ ...l, order_id: '', allocate_to_orders: undefined })),
      },
      orderNos: {},
      previous: {},
    }
  return { form: { ...base, lines }, orderNos: loaded.orderNos, previous: loaded.previous }
}

export interface ExpenseCode {
  id: string
  code?: string | null
  name: string
  is_active?: boolean
}

export const codeLabel = (c: ExpenseCode) => (c.code ? `${c.code} - ${c.name}` : c.name)

/** The text key prefix of one page (titles, columns, the type names). */
export const pageKey = (kind: VoucherKind) => (kind === 'receipt' ? 'operations.receipts' : 'operations.payments')

/** A voucher type in words; a type this page does not know shows as it came. */
export function typeText(kind: VoucherKind, type: string | undefined, tx: (k: string) => string): string {
  const key = `type${(type ?? '').charAt(0).toUpperCase()}${(type ?? '').slice(1)}`
  return TYPES[kind].includes(type ?? '') ? tx(`${pageKey(kind)}.${key}`) : (type ?? '')
}

/** The list's filter bar as the list route's query; an empty filter is left out. */
export interface VoucherFilters {
  from: string
  to: string
  type: string
  account: string
}

export function listQuery(
  kind: VoucherKind,
  f: VoucherFilters,
  dayStart: (iso: string) => number,
  dayEnd: (iso: string) => number,
): Record<string, unknown> {
  return {
    from_date: f.from ? dayStart(f.from) : undefined,
    to_date: f.to ? dayEnd(f.to) : undefined,
    [SIDE[kind].type]: f.type || undefined,
    account_id: f.account || undefined,
  }
}

export interface PrintedVoucherLine {
  kind: string
  code: string
  order_no: string
  amount: number
  note: string
}

/**
 * The lines of a stored voucher as its printed sheet lists them: the kind in
 * words, the expense code with its code, the order's number (also for an
 * order no longer open) and the amount.
 */
export function printedLines(
  kind: VoucherKind,
  d: VoucherRow,
  codes: ExpenseCode[],
  tx: (k: string) => string,
): PrintedVoucherLine[] {
  const type = rowType(kind, d)
  const loaded = linesFromStored(kind, type, Array.isArray(d.lines) ? d.lines : [])
  const kinds = kindOptions(kind, type)
  const codeMap = new Map(codes.map((c) => [c.id, c]))
  return loaded.lines.map((l) => {
    const k = kinds.find((x) => x.value === l.line_kind)
    const code = codeMap.get(l.expense_code_id)
    return {
      kind: k ? tx(`operations.voucherLines.${k.text}`) : l.line_kind,
      code: code ? codeLabel(code) : '',
      order_no: l.order_id ? (loaded.orderNos[l.order_id] ?? '') : '',
      amount: l.amount,
      note: l.note,
    }
  })
}
