// The server calls of the commission pages: the rule lists, their saves and
// deletions, the group rates, and the lists a rule's target is picked from.
import { useCallback, useEffect, useState } from 'react'
import { api, payload } from '../../api/client'
import { errorText } from '../../api/errors'
import { useProductChoices, useProductGroupChoices, useEmployeeChoices } from '../../api/pickers'
import { t } from '../../i18n'

/**
 * What became of a save. An edit is a new rule followed by the deletion of
 * the old one: posting first means a refused post loses nothing, and a
 * delete that fails afterwards is reported, never silent — two live rules of
 * one target pay a commission nobody chose.
 */
export type RuleSaveResult =
  { kind: 'saved' } | { kind: 'oldStays'; error: string } | { kind: 'refused'; error: string; overlap: boolean }

export async function saveReplacing(
  path: string,
  body: Record<string, unknown>,
  oldId: string | null,
  fallback: string,
): Promise<RuleSaveResult> {
  try {
    await api.post(path, body)
  } catch (e) {
    const status = (e as { response?: { status?: number } })?.response?.status
    // The server refuses a rule that overlaps a live one with 409; on an edit
    // the live one is the rule being edited, which is still there.
    return { kind: 'refused', error: errorText(e, fallback), overlap: oldId !== null && status === 409 }
  }
  if (oldId === null) return { kind: 'saved' }
  try {
    await api.delete(`${path}/${encodeURIComponent(oldId)}`)
    return { kind: 'saved' }
  } catch (e) {
    return { kind: 'oldStays', error: errorText(e, fallback) }
  }
}

/** Rows of a rule list; a failed load shows as an error, never as the previous rows. */
export function useRuleRows<Row>(path: string) {
  const [rows, setRows] = useState<Row[]>([])
  const [loading, setLoading] = useState(true)
  const [error, setError] = useState<string | null>(null)
  const [tick, setTick] = useState(0)
  const reload = useCallback(() => setTick((n) => n + 1), [])
  useEffect(() => {
    let live = true
    setLoading(true)
    setError(null)
    api
      .get(path)
      .then((res) => {
        if (!live) return
        const d = payload<unknown>(res.data)
        setRows(Array.isArray(d) ? (d as Row[]) : [])
      })
      .catch((e) => {
        if (!live) return
        setRows([])
        setError(errorText(e, t('errors.loadData')))
      })
      .finally(() => {
        if (live) setLoading(false)
      })
    return () => {
      live = false
    }
  }, [path, tick])
  return { rows, loading, error, reload }
}

/** Deletes one rule of the list at `path`. */
export async function deleteRule(path: string, id: string): Promise<void> {
  await api.delete(`${path}/${encodeURIComponent(id)}`)
}

export const GROUP_RATES_PATH = '/product-commissions/group-rates'
export const PRODUCT_COMMISSIONS_PATH = '/product-commissions'
export const KPI_TIERS_PATH = '/kpi-tiers'

/** Sends the groups whose percentage moved (null: no rate). */
export async function saveGroupRates(rates: { group_id: string; pct: number | null }[]): Promise<void> {
  await api.put(GROUP_RATES_PATH, { rates })
}

/** What a product rule targets: a product or a product group. */
export interface TargetRow {
  id: string
  code?: string | null
  name: string
}

export const useProductTargets = () => useProductChoices<TargetRow>()
export const useGroupTargets = () => useProductGroupChoices<TargetRow>()
/** Every employee a KPI tier can be given to. */
export const useTierEmployees = () => useEmployeeChoices<{ id: string; full_name: string }>({}, 500)
