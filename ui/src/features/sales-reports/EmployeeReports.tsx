import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Trophy, Users } from 'lucide-react'
import { formatMoney, formatNumber } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  DateRangeFilters,
  TableReport,
  defaultRange,
  rangeQuery,
  sumOf,
  type ReportColumn,
} from '../../components/report/frame'
import { REVENUE_BY_EMPLOYEE_PATH, SALES_RANKING_PATH } from './api'

const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

export interface EmployeeRevenue {
  employee_id?: string
  employee_name?: string
  order_count?: number
  total_revenue?: number
  total_vat?: number
  total_paid?: number
  total_remaining?: number
  [k: string]: unknown
}

const ke = (s: string) => `reports.revenueByEmployee.${s}`

/** What is still owed: red when the customers owe, green when they paid ahead, "—" at 0. */
export function RemainingCell({ value }: { value: number }) {
  if (Math.abs(value) < 0.005) return <>—</>
  return <span className={value > 0 ? 'text-destructive' : 'text-success'}>{formatMoney(value)}</span>
}

export function RevenueByEmployeePage() {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const query = useMemo(() => rangeQuery(range), [range])
  const cols = useMemo<ReportColumn<EmployeeRevenue>[]>(
    () => [
      { key: 'employee_name', title: tr(ke('colEmployee')) },
      { key: 'order_count', title: tr(ke('colOrders')), format: 'int', sum: true },
      { key: 'total_revenue', title: tr(ke('colRevenue')), format: 'money', sum: true },
      { key: 'total_vat', title: tr(ke('colVat')), format: 'money', sum: true, defaultHidden: true },
      { key: 'total_paid', title: tr(ke('colPaid')), format: 'money', sum: true },
      {
        key: 'total_remaining',
        title: tr(ke('colRemaining')),
        format: 'money',
        align: 'right',
        sum: true,
        render: (v) => <RemainingCell value={n(v)} />,
      },
    ],
    [],
  )
  return (
    <TableReport<EmployeeRevenue>
      icon={Users}
      title={t(ke('title'))}
      subtitle={t(ke('subtitle'))}
      path={REVENUE_BY_EMPLOYEE_PATH}
      query={query}
      columns={cols}
      exportStem="doanh-thu-theo-nhan-vien"
      exportInHeader
      tableId="revenue-by-employee"
      onClear={() => setRange(defaultRange())}
      filters={<DateRangeFilters range={range} onChange={setRange} />}
      totals={(rows) => [
        {
          label: t(ke('footer'), { count: rows.length }),
          value: sumOf(rows, 'order_count'),
          format: (v) => `${formatNumber(v, 0)} ${t(ke('colOrders')).toLowerCase()}`,
        },
        { label: t(ke('colRevenue')), value: sumOf(rows, 'total_revenue') },
        { label: t(ke('colVat')), value: sumOf(rows, 'total_vat') },
        { label: t(ke('colPaid')), value: sumOf(rows, 'total_paid') },
        { label: t(ke('colRemaining')), value: sumOf(rows, 'total_remaining') },
      ]}
    />
  )
}

export interface RankingRow {
  employee_id?: string
  rank?: number
  employee_name?: string
  order_count?: number
  total_revenue?: number
  total_cogs?: number
  gross_profit?: number
  gross_margin?: number
  total_paid?: number
  [k: string]: unknown
}

const kr = (s: string) => `reports.salesRanking.${s}`
const RANK_TONE = ['', 'text-yellow-500', 'text-slate-400', 'text-amber-700']

export function SalesRankingPage() {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const query = useMemo(() => rangeQuery(range), [range])
  const cols = useMemo<ReportColumn<RankingRow>[]>(
    () => [
      {
        key: 'rank',
        title: tr(kr('colRank')),
        format: 'int',
        align: 'center',
        render: (v) => {
          const r = n(v)
          return r >= 1 && r <= 3 ? (
            <span className={`inline-flex items-center gap-1 font-semibold ${RANK_TONE[r]}`}>
              <Trophy className="h-4 w-4" aria-hidden />
              {r}
            </span>
          ) : (
            String(r || '—')
          )
        },
      },
      { key: 'employee_name', title: tr(kr('colEmployee')) },
      { key: 'order_count', title: tr(kr('colOrders')), format: 'int' },
      { key: 'total_revenue', title: tr(kr('colRevenue')), format: 'money' },
      { key: 'total_cogs', title: tr(kr('colCogs')), format: 'money' },
      { key: 'gross_profit', title: tr(kr('colProfit')), format: 'money' },
      {
        key: 'gross_margin',
        title: tr(kr('colMargin')),
        align: 'right',
        render: (v) => `${formatNumber(n(v), 1)}%`,
        exportValue: (r) => n(r.gross_margin),
      },
      { key: 'total_paid', title: tr(kr('colPaid')), format: 'money' },
    ],
    [],
  )
  return (
    <TableReport<RankingRow>
      icon={Trophy}
      title={t(kr('title'))}
      subtitle={t(kr('subtitle'))}
      path={SALES_RANKING_PATH}
      query={query}
      columns={cols}
      exportStem="xep-hang-nhan-vien"
      tableId="sales-ranking"
      onClear={() => setRange(defaultRange())}
      filters={<DateRangeFilters range={range} onChange={setRange} />}
    />
  )
}
