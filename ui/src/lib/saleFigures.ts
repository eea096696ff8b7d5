// The money of one saved sale order as every place shows it: the order view,
// the printed page and its PDF, the Word file and the one-order workbook.
// A return lowers the order's stored total, revenue and VAT; shown as they
// are stored, the goods total, the grand total and the paid amount no longer
// add up. So every place shows the order as sold, then what the returns took
// off as a line of its own, then what is left — from this one function.

export interface SaleMoneyRecord {
  subtotal?: number | null
  discount_total?: number | null
  revenue?: number | null
  vat_total?: number | null
  total?: number | null
  paid?: number | null
  remaining?: number | null
  deposit_applied?: number | null
  fees?: { label?: string | null; amount?: number | null }[] | null
  extra_fee_1?: number | null
  extra_fee_2?: number | null
  extra_fee_3?: number | null
  /** What the order's returns took off its total. */
  returned_total?: number | null
  /** The revenue part of it (the rest was VAT). */
  returned_revenue?: number | null
  /** The customer's debt before the order (the debt report's opening balance of the order's day). */
  debt_before?: number | null
  /** The customer's debt now, as the debt report shows it. */
  current_debt?: number | null
}

/** A fee row: a named fee keeps its label, an old numbered fee has only its number (1 to 3). */
export interface SaleFeeFigure {
  label?: string
  n?: number
  amount: number
}

export interface SaleDebtFigures {
  before: number
  /** What this order leaves owing, negative when it was paid beyond its total. */
  thisOrder: number
  /** The customer's other documents up to now (and those of the order's day before it); 0 when unknown. */
  later: number
  now: number
}

export interface SaleFigures {
  subtotal: number
  discount: number
  /** Net revenue as sold, before any return. */
  revenue: number
  /** VAT as sold, before any return. */
  vat: number
  fees: SaleFeeFigure[]
  /** Taken off by returns; 0 without returns. */
  returned: number
  /** What the order is worth now (after its returns). */
  total: number
  deposit: number
  paid: number
  /** Paid beyond the total: the customer's credit; 0 when not above half a dong. */
  credit: number
  remaining: number
  /** Only when the debt before the order is known. */
  debt: SaleDebtFigures | null
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0)
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

export function saleOrderFigures(r: SaleMoneyRecord): SaleFigures {
  const returned = Math.max(0, num(r.returned_total))
  const returnedRevenue = Math.min(returned, Math.max(0, num(r.returned_revenue)))
  const fees: SaleFeeFigure[] = []
  if (Array.isArray(r.fees) && r.fees.length > 0) {
    for (const f of r.fees) if (num(f.amount) !== 0) fees.push({ label: f.label ?? '', amount: num(f.amount) })
  } else {
    ;[r.extra_fee_1, r.extra_fee_2, r.extra_fee_3].forEach((v, i) => {
      if (num(v) !== 0) fees.push({ n: i + 1, amount: num(v) })
    })
  }
  const total = num(r.total)
  const paid = num(r.paid)
  const excess = paid - total
  let debt: SaleDebtFigures | null = null
  if (isNum(r.debt_before)) {
    const before = r.debt_before
    const thisOrder = total - paid
    const now = isNum(r.current_debt) ? r.current_debt : before + thisOrder
    const later = now - before - thisOrder
    debt = { before, thisOrder, later: Math.abs(later) < 0.5 ? 0 : later, now }
  }
  return {
    subtotal: num(r.subtotal),
    discount: num(r.discount_total),
    revenue: num(r.revenue) + returnedRevenue,
    vat: num(r.vat_total) + (returned - returnedRevenue),
    fees,
    returned,
    total,
    deposit: num(r.deposit_applied),
    paid,
    credit: excess > 0.5 ? excess : 0,
    remaining: num(r.remaining),
    debt,
  }
}
