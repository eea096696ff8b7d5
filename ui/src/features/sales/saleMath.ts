// The sale order form's own arithmetic: the deposit applied automatically,
// the paid and still-due figures of the pay-now switch, the checks before
// saving and the request body. The server recomputes and stores every
// amount; these are what the clerk sees while typing.
import {
  documentTotals,
  lineAmounts,
  roundHalfUp,
  type DocTotals,
  type OrderFormLine,
} from '../../components/document/lines'

export interface SaleLine extends OrderFormLine {
  cost_price?: number | null
}

export interface SaleFee {
  key: number
  label: string
  amount: number
}

export interface OpenDeposit {
  id?: string
  deposit_no?: string
  remaining: number
  product_ids?: string[] | null
}

/** What the order spends of the customer's open deposits, oldest first, only on the goods each deposit covers. */
export function automaticDeposit(
  deposits: OpenDeposit[],
  lines: Pick<SaleLine, 'product_id' | 'quantity' | 'unit_price' | 'discount_pct' | 'vat_pct'>[],
): number {
  const uncovered = lines.map((l) => {
    const a = lineAmounts(l)
    return Math.max(0, roundHalfUp(l.quantity * l.unit_price) - a.discount_amount + a.vat_amount)
  })
  let spent = 0
  for (const d of deposits) {
    if (!(d.remaining > 0.01)) continue
    const covers = new Set(d.product_ids ?? [])
    let left = d.remaining
    for (let i = 0; i < lines.length && left > 0.01; i++) {
      if (!covers.has(lines[i].product_id)) continue
      const take = Math.min(left, uncovered[i])
      if (take <= 0) continue
      uncovered[i] -= take
      left -= take
      spent += take
    }
  }
  return spent
}

export interface StoredSaleFigures {
  /** The order is stored (edit); a new order and a duplicate are not. */
  stored: boolean
  depositApplied: number
  paid: number
  legacyFees: number[]
}

export interface SaleFigures extends DocTotals {
  deposit: number
  payable: number
  alreadyReceived: number
  stillDue: number
  paidNow: number
  remaining: number
}

export function saleFigures(
  lines: SaleLine[],
  fees: SaleFee[],
  paid: number,
  autoDeposit: number,
  stored: StoredSaleFigures,
): SaleFigures {
  const base = documentTotals(lines, [...fees.map((f) => f.amount), ...(stored.stored ? stored.legacyFees : [])])
  const total = base.total
  const deposit = stored.stored ? stored.depositApplied : Math.min(autoDeposit, total)
  const payable = Math.max(0, total - deposit)
  const alreadyReceived = stored.stored ? stored.paid : 0
  const stillDue = Math.max(0, payable - alreadyReceived)
  const paidNow = stored.stored ? Math.max(0, paid - alreadyReceived) : paid
  return { ...base, total, deposit, payable, alreadyReceived, stillDue, paidNow, remaining: total - paid - deposit }
}

/** The fee names offered: the setting's names, plus the row's own name when it is not among them. */
export function feeNameOptions(setting: string | undefined, current: string): string[] {
  const names = (setting === undefined ? 'Phí ship|Phí khác' : setting)
    .split('|')
    .map((s) => s.trim())
    .filter(Boolean)
  const cur = current.trim()
  if (cur && !names.some((n) => n.toLowerCase() === cur.toLowerCase())) names.push(cur)
  return names
}
