import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { FileBarChart } from 'lucide-react'
import { SelectField } from '../../components/SelectField'
import { formatMoney, formatNumber } from '../../lib/format'
import { t as tr } from '../../i18n'
import { Figure } from '../../components/report/Figure'
import {
  ReportTable,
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
import { PNL_BY_ORDER_PATH } from './api'

export interface OrderProfit {
  order_id?: string
  order_no?: string
  order_date?: number
  customer_name?: string
  employee_name?: string
  revenue?: number
  cogs?: number
  gross_profit?: number
  margin_pct?: number
  [k: string]: unknown
}

export type OrderSort = 'newest' | 'profit' | 'margin'
const k = (s: string) => `reports.pnlByOrder.${s}`
const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

/** An order with revenue but no cost: its cost was never computed. */
export const lacksCost = (r: OrderProfit) => n(r.cogs) <= 0.01 && n(r.revenue) > 0.01

export function sortOrders(rows: OrderProfit[], by: OrderSort): OrderProfit[] {
  const field = by === 'newest' ? 'order_date' : by === 'profit' ? 'gross_profit' : 'margin_pct'
  return [...rows].sort((a, b) => n(b[field]) - n(a[field]))
}

export function marginOf(profit: number, revenue: number): number {
  return revenue > 0 ? (profit / revenue) * 100 : 0
}

function columns(): ReportColumn<OrderProfit>[] {
  return [
    {
      key: 'order_no',
      title: tr(k('colOrderNo')),
      render: (_v, r) => r.order_no || r.order_id || '—',
      exportValue: (r) => r.order_no || r.order_id || '',
    },
    { key: 'order_date', title: tr(k('colDate')), format: 'date' },
    { key: 'customer_name', title: tr(k('colCustomer')) },
    { key: 'employee_name', title: tr(k('colEmployee')) },
    { key: 'revenue', title: tr(k('colRevenue')), format: 'money' },
    {
      key: 'cogs',
      title: tr(k('colCogs')),
      format: 'money',
      align: 'right',
      render: (v, r) =>
        lacksCost(r) ? <span className="text-destructive">⚠ {formatMoney(n(v))}</span> : formatMoney(n(v)),
    },
    {
      key: 'gross_profit',
      title: tr(k('colProfit')),
      format: 'money',
      align: 'right',
      render: (v) => <span className={n(v) < 0 ? 'text-destructive' : 'text-success'}>{formatMoney(n(v))}</span>,
    },
    {
      key: 'margin_pct',
      title: tr(k('colMargin')),
      align: 'right',
      render: (v) => `${formatNumber(n(v), 1)}%`,
      exportValue: (r) => n(r.margin_pct),
    },
  ]
}

export function PnlByOrderPage() {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const [order, setOrder] = useState<OrderSort>('newest')
  const query = useMemo(() => ({ ...rangeQuery(range), limit: 500 }), [range])
  const load = useReportLoad<unknown>(PNL_BY_ORDER_PATH, query)
  const [notice, notify] = useReportNotice()
  const rows = useMemo(() => sortOrders(rowsOf<OrderProfit>(load.data), order), [load.data, order])
  const cols = columns()
  const revenue = sumOf(rows, 'revenue')
  const cogs = sumOf(rows, 'cogs')
  const profit = sumOf(rows, 'gross_profit')
  const noCost = rows.filter(lacksCost).length

  return (
    <DatedReportShell
      range={range}
      onRange={setRange}
      icon={FileBarChart}
      title={t(k('title'))}
      subtitle={t(k('subtitle'))}
      notice={notice}
      onExport={() => exportReportTable('lai-lo-theo-don', cols, rows, notify)}
      exportDisabled={rows.length === 0}
      onClear={() => setOrder('newest')}
      filters={
        <>
          <div className="w-64">
            <SelectField
              ariaLabel={t(k('sortLabel'))}
              searchable={false}
              value={order}
              onChange={(v) => setOrder(v as OrderSort)}
              options={[
                { value: 'newest', label: t(k('sortNewest')) },
                { value: 'profit', label: t(k('sortProfit')) },
                { value: 'margin', label: t(k('sortMargin')) },
              ]}
            />
          </div>
        </>
      }
    >
      {rows.length > 0 && !load.error && (
        <div className="mb-3 grid gap-3 sm:grid-cols-3">
          <Figure label={t(k('totalRevenue'))} value={formatMoney(revenue)} />
          <Figure label={t(k('totalCogs'))} value={formatMoney(cogs)} />
          <Figure
            label={t(k('totalProfit'))}
            value={formatMoney(profit)}
            extra={`${t(k('margin'))}: ${formatNumber(marginOf(profit, revenue), 1)}%`}
          />
        </div>
      )}
      {noCost > 0 && !load.error && (
        <div
          role="alert"
          className="mb-3 rounded-xl border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive"
        >
          <p className="font-semibold">{t(k('zeroCost'), { count: noCost })}</p>
          <p>{t(k('zeroCostWhy'))}</p>
          <p>{t(k('zeroCostFix'))}</p>
        </div>
      )}
      <ReportTable
        columns={cols}
        rows={rows}
        load={load}
        tableId="pnl-by-order"
        rowKey={(r, i) => String(r.order_id ?? i)}
      />
    </DatedReportShell>
  )
}
