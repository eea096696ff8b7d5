// The rules of a deposit contract form, apart from the screen: the proposed
// hold, the empty form and the form of a copied contract, the goods value,
// the checks before sending and the body sent.
import { todayIso, toSeconds } from '../../lib/format'
import { roundHalfUp, type ProductLite } from '../../components/document/lines'

const K = 'operations.deposits'

export interface DepositItem {
  id?: string
  product_id: string
  product_name?: string | null
  unit?: string | null
  quantity: number
  unit_price: number
  used_qty?: number
  remaining_qty?: number
}

export interface DepositRow {
  id: string
  deposit_no: string
  deposit_date: number
  direction: string
  entity_id: string
  entity_name?: string | null
  account_id?: string | null
  total_value?: number
  paid_amount?: number
  used_amount?: number
  remaining?: number
  price_hold_until?: number | null
  status: string
  note?: string | null
  items?: DepositItem[] | null
  orders?: { id: string; order_no: string; order_date: number; amount: number }[] | null
  refunds?: { doc_no: string; date: number; amount: number }[] | null
  [k: string]: unknown
}

export interface DepositLine {
  key: number
  product_id: string
  unit: string
  quantity: number
  unit_price: number
}

export interface DepositForm {
  direction: 'received' | 'paid'
  entity_id: string
  deposit_date: string
  price_hold_days: number
  paid_amount: number
  account_id: string
  note: string
  items: DepositLine[]
}

/** The proposed hold: the setting when it is a positive number (at least 1), else 60 days. */
export function defaultHoldDays(setting: unknown): number {
  const n =
    typeof setting === 'number' ? setting : typeof setting === 'string' && setting.trim() !== '' ? Number(setting) : NaN
  if (!Number.isFinite(n) || n <= 0) return 60
  return Math.max(1, Math.round(n))
}

let lineSeq = 0
export const emptyDepositLine = (): DepositLine => ({
  key: ++lineSeq,
  product_id: '',
  unit: '',
  quantity: 0,
  unit_price: 0,
})

export function emptyDepositForm(holdDays: number): DepositForm {
  return {
    direction: 'received',
    entity_id: '',
    deposit_date: todayIso(),
    price_hold_days: holdDays,
    paid_amount: 0,
    account_id: '',
    note: '',
    items: [emptyDepositLine()],
  }
}

/** "Giá trị hàng cọc": quantity times price, each line rounded to whole dong. */
export const goodsValue = (items: DepositLine[]) =>
  items.reduce((s, l) => s + roundHalfUp(l.quantity * l.unit_price), 0)

/** The first fault of the form and the field it belongs to, or null. */
export function depositFault(
  f: DepositForm,
  t: (k: string) => string,
): { field: 'party' | 'lines' | 'account' | 'days'; text: string } | null {
  if (!f.entity_id) return { field: 'party', text: t(`${K}.errParty`) }
  if (f.items.length === 0 || f.items.some((l) => !l.product_id || !(l.quantity > 0) || l.unit_price < 0))
    return { field: 'lines', text: t(`${K}.errLines`) }
  if (f.paid_amount > 0 && !f.account_id) return { field: 'account', text: t(`${K}.errAccount`) }
  if (!(f.price_hold_days >= 1)) return { field: 'days', text: t(`${K}.errDays`) }
  return null
}

export function validateDeposit(f: DepositForm, t: (k: string) => string): string | null {
  return depositFault(f, t)?.text ?? null
}

/** An untouched goods line: no product, nothing typed. */
export const isBlankDepositLine = (l: DepositLine) => !l.product_id && !l.quantity && !l.unit_price

/** The goods to save: untouched empty lines left at the end are dropped, not refused (one line always stays). */
export function withoutTrailingBlankGoods(items: DepositLine[]): DepositLine[] {
  let end = items.length
  while (end > 1 && isBlankDepositLine(items[end - 1])) end--
  return end === items.length ? items : items.slice(0, end)
}

/** A new form filled from a contract: its kind, party, account, note and goods; date and hold days start afresh. */
export function copiedDepositForm(d: DepositRow, holdDays: number): DepositForm {
  const items = d.items ?? []
  return {
    ...emptyDepositForm(holdDays),
    direction: d.direction === 'paid' ? 'paid' : 'received',
    entity_id: d.entity_id ?? '',
    account_id: d.account_id ?? '',
    note: d.note ?? '',
    items: items.length
      ? items.map((it) => ({
          key: ++lineSeq,
          product_id: it.product_id,
          unit: it.unit ?? '',
          quantity: Number(it.quantity) || 0,
          unit_price: Number(it.unit_price) || 0,
        }))
      : [emptyDepositLine()],
  }
}

export function depositBody(f: DepositForm): Record<string, unknown> {
  const body: Record<string, unknown> = {
    direction: f.direction,
    entity_id: f.entity_id,
    deposit_date: toSeconds(f.deposit_date),
    price_hold_days: Math.round(f.price_hold_days),
    paid_amount: f.paid_amount,
    items: f.items.map((l) => ({
      product_id: l.product_id,
      ...(l.unit ? { unit: l.unit } : {}),
      quantity: l.quantity,
      unit_price: l.unit_price,
    })),
  }
  if (f.account_id) body.account_id = f.account_id
  if (f.note.trim()) body.note = f.note
  return body
}

/** The unit choices of a product: its base unit, then each other unit with a factor above 0, once each. */
export function depositUnits(p: ProductLite | undefined): string[] {
  const out: string[] = []
  if (p?.unit) out.push(p.unit)
  for (const u of p?.units ?? [])
    if ((u.conversion_factor ?? 0) > 0 && u.unit_name && !out.includes(u.unit_name)) out.push(u.unit_name)
  return out
}

export const canRefund = (d: Pick<DepositRow, 'status' | 'remaining'>) =>
  (d.status === 'active' || d.status === 'completed') && (Number(d.remaining) || 0) > 0.01

export const canCancel = (d: Pick<DepositRow, 'status'>) => d.status === 'active' || d.status === 'completed'

/** The status texts under operations.deposits, by stored status. */
export const statusKey: Record<string, string> = {
  active: 'statusActive',
  completed: 'statusCompleted',
  refunded: 'statusRefunded',
  cancelled: 'statusCancelled',
}

/** The goods line a refused save points at, and its cell: the product when it has none, else the number at fault. */
export function depositFaultCell(
  items: DepositLine[],
): { line: number; column: 'product' | 'quantity' | 'price' } | null {
  const l = items.find((x) => !x.product_id || !(x.quantity > 0) || x.unit_price < 0)
  if (!l) return null
  return { line: l.key, column: !l.product_id ? 'product' : !(l.quantity > 0) ? 'quantity' : 'price' }
}

/** The body of a refund: only what was given (no amount: the whole remaining; no account: the contract's). */
export function refundBody(amount: number, accountId: string, note: string): Record<string, unknown> {
  const body: Record<string, unknown> = {}
  if (amount) body.amount = amount
  if (accountId) body.account_id = accountId
  if (note.trim()) body.note = note
  return body
}
