import { useCallback, useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { Lock, LockKeyhole, LockOpen } from 'lucide-react'
import { errorText } from '../../api/errors'
import { usePermissions } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { DataTable, type Column } from '../../components/DataTable'
import { Card, PageHeader } from '../../components/Display'
import { RowDetailDialog } from '../../components/RowDetailDialog'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import { formatDate, formatDateTime, todayIso } from '../../lib/format'
import { useOnShownAgain } from '../../lib/pageVisible'
import { fetchPeriods, sendPeriodLock } from './api'
import { tileState, type ClosedPeriod } from './model'

const k = (s: string) => `reports.periodLock.${s}`
const FEATURE = 'admin.period_lock'

export { readPeriods, tileState } from './model'

function currentMonth(): { y: number; m: number } {
  const iso = todayIso()
  return { y: +iso.slice(0, 4), m: +iso.slice(5, 7) }
}

const periodText = (t: TFunction, y: number, m: number) => `${t(k('monthName'), { n: m })}/${y}`

/** The closed months, read anew when the page is shown again: another clerk may close or reopen one meanwhile. */
function usePeriods() {
  const [periods, setPeriods] = useState<ClosedPeriod[]>([])
  const [loading, setLoading] = useState(true)
  const load = useCallback(async () => {
    setLoading(true)
    try {
      setPeriods(await fetchPeriods())
    } catch {
      setPeriods([])
    } finally {
      setLoading(false)
    }
  }, [])
  useEffect(() => {
    void load()
  }, [load])
  useOnShownAgain(() => void load())
  return { periods, loading, load }
}

function periodColumns(t: TFunction): Column<ClosedPeriod>[] {
  return [
    {
      key: 'period',
      title: t(k('colPeriod')),
      render: (_v, r) => periodText(t, r.year, r.month),
      sortAccessor: (r) => r.year * 100 + r.month,
    },
    { key: 'locked_at', title: t(k('colLockedAt')), render: (v) => formatDateTime(Number(v) || 0) || '—' },
    { key: 'locked_by_text', title: t(k('colLockedBy')), render: (v) => (v ? String(v) : '—') },
    { key: 'year', title: t(k('colYear')), defaultHidden: true },
    { key: 'month', title: t(k('colMonth')), defaultHidden: true },
  ]
}

/** The year and month pickers and "close the month"; a month already closed cannot be closed again. */
function LockForm({
  now,
  year,
  month,
  onYear,
  onMonth,
  chosenClosed,
  busy,
  error,
  onLock,
}: {
  now: { y: number; m: number }
  year: number
  month: number
  onYear: (y: number) => void
  onMonth: (m: number) => void
  chosenClosed: boolean
  busy: boolean
  error: string
  onLock: () => void
}) {
  const { t } = useTranslation()
  return (
    <Card title={t(k('formTitle'))} className="mb-4">
      <div className="flex flex-wrap items-end gap-3">
        <div className="w-40">
          <SelectField
            label={t(k('year'))}
            searchable={false}
            value={String(year)}
            onChange={(v) => onYear(+v)}
            options={[now.y, now.y - 1, now.y - 2].map((y) => ({ value: String(y), label: String(y) }))}
          />
        </div>
        <div className="w-40">
          <SelectField
            label={t(k('month'))}
            searchable={false}
            value={String(month)}
            onChange={(v) => onMonth(+v)}
            options={Array.from({ length: 12 }, (_, i) => ({
              value: String(i + 1),
              label: t(k('monthName'), { n: i + 1 }),
            }))}
          />
        </div>
        <Button disabled={chosenClosed} loading={busy} onClick={onLock}>
          <Lock className="h-4 w-4" aria-hidden />
          {chosenClosed ? t(k('locked')) : t(k('lockButton'))}
        </Button>
        {error && (
          <span role="alert" className="text-sm text-destructive">
            {error}
          </span>
        )}
      </div>
    </Card>
  )
}

/** One month's tile of the calendar: closed, open or still to come. */
function MonthTile({
  y,
  m,
  periods,
  now,
  may,
  busy,
  onReopen,
}: {
  y: number
  m: number
  periods: ClosedPeriod[]
  now: { y: number; m: number }
  may: boolean
  busy: boolean
  onReopen: (y: number, m: number) => void
}) {
  const { t } = useTranslation()
  const state = tileState(y, m, periods, now)
  const row = periods.find((p) => p.year === y && p.month === m)
  const tone =
    state === 'locked'
      ? 'border-destructive/50 bg-destructive/10 text-destructive'
      : state === 'open'
        ? 'border-warning/50 bg-warning/10 text-warning'
        : 'bg-muted text-muted-foreground'
  const label = state === 'locked' ? t(k('stateLocked')) : state === 'open' ? t(k('stateOpen')) : t(k('stateFuture'))
  return (
    <li
      aria-label={`${periodText(t, y, m)}: ${label}`}
      className={`flex flex-col items-center gap-1 rounded-xl border p-2 text-center text-sm ${tone}`}
    >
      <span className="flex items-center gap-1 font-semibold">
        {state === 'locked' ? (
          <Lock className="h-3.5 w-3.5" aria-hidden />
        ) : state === 'open' ? (
          <LockOpen className="h-3.5 w-3.5" aria-hidden />
        ) : null}
        {t(k('monthName'), { n: m })}
      </span>
      {state === 'locked' && <span className="text-xs">{formatDate(row?.locked_at ?? 0)}</span>}
      {state === 'locked' && may && (
        <button
          type="button"
          className="text-xs underline"
          title={t(k('unlockTip'))}
          disabled={busy}
          onClick={() => onReopen(y, m)}
        >
          {t(k('unlock'))}
        </button>
      )}
    </li>
  )
}

export function PeriodLockPage() {
  const { t } = useTranslation()
  const perms = usePermissions()
  const may = perms.canAdd(FEATURE)
  const now = currentMonth()
  const { periods, loading, load } = usePeriods()
  const [year, setYear] = useState(now.y)
  const [month, setMonth] = useState(now.m)
  const [busy, setBusy] = useState(false)
  const [error, setError] = useState('')
  const [detail, setDetail] = useState<ClosedPeriod | null>(null)

  const isClosed = (y: number, m: number) => periods.some((p) => p.year === y && p.month === m && p.locked_at !== null)

  const send = async (path: 'lock' | 'unlock', y: number, m: number) => {
    setError('')
    setBusy(true)
    try {
      await sendPeriodLock(path, y, m)
      await load()
    } catch (e) {
      setError(errorText(e, t(k('error'))))
    } finally {
      setBusy(false)
    }
  }
  const reopen = async (y: number, m: number) => {
    const question = `${t(k('unlockAsk'), { period: periodText(t, y, m) })}\n\n${t(k('unlockWarn'))}`
    if (!(await confirmAsk(question, { variant: 'destructive', confirmLabel: t(k('unlock')) }))) return
    await send('unlock', y, m)
  }

  const columns = periodColumns(t)
  if (may) {
    columns.push({
      key: 'actions',
      title: t(k('colActions')),
      render: (_v, r) => (
        <span onClick={(e) => e.stopPropagation()}>
          <Button variant="link" size="sm" disabled={busy} onClick={() => void reopen(r.year, r.month)}>
            {t(k('unlock'))}
          </Button>
        </span>
      ),
    })
  }

  return (
    <div>
      <PageHeader icon={LockKeyhole} title={t(k('title'))} subtitle={t(k('subtitle'))} />
      {may && (
        <LockForm
          now={now}
          year={year}
          month={month}
          onYear={setYear}
          onMonth={setMonth}
          chosenClosed={isClosed(year, month)}
          busy={busy}
          error={error}
          onLock={() => void send('lock', year, month)}
        />
      )}
      {!may && error && (
        <p role="alert" className="mb-3 text-sm text-destructive">
          {error}
        </p>
      )}
      {loading ? (
        <p className="mb-4 text-muted-foreground">{t('common.loading')}</p>
      ) : (
        <div className="mb-4 grid gap-4">
          {[now.y, now.y - 1].map((y) => (
            <Card key={y} title={t(k('calendarYear'), { year: y })}>
              <ul
                className="grid grid-cols-3 gap-2 sm:grid-cols-4 lg:grid-cols-6"
                aria-label={t(k('calendarYear'), { year: y })}
              >
                {Array.from({ length: 12 }, (_, i) => i + 1).map((m) => (
                  <MonthTile
                    key={m}
                    y={y}
                    m={m}
                    periods={periods}
                    now={now}
                    may={may}
                    busy={busy}
                    onReopen={(ry, rm) => void reopen(ry, rm)}
                  />
                ))}
              </ul>
            </Card>
          ))}
        </div>
      )}
      {periods.length > 0 && (
        <Card title={t(k('history'))}>
          <DataTable
            tableId="period-locks"
            columns={columns}
            rows={periods}
            rowKey={(r) => `${r.year}-${r.month}`}
            onRowClick={setDetail}
          />
        </Card>
      )}
      <RowDetailDialog row={detail} columns={columns} onClose={() => setDetail(null)} />
    </div>
  )
}
