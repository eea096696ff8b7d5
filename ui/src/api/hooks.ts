import { useCallback, useEffect, useRef, useState } from 'react'
import axios from 'axios'
import { api, payload } from './client'
import { errorBody } from './errors'
import { t } from '../i18n'
import { useOnShownAgain } from '../lib/pageVisible'

function loadError(err: unknown): string {
  const b = errorBody(err)
  if (b && typeof b.error === 'string' && b.error) return b.error
  if (err instanceof Error && err.message) return err.message
  return t('errors.loadData')
}

/**
 * Reads `path` with `params` and keeps the answer. A `null` path reads
 * nothing (no data, not loading): the caller does not know yet what to read.
 * The read is keyed by the path and the params' content, so a new params
 * object with the same values reads nothing again; an answer to an older
 * key is dropped, never shown. The page read again when it is shown again.
 */
export function useApiGet<T = unknown>(path: string | null, params?: Record<string, unknown>) {
  const [data, setData] = useState<T | null>(null)
  const [loading, setLoading] = useState(path !== null)
  const [error, setError] = useState<string | null>(null)
  const [tick, setTick] = useState(0)
  const key = JSON.stringify(params ?? {})
  const refetch = useCallback(() => setTick((n) => n + 1), [])
  useOnShownAgain(refetch)

  useEffect(() => {
    if (path === null) {
      setData(null)
      setLoading(false)
      setError(null)
      return
    }
    const ctrl = new AbortController()
    setLoading(true)
    setError(null)
    api
      .get(path, { params: JSON.parse(key), signal: ctrl.signal })
      .then((res) => {
        if (ctrl.signal.aborted) return
        // Unknown paths come back as the interface's own HTML page: no data.
        setData(typeof res.data === 'object' && res.data !== null ? payload<T>(res.data) : null)
        setLoading(false)
      })
      .catch((err) => {
        if (ctrl.signal.aborted || axios.isCancel(err)) return
        setError(loadError(err))
        setLoading(false)
      })
    return () => ctrl.abort()
  }, [path, key, tick])

  return { data, loading, error, refetch }
}

export type Sort = { key: string; dir: 'asc' | 'desc' } | null

export function useList<Row = Record<string, unknown>>(
  path: string,
  initialFilters: Record<string, unknown> = {},
  options: { pageSize?: number } = {},
) {
  const limit = options.pageSize ?? 20
  const [rows, setRows] = useState<Row[]>([])
  const [total, setTotal] = useState(0)
  const [page, setPage] = useState(1)
  const [search, setSearchState] = useState('')
  const [filters, setFiltersState] = useState<Record<string, unknown>>(initialFilters)
  const [sort, setSortState] = useState<Sort>(null)
  const [loading, setLoading] = useState(true)
  const [error, setError] = useState<string | null>(null)
  const [tick, setTick] = useState(0)
  const abortRef = useRef<AbortController | null>(null)
  const refetch = useCallback(() => setTick((n) => n + 1), [])
  useOnShownAgain(refetch)

  const filterKey = JSON.stringify(filters)
  useEffect(() => {
    abortRef.current?.abort()
    const ctrl = new AbortController()
    abortRef.current = ctrl
    const query: Record<string, unknown> = { page, limit }
    if (search) query.search = search
    if (sort) {
      query.sort_by = sort.key
      query.sort_dir = sort.dir
    }
    for (const [k, v] of Object.entries(JSON.parse(filterKey) as Record<string, unknown>)) {
      if (v !== undefined && v !== null && v !== '') query[k] = v
    }
    setLoading(true)
    setError(null)
    api
      .get(path, { params: query, signal: ctrl.signal })
      .then((res) => {
        if (ctrl.signal.aborted) return
        const body = res.data as Record<string, unknown> | undefined
        const data = body && typeof body === 'object' ? body.data : undefined
        if (Array.isArray(data)) {
          setRows(data as Row[])
          setTotal(typeof body?.total === 'number' ? body.total : data.length)
        } else if (data && typeof data === 'object') {
          setRows([data as Row])
          setTotal(1)
        } else {
          setRows([])
          setTotal(1)
        }
        setLoading(false)
      })
      .catch((err) => {
        if (ctrl.signal.aborted || axios.isCancel(err)) return
        setError(loadError(err))
        setLoading(false)
      })
    return () => ctrl.abort()
  }, [path, page, limit, search, sort, filterKey, tick])

  const setSearch = useCallback((s: string) => {
    setSearchState(s)
    setPage(1)
  }, [])
  const setFilters = useCallback((f: Record<string, unknown>) => {
    setFiltersState(f)
    setPage(1)
  }, [])
  const setSort = useCallback((s: Sort) => {
    setSortState(s)
    setPage(1)
  }, [])

  return { data: rows, total, page, limit, loading, error, setPage, setSearch, setFilters, sort, setSort, refetch }
}
