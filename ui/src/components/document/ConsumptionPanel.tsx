import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useNavigate } from 'react-router'
import { AlertTriangle, ChevronDown, ChevronRight } from 'lucide-react'
import type { DocRef } from '../../stores/notice'
import { DocLink } from '../DocLink'
import { formatQuantity } from '../../lib/format'

export type LockKind = 'purchase' | 'opening' | 'transfer'

export interface ConsumptionRef extends DocRef {
  qty?: number
  unit?: string
}

/** The warning above a stored document whose goods already left the warehouse. */
export function ConsumptionPanel({ kind, refs }: { kind: LockKind; refs: ConsumptionRef[] }) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const [help, setHelp] = useState(false)
  if (refs.length === 0) return null
  const shown = refs.slice(0, 8)
  const more = refs.length - shown.length
  const fixes = [
    t('docs.lock.fixWarehouse'),
    kind === 'transfer' ? t('docs.lock.fixExcessTransfer') : t('docs.lock.fixExcess'),
    t('docs.lock.fixLot'),
    ...(kind !== 'transfer' ? [t('docs.lock.fixPrice')] : []),
    ...(kind === 'purchase' ? [t('docs.lock.fixSupplier')] : []),
  ]
  return (
    <section
      role="note"
      aria-label={t('docs.lock.panelTitle')}
      className="mb-3 rounded-xl border border-warning/50 bg-warning/10 p-3 text-sm"
    >
      <p className="flex items-center gap-2 font-medium">
        <AlertTriangle className="h-4 w-4 text-warning" aria-hidden />
        {t('docs.lock.panelTitle')}
      </p>
      <p className="mt-1 flex flex-wrap gap-x-3 gap-y-1">
        {shown.map((r, i) => (
          <span key={`${r.doc_type}-${r.id}-${i}`}>
            <DocLink docRef={r} onNavigate={(href) => navigate(href)} />{' '}
            {r.qty !== undefined ? `${formatQuantity(r.qty)} ${r.unit ?? ''}`.trim() : ''}
          </span>
        ))}
        {more > 0 && <span>{t('docs.lock.andMore', { count: more })}</span>}
        <span className="text-muted-foreground">{t('docs.lock.clickHint')}</span>
      </p>
      <p className="mt-2">
        <span className="font-medium">{t('docs.lock.canEdit')}</span> {t(`docs.lock.${kind}Can`)}
      </p>
      <p>
        <span className="font-medium">{t('docs.lock.cannotEdit')}</span> {t(`docs.lock.${kind}Cannot`)}
      </p>
      <button
        type="button"
        aria-expanded={help}
        onClick={() => setHelp((h) => !h)}
        className="mt-2 inline-flex items-center gap-1 text-primary hover:underline"
      >
        {help ? (
          <ChevronDown className="h-3.5 w-3.5" aria-hidden />
        ) : (
          <ChevronRight className="h-3.5 w-3.5" aria-hidden />
        )}
        {t('docs.lock.howFix')}
      </button>
      {help && (
        <ul className="mt-1 list-disc pl-5">
          {fixes.map((f) => (
            <li key={f}>{f}</li>
          ))}
        </ul>
      )}
    </section>
  )
}
