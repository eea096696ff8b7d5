import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { api } from './client'
import { errorText } from './errors'
import { t } from '../i18n'
import { useOnReconnected } from '../lib/pageVisible'

/**
 * What a select says of the list behind it, spread into it as is: while the
 * rows are coming it shows so (an Enter typed meanwhile waits for them), and
 * a load that failed says "Không tải được danh sách" with "Thử lại".
 */
export interface PickerSelectState {
  loading: boolean
  loadError: string | null
  onRetry: () => void
}

export interface PickerList<Row> {
  rows: Row[]
  total: number
  loading: boolean
  /** Why the rows could not be loaded; null once they are in. */
  error: string | null
  reload: () => Promise<void>
  /** Tells the list what the user types; past the preload it also asks the server. */
  search: (text: string) => void
  /** The props of the select that offers these rows. */
  select: PickerSelectState
}

const idOf = (r: unknown) => String((r as { id?: unknown })?.id ?? '')

/**
 * The rows a form's select offers: one preload of `limit` rows searched in
 * the browser. A shop with more rows than the preload would never find the
 * rest, so while the server's `total` exceeds what was loaded, every typed
 * search is also sent to the list route and its rows are merged in.
 */
export function usePickerList<Row>(
  path: string,
  params: Record<string, unknown> = {},
  limit = 5000,
  enabled = true,
): PickerList<Row> {
  const [rows, setRows] = useState<Row[]>([])
  const [total, setTotal] = useState(0)
  const [loading, setLoading] = useState(true)
  const [error, setError] = useState<string | null>(null)
  const key = JSON.stringify(params)
  const latest = useRef(0)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const loadedCount = useRef(0)
  const totalRef = useRef(0)

  const loads = useRef(0)

  const reload = useCallback(async () => {
    // Only the newest load may fill the list: the rows of a party chosen
    // before must never be offered for the one chosen now.
    const n = ++loads.current
    if (!enabled) {
      // Nothing to offer yet (no party chosen): an empty list, and no request.
      loadedCount.current = 0
      totalRef.current = 0
      setRows([])
      setTotal(0)
      setError(null)
      setLoading(false)
      return
    }
    setLoading(true)
    setError(null)
    try {
      const res = await api.get(path, { params: { ...(JSON.parse(key) as Record<string, unknown>), page: 1, limit } })
      const body = res.data as { data?: unknown; total?: unknown }
      const data = Array.isArray(body?.data) ? (body.data as Row[]) : Array.isArray(body) ? (body as Row[]) : []
      const tot = typeof body?.total === 'number' ? body.total : data.length
      if (n !== loads.current) return
      loadedCount.current = data.length
      totalRef.current = tot
      setRows(data)
      setTotal(tot)
    } catch (e) {
      // The form still opens; its select says why it offers nothing.
      if (n === loads.current) setError(errorText(e, t('ui.pickerLoadFailed')))
    } finally {
      if (n === loads.current) setLoading(false)
    }
  }, [path, key, limit, enabled])

  useEffect(() => {
    void reload()
    return () => clearTimeout(timer.current)
  }, [reload])

  // A list that could not load tries again once the server is back.
  const failed = useRef(false)
  failed.current = error !== null
  useOnReconnected(() => {
    if (failed.current) void reload()
  })

  const search = useCallback(
    (text: string) => {
      clearTimeout(timer.current)
      const q = text.trim()
      if (!q || totalRef.current <= loadedCount.current) return
      timer.current = setTimeout(() => {
        const n = ++latest.current
        const gen = loads.current
        api
          .get(path, { params: { ...(JSON.parse(key) as Record<string, unknown>), page: 1, limit: 50, search: q } })
          .then((res) => {
            if (n !== latest.current || gen !== loads.current) return
            const body = res.data as { data?: unknown }
            const found = Array.isArray(body?.data) ? (body.data as Row[]) : []
            setRows((old) => {
              const have = new Set(old.map(idOf))
              const extra = found.filter((r) => !have.has(idOf(r)))
              return extra.length ? [...old, ...extra] : old
            })
          })
          .catch(() => undefined)
      }, 250)
    },
    [path, key],
  )

  const select = useMemo(() => ({ loading, loadError: error, onRetry: () => void reload() }), [loading, error, reload])
  return { rows, total, loading, error, reload, search, select }
}

/**
 * A customer or supplier picker offers names, never debts: it asks the list
 * for none, which spares the server the debt of every partner it preloads.
 */
export const NO_DEBT: Record<string, unknown> = { with_debt: false }
/** The same, inactive partners included (the report filters). */
export const ALL_NO_DEBT: Record<string, unknown> = { all: true, with_debt: false }

/**
 * The lists of the masters that forms pick from, one typed caller each, so a
 * component names the list it offers and its route is written here once. A
 * caller says which fields of the row it reads; the params, limit and
 * `enabled` are usePickerList's.
 */
type Params = Record<string, unknown>
export const useCustomerChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/customers', params, limit, enabled)
export const useSupplierChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/suppliers', params, limit, enabled)
export const useEmployeeChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/employees', params, limit, enabled)
export const useWarehouseChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/warehouses', params, limit, enabled)
export const useAccountChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/accounts', params, limit, enabled)
export const useProductChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/products', params, limit, enabled)
export const useProductGroupChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/product-groups', params, limit, enabled)
export const useUnitChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/units', params, limit, enabled)
export const useExpenseCodeChoices = <Row = unknown>(params: Params = {}, limit = 5000, enabled = true) =>
  usePickerList<Row>('/expense-codes', params, limit, enabled)
