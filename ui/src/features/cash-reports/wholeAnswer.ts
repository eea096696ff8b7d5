import { useCallback, useEffect, useRef, useState } from 'react'
import { api } from '../../api/client'
import { errorText } from '../../api/errors'
import { t } from '../../i18n'
import type { ReportLoad } from '../reports/frame'

/**
 * A report whose answer carries figures beside its `data` rows (the cash
 * book's balances, the payout's `paid_only`): the whole body is kept, where
 * the frame's load keeps only `data`. Same rules otherwise: empty filters are
 * not sent, a failure is an error and never an empty answer, a late answer
 * of an older query is dropped.
 */
export function useWholeAnswer(path: string, query: Record<string, unknown>): ReportLoad<Record<string, unknown>> {
  const [data, setData] = useState<Record<string, unknown> | null>(null)
  const [loading, setLoading] = useState(true)
  const [started, setStarted] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [tick, setTick] = useState(0)
  const seq = useRef(0)
  const key = JSON.stringify(query)
  const reload = useCallback(() => setTick((n) => n + 1), [])
  useEffect(() => {
    const n = ++seq.current
    const params: Record<string, unknown> = {}
    for (const [k, v] of Object.entries(JSON.parse(key) as Record<string, unknown>)) if (v !== undefined && v !== null && v !== '') params[k] = v
    setStarted(true)
    setLoading(true)
    setError(null)
    api.get(path, { params }).then(
      (res) => {
        if (n !== seq.current) return
        const ok = res.data !== null && typeof res.data === 'object' && !Array.isArray(res.data)
        setData(ok ? (res.data as Record<string, unknown>) : null)
        setError(ok ? null : t('errors.loadData'))
        setLoading(false)
      },
      (err) => {
        if (n !== seq.current) return
        setData(null)
        setError(errorText(err, t('errors.loadData')))
        setLoading(false)
      },
    )
  }, [path, key, tick])
  return { data, loading, started, error, reload }
}
