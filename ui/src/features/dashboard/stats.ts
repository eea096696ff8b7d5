import { useCallback, useEffect, useState } from 'react'
import { api, payload } from '../../api/client'
import { useOnShownAgain } from '../../lib/pageVisible'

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

/**
 * The summary, read when the page is first shown and again each time it
 * becomes the visible page (the page host keeps it mounted while the user
 * writes sales and receipts elsewhere). A failure leaves no figure behind:
 * the pages say the figures could not be loaded (never a 0) and offer to read
 * them again. A later answer replaces an older one, never the other way.
 */
export function useDashboardStats(): DashboardLoad {
  const [stats, setStats] = useState<DashboardStats>({})
  const [loading, setLoading] = useState(true)
  const [failed, setFailed] = useState(false)
  const [tick, setTick] = useState(0)
  const reload = useCallback(() => setTick((n) => n + 1), [])
  useOnShownAgain(reload)
  useEffect(() => {
    let live = true
    // A retry after a failure shows the figures as still loading; reading
    // again over shown figures keeps them until the new answer.
    if (failed) {
      setFailed(false)
      setLoading(true)
    }
    api.get('/dashboard/stats').then(
      (res) => {
        if (!live) return
        const d = payload<unknown>(res.data)
        setStats(d && typeof d === 'object' && !Array.isArray(d) ? (d as DashboardStats) : {})
        setFailed(false)
        setLoading(false)
      },
      () => {
        if (!live) return
        setStats({})
        setFailed(true)
        setLoading(false)
      },
    )
    return () => {
      live = false
    }
    // `failed` is read only when a new read starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tick])
  return { stats, loading, failed, reload }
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
