import { useTranslation } from 'react-i18next'
import { Gauge } from 'lucide-react'
import { Card, PageHeader } from '../../components/Display'
import { DataTable, type Column } from '../../components/DataTable'
import { formatMoney, formatNumber } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import { FigureFailed } from '../../components/report/Figure'
import { WeekBarsCard } from './Bars'
import { useDashboardStats } from './api'
import { num, salesBars, type DashboardStats } from './stats'

type ProductRow = NonNullable<DashboardStats['top_products']>[number] & Record<string, unknown>
const k = (s: string) => `dashboard.${s}`

/** The sales dashboard, also shown as the VIP analysis page. */
export function SalesDashboardPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const { stats, loading, failed, reload } = useDashboardStats()
  const money = (v: unknown) => (loading ? '—' : formatMoney(num(v)))
  const cards = [
    { label: t(k('todayRevenue')), value: money(stats.today_revenue) },
    { label: t(k('monthRevenue')), value: money(stats.month_revenue) },
    { label: t(k('todayOrders')), value: loading ? '—' : formatNumber(num(stats.today_orders), 0) },
    { label: t(k('receivable')), value: money(stats.receivable ?? stats.unpaid_debt) },
  ]
  const customers = (Array.isArray(stats.top_customers) ? stats.top_customers : []).slice(0, 10)
  const products = (Array.isArray(stats.top_products) ? stats.top_products : []).slice(0, 10) as ProductRow[]
  const columns: Column<ProductRow>[] = [
    { key: 'product_code', title: t(k('colProductCode')), render: (v) => (v ? String(v) : '—') },
    { key: 'product_name', title: t(k('colProduct')) },
    { key: 'total_qty', title: t(k('colSoldQty')), align: 'right', render: (v) => formatNumber(num(v), 3) },
    { key: 'total_revenue', title: t(k('colRevenue')), align: 'right', render: (v) => formatMoney(num(v)) },
  ]
  const title = entry?.path === '/reports/vip' ? t('nav.vip') : t(k('salesTitle'))
  return (
    <div className="grid gap-4">
      <PageHeader
        icon={entry?.icon ?? Gauge}
        title={title}
        subtitle={stats.own_only ? t(k('ownOnly')) : t(k('salesSubtitle'))}
      />
      <ul className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
        {cards.map((c) => (
          <li key={c.label} className="rounded-2xl border bg-card p-4 shadow-sm">
            <p className="text-xs text-muted-foreground">{c.label}</p>
            {failed ? (
              <FigureFailed onRetry={reload} className="py-1 text-destructive" />
            ) : (
              <p className="text-lg font-semibold tabular-nums">{c.value}</p>
            )}
          </li>
        ))}
      </ul>
      <div className="grid gap-4 lg:grid-cols-3">
        <WeekBarsCard
          title={t(k('revenue7'))}
          bars={salesBars(stats.weekly_revenue, t(k('weekdays')).split(','))}
          failed={failed}
          onRetry={reload}
        />
        <Card title={t(k('top10Customers'))}>
          {failed ? (
            <FigureFailed onRetry={reload} className="justify-center py-6 text-destructive" />
          ) : customers.length === 0 ? (
            <p className="py-6 text-center text-sm text-muted-foreground">{t(k('none'))}</p>
          ) : (
            <ol className="grid gap-2 text-sm">
              {customers.map((c, i) => (
                <li key={c.customer_id ?? i} className="flex justify-between gap-3">
                  <span className="truncate">
                    {i + 1}. {c.customer_name}
                  </span>
                  <span className="font-medium tabular-nums">{formatMoney(num(c.revenue))}</span>
                </li>
              ))}
            </ol>
          )}
        </Card>
      </div>
      <Card title={t(k('top10Products'))}>
        <DataTable
          tableId="sales-dashboard-products"
          hideColumnPicker
          columns={columns}
          rows={products}
          loading={loading}
          error={failed ? t('errors.loadData') : null}
          onRetry={reload}
          rowKey={(r, i) => String(r.product_id ?? i)}
        />
      </Card>
    </div>
  )
}
