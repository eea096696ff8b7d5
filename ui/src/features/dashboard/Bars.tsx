import { useTranslation } from 'react-i18next'
import { Badge, Card } from '../../components/Display'
import { formatMoney } from '../../lib/format'
import { FigureFailed } from '../../components/report/Figure'
import type { Bar } from './stats'

/** Plain bars: each a list item named by its day and amount; highlighted bars always show the amount. */
export function Bars({ bars, label }: { bars: Bar[]; label: string }) {
  return (
    <ul aria-label={label} className="flex h-48 items-end gap-2 pt-6">
      {bars.map((b, i) => (
        <li
          key={i}
          aria-label={`${b.label}: ${formatMoney(b.amount)}`}
          data-top={b.top || undefined}
          className="group flex h-full flex-1 flex-col items-center justify-end gap-1"
        >
          <span
            className={`whitespace-nowrap text-[10px] tabular-nums ${b.top ? 'font-semibold text-primary' : 'invisible text-muted-foreground group-hover:visible'}`}
          >
            {formatMoney(b.amount)}
          </span>
          <span
            className={`w-full max-w-10 rounded-t-md ${b.top ? 'bg-brand-gradient' : 'bg-primary/30'}`}
            style={{ height: `${b.height}%` }}
          />
          <span className="text-xs text-muted-foreground">{b.label}</span>
        </li>
      ))}
    </ul>
  )
}

/**
 * The wide card of the last seven days' bars, titled like the list it holds;
 * with `failed` the failure and a retry in place of the bars, never seven
 * empty days.
 */
export function WeekBarsCard({
  title,
  bars,
  failed = false,
  onRetry,
}: {
  title: string
  bars: Bar[]
  failed?: boolean
  onRetry?: () => void
}) {
  const { t } = useTranslation()
  return (
    <Card
      className="lg:col-span-2"
      title={
        <span className="flex items-center justify-between">
          {title}
          <Badge>{t('dashboard.last7Days')}</Badge>
        </span>
      }
    >
      {failed ? (
        <FigureFailed onRetry={onRetry} className="h-48 justify-center text-destructive" />
      ) : (
        <Bars bars={bars} label={title} />
      )}
    </Card>
  )
}
