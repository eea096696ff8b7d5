import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { CircleDollarSign, Target } from 'lucide-react'
import { SelectField } from '../../components/SelectField'
import { formatMoney, formatNumber, todayIso } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  ReportTable,
  ReportTotals,
  TableReport,
  defaultRange,
  exportReportTable,
  rangeQuery,
  rowsOf,
  sumOf,
  useReportLoad,
  useReportNotice,
  type ReportColumn,
  DatedReportShell,
} from '../../components/report/frame'
import { KPI_PAID_ONLY_PATH, KPI_PATH, useEmployeePicker } from './api'

const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

export interface KpiRow {
  employee_id?: string
  employee_name?: string
  target?: number
  actual?: number
  completion_pct?: number
  gap?: number
  [k: string]: unknown
}

const kk = (s: string) => `reports.kpi.${s}`

export function completionTone(v: number): string {
  return v >= 100 ? 'bg-success' : v >= 80 ? 'bg-warning' : 'bg-destructive'
}

const thisMonth = () => {
  const iso = todayIso()
  return { year: +iso.slice(0, 4), month: +iso.slice(5, 7) }
}

export function KpiPage() {
  const { t } = useTranslation()
  const now = thisMonth()
  const [year, setYear] = useState(now.year)
  const [month, setMonth] = useState(now.month)
  const query = useMemo(() => ({ year, month }), [year, month])
  const cols = useMemo<ReportColumn<KpiRow>[]>(
    () => [
      { key: 'employee_name', title: tr(kk('colEmployee')) },
      { key: 'target', title: tr(kk('colTarget')), format: 'money' },
      { key: 'actual', title: tr(kk('colActual')), format: 'money' },
      {
        key: 'completion_pct',
        title: tr(kk('colCompletion')),
        render: (v) => (
          <span className="flex items-center gap-2">
            <span className="h-2 w-24 overflow-hidden rounded-full bg-muted">
              <span
                className={`block h-full rounded-full ${completionTone(n(v))}`}
                style={{ width: `${Math.min(100, Math.max(0, n(v)))}%` }}
              />
            </span>
            {formatNumber(n(v), 1)}%
          </span>
        ),
        exportValue: (r) => `${formatNumber(n(r.completion_pct), 1)}%`,
      },
      {
        key: 'gap',
        title: tr(kk('colGap')),
        align: 'right',
        format: 'money',
        render: (v) => (
          <span className={n(v) >= 0 ? 'text-success' : 'text-destructive'}>
            {n(v) > 0 ? '+' : ''}
            {formatMoney(n(v))}
          </span>
        ),
      },
    ],
    [],
  )
  return (
    <TableReport<KpiRow>
      icon={Target}
      title={t(kk('title'))}
      subtitle={t(kk('subtitle'))}
      path={KPI_PATH}
      query={query}
      columns={cols}
      exportStem="kpi-doanh-so"
      tableId="kpi"
      onClear={() => {
        setYear(now.year)
        setMonth(now.month)
      }}
      filters={
        <>
          <div className="w-40">
            <SelectField
              label={t(kk('year'))}
              searchable={false}
              value={String(year)}
              onChange={(v) => setYear(+v)}
              options={[0, 1, 2, 3, 4].map((d) => ({ value: String(now.year - d), label: String(now.year - d) }))}
            />
          </div>
          <div className="w-40">
            <SelectField
              label={t(kk('month'))}
              searchable={false}
              value={String(month)}
              onChange={(v) => setMonth(+v)}
              options={Array.from({ length: 12 }, (_, i) => ({
                value: String(i + 1),
                label: t(kk('monthName'), { n: i + 1 }),
              }))}
            />
          </div>
        </>
      }
    />
  )
}

export interface PayoutRow {
  employee_id?: string
  employee_name?: string
  paid_invoices?: number
  total_revenue?: number
  total_commission?: number
  commission_mode?: string
  tier_pct?: number
  tier_commission?: number
  [k: string]: unknown
}

const kp = (s: string) => `reports.kpiPaidOnly.${s}`
export const payoutTotal = (r: PayoutRow) => n(r.total_commission) + n(r.tier_commission)

/** The payout's server query: Unix seconds of the shop's day bounds under `from`/`to`. */
export function payoutQuery(range: { from: string; to: string }): Record<string, unknown> {
  const q = rangeQuery(range)
  return { from: q.from_date, to: q.to_date }
}

