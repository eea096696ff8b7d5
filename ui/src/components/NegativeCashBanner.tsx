import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { AlertTriangle } from 'lucide-react'
import { formatMoney } from '../lib/format'
import { useOnShownAgain } from '../lib/pageVisible'
import { fetchNegativeCash, type NegativeCashRow } from './api'

/** "Name: balance" per fund, only the name when the server withheld the balance. */
export function negativeCashLine(rows: NegativeCashRow[]): string {
  return rows.map((r) => (typeof r.balance === 'number' ? `${r.name}: ${formatMoney(r.balance)}` : r.name)).join(' · ')
}

/**
 * The red warning of cash funds below zero. It reloads when its page is shown
 * again and whenever `reloadKey` changes (the accounts page bumps it after a
 * save), so a corrected opening balance clears it without a page reload.
 * A failed load shows nothing: the warning is advice, not a gate.
 */
export function NegativeCashBanner({ reloadKey }: { reloadKey?: unknown }) {
  const { t } = useTranslation()
  const [rows, setRows] = useState<NegativeCashRow[]>([])
  const [tick, setTick] = useState(0)
  useOnShownAgain(() => setTick((n) => n + 1))
  useEffect(() => {
    let live = true
    fetchNegativeCash().then(
      (found) => {
        if (live) setRows(found)
      },
      () => undefined,
    )
    return () => {
      live = false
    }
  }, [reloadKey, tick])
  if (rows.length === 0) return null
  return (
    <div
      role="alert"
      className="mb-3 flex gap-2 rounded-xl border border-destructive/50 bg-destructive/10 p-3 text-sm text-destructive"
    >
      <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0" aria-hidden />
      <div>
        <p className="font-semibold">{t('afix.negativeCashTitle')}</p>
        <p>{negativeCashLine(rows)}</p>
        <p className="mt-1 text-destructive/80">{t('afix.negativeCashHint')}</p>
      </div>
    </div>
  )
}
