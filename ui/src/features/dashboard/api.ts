// The server reads of the dashboards: the summary and the latest orders.
import { useCallback, useEffect, useRef, useState } from 'react'
import { api, payload } from '../../api/client'
import { useOnShownAgain } from '../../lib/pageVisible'
import type { DashboardLoad, DashboardStats } from './stats'

/** The summary figures; throws when they cannot be read. */
async function fetchDashboardStats(): Promise<DashboardStats> {
  const res = await api.get('/dashboard/stats')
  const d = payload<unknown>(res.data)
  return d && typeof d === 'object' && !Array.isArray(d) ? (d as DashboardStats) : {}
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
  // Read only when a new read starts, never its cause.
  const failedBefore = useRef(failed)
  failedBefore.current = failed
  const [tick, setTick] = useState(0)
  const reload = useCallback(() => setTick((n) => n + 1), [])
  useOnShownAgain(reload)
  useEffect(() => {
    let live = true
    // A retry after a failure shows the figures as still loading; reading
    // again over shown figures keeps them until the new answer.
    if (failedBefore.current) {
      setFailed(false)
      setLoading(true)
    }
    fetchDashboardStats().then(
      (d) => {
        if (!live) return
        setStats(d)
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
  }, [tick])
  return { stats, loading, failed, reload }
}

/** The five latest orders, newest first; throws when they cannot be read. */
export async function fetchRecentOrders<Row>(): Promise<Row[]> {
  const res = await api.get('/sales', { params: { limit: 5, sort_by: 'order_date', sort_dir: 'desc' } })
  const d = payload<unknown>(res.data)
  return Array.isArray(d) ? (d as Row[]) : []
}
