import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { BookOpen } from 'lucide-react'
import { SelectField } from '../../components/SelectField'
import { formatDate, formatMoney } from '../../lib/format'
import { showDay } from '../../components/DateField'
import {
  DateRangeFilters,
  ReportObject,
  ReportShell,
  ReportTable,
  defaultRange,
  exportReportLayout,
  formatCell,
  rangeQuery,
  useReportLoad,
  useReportNotice,
  type DayRange,
  type ExportRow,
  type ReportColumn,
} from '../../components/report/frame'
import {
  GOODS,
  HEADS,
  partyOptions,
  showsRunning,
  statementAmountText,
  type Side,
  type Statement,
  type StatementEntry,
} from './model'

export { showsRunning, statementAmountText, type Statement, type StatementEntry } from './model'
import { statementPath, useParties } from './api'

const c = 'reports.customerStatement'

function statementColumns(t: TFunction): ReportColumn<StatementEntry>[] {
  return [
    { key: 'date', title: t(`${c}.colDate`), format: 'date' },
    {
      key: 'voucher_no',
      title: t(`${c}.colVoucher`),
      format: 'text',
      render: (v, r) => <span className={HEADS.has(r.type) ? 'font-semibold' : ''}>{formatCell('text', v)}</span>,
    },
    { key: 'label', title: t(`${c}.colLabel`), format: 'text' },
    { key: 'unit', title: t(`${c}.colUnit`), render: (v) => (v as string) || '' },
    {
      key: 'quantity',
      title: t(`${c}.colQty`),
      align: 'right',
      render: (v, r) => (GOODS.has(r.type) ? formatCell('qty', v) : ''),
    },
    {
      key: 'unit_price',
      title: t(`${c}.colPrice`),
      align: 'right',
      render: (v, r) => (GOODS.has(r.type) ? formatCell('money', v) : ''),
    },
    {
      key: 'amount',
      title: t(`${c}.colAmount`),
      align: 'right',
      render: (_v, r) => statementAmountText(r, t(`${c}.outgoing`)),
    },
    {
      key: 'running_balance',
      title: t(`${c}.colRunning`),
      align: 'right',
      render: (v, r) => (showsRunning(r) ? formatCell('money', v) : ''),
    },
  ]
}

interface StatementView {
  /** The texts of the side's own report. */
  k: string
  st: Statement | null
  whoText: string
  period: string
}

/** The spreadsheet: the head lines (party, period, balances), then one row per entry. */
function statementSheet(
  t: TFunction,
  { k, st, whoText, period }: StatementView,
  columns: ReportColumn<StatementEntry>[],
  entries: StatementEntry[],
): ExportRow[] {
  return [
    [t(`${k}.title`)],
    [t(`${k}.partyLabel`), whoText],
    [t(`${c}.period`), period],
    [t(`${c}.opening`), st?.opening_balance ?? 0],
    [t(`${c}.closing`), st?.closing_balance ?? 0],
    [],
    columns.map((col) => col.title ?? ''),
    ...entries.map<ExportRow>((e) => [
      e.date ? formatDate(e.date) : '',
      e.voucher_no ?? '',
      e.label ?? '',
      e.unit ?? '',
      typeof e.quantity === 'number' ? e.quantity : null,
      typeof e.unit_price === 'number' ? e.unit_price : null,
      typeof e.amount === 'number' ? e.amount : null,
      typeof e.running_balance === 'number' ? e.running_balance : null,
    ]),
  ]
}

const balanceClass = (v: number | undefined) => `font-semibold ${typeof v === 'number' && v < 0 ? 'text-info' : ''}`

/** The statement's head: whose, over which days, and its opening and closing balances. */
function StatementHead({ k, st, whoText, period }: StatementView) {
  const { t } = useTranslation()
  return (
    <section
      aria-label={t(`${k}.title`)}
      className="mb-3 grid gap-1 rounded-2xl border bg-card p-4 text-sm sm:grid-cols-2"
    >
      <p>
        <span className="text-muted-foreground">{t(`${k}.partyLabel`)}</span>{' '}
        <span className="font-semibold">{whoText}</span>
      </p>
      <p>
        <span className="text-muted-foreground">{t(`${c}.period`)}:</span> {period}
      </p>
      <p>
        <span className="text-muted-foreground">{t(`${c}.opening`)}</span>{' '}
        <span className={balanceClass(st?.opening_balance)}>{formatMoney(st?.opening_balance ?? 0)}</span>
      </p>
      <p>
        <span className="text-muted-foreground">{t(`${c}.closing`)}</span>{' '}
        <span className={balanceClass(st?.closing_balance)}>{formatMoney(st?.closing_balance ?? 0)}</span>
      </p>
    </section>
  )
}

export function StatementPage({ side }: { side: Side }) {
  const { t } = useTranslation()
  const k = side === 'customer' ? 'reports.customerStatement' : 'reports.supplierStatement'
  const parties = useParties(side)
  const [party, setParty] = useState('')
  const [range, setRange] = useState<DayRange>(() => defaultRange())
  const [notice, notify] = useReportNotice()

  // The first party is shown as soon as the list arrives.
  useEffect(() => {
    if (!party && parties.rows.length > 0) setParty(parties.rows[0].id)
  }, [party, parties.rows])

  const load = useReportLoad<Statement>(party ? statementPath(side) : null, {
    entity_id: party,
    ...rangeQuery(range),
  })
  const st = load.data && typeof load.data === 'object' ? load.data : null
  const entries = Array.isArray(st?.entries) ? st.entries : []
  const who = side === 'customer' ? st?.customer : st?.supplier
  const whoText = who ? [who.code, who.name].filter(Boolean).join(' — ') : ''
  const view: StatementView = { k, st, whoText, period: `${showDay(range.from)} — ${showDay(range.to)}` }

  const columns = useMemo(() => statementColumns(t), [t])

  return (
    <ReportShell
      icon={BookOpen}
      title={t(`${k}.title`)}
      subtitle={t(`${c}.subtitle`)}
      notice={notice}
      filters={
        <>
          <div className="w-72">
            <SelectField
              label={t(`${k}.party`)}
              placeholder={t(`${k}.placeholder`)}
              options={partyOptions(parties.rows, true)}
              value={party}
              onChange={setParty}
              loading={parties.loading}
              onSearchChange={parties.search}
            />
          </div>
          <DateRangeFilters range={range} onChange={setRange} />
        </>
      }
      onClear={() => setRange(defaultRange())}
      onExport={() =>
        exportReportLayout(
          side === 'customer' ? 'sao-ke-cong-no-kh' : 'sao-ke-cong-no-ncc',
          statementSheet(t, view, columns, entries),
          entries.length > 0,
          notify,
        )
      }
      exportDisabled={entries.length === 0}
    >
      {!party ? (
        <p className="rounded-2xl border bg-card py-10 text-center text-muted-foreground">{t(`${k}.choose`)}</p>
      ) : (
        <ReportObject load={load} empty={!st || (entries.length === 0 && !who)}>
          <StatementHead {...view} />
          <ReportTable columns={columns} rows={entries} load={load} tableId={`${side}-statement`} />
        </ReportObject>
      )}
    </ReportShell>
  )
}

export function CustomerStatementPage() {
  return <StatementPage side="customer" />
}

export function SupplierStatementPage() {
  return <StatementPage side="supplier" />
}
