import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { PieChart } from 'lucide-react'
import { exportTable } from '../../components/export'
import { formatNumber } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  ReportTable,
  ReportTotals,
  defaultRange,
  rangeQuery,
  reportSheet,
  rowsOf,
  sumOf,
  useReportLoad,
  useReportNotice,
  type ReportColumn,
  DatedReportShell,
} from '../../components/report/frame'
import { REVENUE_BY_GROUP_PATH } from './api'

export interface GroupRevenue {
  group_id?: string
  group_name?: string
  revenue_pct?: number
  order_count?: number
  total_qty?: number
  total_revenue?: number
  total_cogs?: number
  gross_profit?: number
  [k: string]: unknown
}

const k = (s: string) => `reports.revenueByGroup.${s}`
const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

/** Gross profit over revenue × 100; null when there is no revenue to divide by. */
export function profitPct(r: GroupRevenue): number | null {
  return n(r.total_revenue) > 0 ? (n(r.gross_profit) / n(r.total_revenue)) * 100 : null
}

function columns(): ReportColumn<GroupRevenue>[] {
  return [
    { key: 'group_name', title: tr(k('colGroup')) },
    {
      key: 'revenue_pct',
      title: tr(k('colShare')),
      render: (v) => {
        const share = Math.min(100, Math.max(0, n(v)))
        return (
          <span className="flex items-center gap-2">
            <span className="h-2 w-24 overflow-hidden rounded-full bg-muted">
              <span className="block h-full rounded-full bg-primary" style={{ width: `${share}%` }} />
            </span>
            {formatNumber(n(v), 1)}%
          </span>
        )
      },
      exportValue: (r) => n(r.revenue_pct),
    },
    { key: 'order_count', title: tr(k('colOrders')), format: 'int', defaultHidden: true, sum: true },
    { key: 'total_qty', title: tr(k('colQty')), format: 'qty', defaultHidden: true, sum: true },
    { key: 'total_revenue', title: tr(k('colRevenue')), format: 'money', sum: true },
    { key: 'total_cogs', title: tr(k('colCogs')), format: 'money', sum: true },
    { key: 'gross_profit', title: tr(k('colProfit')), format: 'money', sum: true },
    {
      key: 'profit_pct',
      title: tr(k('colProfitPct')),
      align: 'right',
      sortAccessor: (r) => profitPct(r),
      render: (_v, r) => {
        const p = profitPct(r)
        return p === null ? '—' : `${formatNumber(p, 1)}%`
      },
      exportValue: (r) => {
        const p = profitPct(r)
        return p === null ? null : Math.round(p * 10) / 10
      },
    },
  ]
}

/** The sheet; the total row's last cell is the margin of the totals, not a sum of margins. */
export function groupSheet(rows: GroupRevenue[]) {
  const { headers, body } = reportSheet(columns(), rows)
  if (body.length > 0) {
    const revenue = sumOf(rows, 'total_revenue')
    const last = body[body.length - 1]
    last[last.length - 1] = revenue > 0 ? Math.round((sumOf(rows, 'gross_profit') / revenue) * 1000) / 10 : 0
  }
  return { headers, body }
}

export function GroupRevenuePage() {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const query = useMemo(() => rangeQuery(range), [range])
  const load = useReportLoad<unknown>(REVENUE_BY_GROUP_PATH, query)
  const [notice, notify] = useReportNotice()
  const rows = rowsOf<GroupRevenue>(load.data)
  const doExport = async () => {
    if (rows.length === 0) return notify(t('common.noExportData'))
    const { headers, body } = groupSheet(rows)
    await exportTable('doanh-thu-theo-nhom-hang', headers, body)
  }
  return (
    <DatedReportShell
      range={range}
      onRange={setRange}
      icon={PieChart}
      title={t(k('title'))}
      subtitle={t(k('subtitle'))}
      notice={notice}
      onExport={doExport}
      exportDisabled={rows.length === 0}
    >
      <ReportTable columns={columns()} rows={rows} load={load} tableId="revenue-by-product-group" />
      {load.started && !load.error && (
        <ReportTotals
          items={[
            { label: t(k('colRevenue')), value: sumOf(rows, 'total_revenue') },
            { label: t(k('colCogs')), value: sumOf(rows, 'total_cogs') },
            { label: t(k('colProfit')), value: sumOf(rows, 'gross_profit') },
          ]}
        />
      )}
    </DatedReportShell>
  )
}
