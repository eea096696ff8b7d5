export interface DashboardStats {
  today_revenue?: number
  month_revenue?: number
  today_orders?: number
  receivable?: number
  unpaid_debt?: number
  payable?: number
  cash_on_hand?: number
  inventory_value?: number
  weekly_revenue?: { date: string; revenue: number }[]
  top_customers?: { customer_id?: string; customer_name?: string; revenue?: number }[]
  top_products?: {
    product_id?: string
    product_code?: string
    product_name?: string
    total_revenue?: number
    total_qty?: number
    unit?: string
  }[]
  own_only?: boolean
}

export const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

/** The summary as the pages hold it: `failed` when the last read failed, `reload` to read it again. */
export interface DashboardLoad {
  stats: DashboardStats
  loading: boolean
  failed: boolean
  reload: () => void
}

/** Weekday label of a "YYYY-MM-DD" day ("CN", "T2" … "T7"); an unreadable date shows as it is. */
export function weekdayLabel(date: string, names: string[]): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date ?? '')
  if (!m) return String(date ?? '')
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]))
  if (Number.isNaN(d.getTime())) return date
  return names[d.getUTCDay()] ?? date
}

export interface Bar {
  label: string
  amount: number
  /** Percent of the largest amount, 0–100. */
  share: number
  /** Drawn height in percent: never invisible, a little higher when there is revenue. */
  height: number
  top: boolean
}

/** The seven-day bars; with no data seven empty days Monday to Sunday. */
export function weekBars(weekly: DashboardStats['weekly_revenue'], names: string[]): Bar[] {
  const list =
    Array.isArray(weekly) && weekly.length
      ? weekly.map((w) => ({ label: weekdayLabel(w?.date, names), amount: num(w?.revenue) }))
      : [1, 2, 3, 4, 5, 6, 0].map((d) => ({ label: names[d], amount: 0 }))
  const scale = Math.max(1, ...list.map((b) => b.amount))
  const shares = list.map((b) => Math.min(100, Math.round((b.amount / scale) * 100)))
  const best = Math.max(...shares)
  return list.map((b, i) => ({
    ...b,
    share: shares[i],
    height: Math.max(shares[i], b.amount > 0 ? 3 : 1.5),
    top: best > 0 && shares[i] === best,
  }))
}

/** The sales dashboard's bars: revenue over the largest (at least 1), never below 2 %. */
export function salesBars(weekly: DashboardStats['weekly_revenue'], names: string[]): Bar[] {
  const list = (Array.isArray(weekly) ? weekly : []).map((w) => ({
    label: weekdayLabel(w?.date, names),
    amount: num(w?.revenue),
  }))
  const scale = Math.max(1, ...list.map((b) => b.amount))
  return list.map((b) => {
    const share = (b.amount / scale) * 100
    return { ...b, share, height: Math.max(2, share), top: b.amount > 0 }
  })
}