export function KpiPaidOnlyPage() {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const [employee, setEmployee] = useState('')
  const employees = useEmployeePicker()
  const query = useMemo(() => payoutQuery(range), [range])
  const load = useReportLoad<Record<string, unknown>>(KPI_PAID_ONLY_PATH, query, { whole: true })
  const [notice, notify] = useReportNotice()
  const paidOnly = load.data?.paid_only !== false
  const all = useMemo(
    () => [...rowsOf<PayoutRow>(load.data?.data)].sort((a, b) => n(b.total_commission) - n(a.total_commission)),
    [load.data],
  )
  const rows = employee ? all.filter((r) => r.employee_id === employee) : all
  const codes = new Map(employees.rows.map((e) => [e.id, e.code ?? '']))
  const groupMode = all[0]?.commission_mode === 'group_pct'
  const cols: ReportColumn<PayoutRow>[] = [
    {
      key: 'employee_code',
      title: t(kp('colCode')),
      render: (_v, r) => codes.get(r.employee_id ?? '') || '—',
      exportValue: (r) => codes.get(r.employee_id ?? '') || '',
    },
    { key: 'employee_name', title: t(kp('colEmployee')) },
    { key: 'paid_invoices', title: t(kp('colInvoices')), format: 'int', sum: true },
    { key: 'total_revenue', title: t(kp('colRevenue')), format: 'money', sum: true },
    {
      key: 'total_commission',
      title: groupMode ? t(kp('colCommissionGroup')) : t(kp('colCommission')),
      format: 'money',
      sum: true,
    },
    {
      key: 'tier_pct',
      title: t(kp('colTierPct')),
      defaultHidden: true,
      align: 'right',
      render: (v) => (n(v) ? `${formatNumber(n(v), 2)}%` : '—'),
      exportValue: (r) => n(r.tier_pct),
    },
    {
      key: 'tier_commission',
      title: t(kp('colTier')),
      align: 'right',
      format: 'money',
      sum: true,
      render: (v) => (n(v) ? formatMoney(n(v)) : '—'),
    },
    {
      key: 'grand',
      title: t(kp('colTotal')),
      align: 'right',
      sum: true,
      sortAccessor: payoutTotal,
      render: (_v, r) => formatMoney(payoutTotal(r)),
      exportValue: payoutTotal,
    },
  ]
  const options = [
    { value: '', label: t(kp('allEmployees')) },
    ...employees.rows.map((e) => ({ value: e.id, label: e.code ? `${e.code} — ${e.full_name}` : e.full_name })),
  ]
  return (
    <DatedReportShell
      range={range}
      onRange={setRange}
      icon={CircleDollarSign}
      title={paidOnly ? t(kp('title')) : t(kp('titleAll'))}
      subtitle={paidOnly ? t(kp('subtitle')) : t(kp('subtitleAll'))}
      notice={notice}
      onExport={() => exportReportTable('hoa-hong-thu-du', cols, rows, notify)}
      exportDisabled={rows.length === 0}
      onClear={() => setEmployee('')}
      filters={
        <>
          <div className="w-64">
            <SelectField
              label={t(kp('employee'))}
              value={employee}
              onChange={setEmployee}
              options={options}
              {...employees.select}
            />
          </div>
        </>
      }
    >
      <ReportTable
        columns={cols}
        rows={rows}
        load={load}
        tableId="kpi-paid-only"
        rowKey={(r, i) => String(r.employee_id ?? i)}
      />
      {load.started && !load.error && (
        <ReportTotals
          items={[
            { label: t(kp('colInvoices')), value: sumOf(rows, 'paid_invoices'), format: (v) => formatNumber(v, 0) },
            { label: t(kp('colRevenue')), value: sumOf(rows, 'total_revenue') },
            {
              label: groupMode ? t(kp('colCommissionGroup')) : t(kp('colCommission')),
              value: sumOf(rows, 'total_commission'),
            },
            { label: t(kp('colTier')), value: sumOf(rows, 'tier_commission') },
            { label: t(kp('totalPayable')), value: sumOf(rows, payoutTotal), className: 'text-success' },
          ]}
        />
      )}
    </DatedReportShell>
  )
}
