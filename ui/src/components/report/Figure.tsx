import { useTranslation } from 'react-i18next'
import { RetryButton } from '../Button'

/**
 * In place of a figure whose load failed: it says so and offers to read it
 * again. A failed figure is never drawn as a number, since an owner reads a
 * 0 as "nothing owed" or "nothing sold".
 */
export function FigureFailed({ onRetry, className = '' }: { onRetry?: () => void; className?: string }) {
  const { t } = useTranslation()
  return (
    <span className={`flex flex-wrap items-center gap-2 text-sm font-medium ${className}`}>
      <span>{t('errors.loadFigure')}</span>
      {onRetry && <RetryButton onRetry={onRetry} className="font-normal" />}
    </span>
  )
}

/**
 * One headline figure of a report: its label, the value, and an optional line
 * under it. The report pages draw their figures only over a loaded answer.
 */
export function Figure({
  label,
  value,
  extra,
  className = '',
}: {
  label: string
  value: string
  extra?: string
  className?: string
}) {
  return (
    <div className="rounded-xl border bg-card p-3">
      <p className="text-xs text-muted-foreground">{label}</p>
      <p className={`text-lg font-semibold tabular-nums ${className}`}>{value}</p>
      {extra && <p className="text-xs text-muted-foreground">{extra}</p>}
    </div>
  )
}
