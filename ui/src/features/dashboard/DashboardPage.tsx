import { useEffect, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { useNavigate } from 'react-router'
import { ArrowDownCircle, ArrowUpCircle, Info, ShoppingBag, ShoppingCart } from 'lucide-react'
import { usePermissions } from '../../api/shared-hooks'
import { shownUser, useAuthStore } from '../../stores/auth'
import { Button } from '../../components/Button'
import { DataTable, type Column } from '../../components/DataTable'
import { Badge, Card, StatusBadge } from '../../components/Display'
import { NegativeCashBanner } from '../../components/NegativeCashBanner'
import { RowDetailDialog } from '../../components/RowDetailDialog'
import { formatDate, formatMoney, formatNumber, todayIso } from '../../lib/format'
import { useOnShownAgain } from '../../lib/pageVisible'
import { t as tr } from '../../i18n'
import { FigureFailed } from '../../components/report/Figure'
import { WeekBarsCard } from './Bars'
import { fetchRecentOrders, useDashboardStats } from './api'
import { num, weekBars, type DashboardStats } from './stats'

export interface RecentOrder {
  id: string
  order_no?: string
  customer_name?: string | null
  order_date?: number
  total?: number
  status?: string
  [k: string]: unknown
}

const k = (s: string) => `dashboard.${s}`

/** Today in the long Vietnamese form, every word's first letter capitalised. */
export function longToday(iso: string = todayIso()): string {
  const [y, m, d] = iso.split('-').map(Number)
  const names = tr(k('longWeekdays')).split(',')
  const weekday = names[new Date(Date.UTC(y, m - 1, d)).getUTCDay()]
  return tr(k('longDate'), { weekday, day: d, month: m, year: y })
}

export interface FigureCard {
  label: string
  value: string
  tip?: string
}

/**
 * The cards after today's revenue; payable, cash and stock value only when
 * the server sent them. Before the answer a figure is "—", not a 0.
 */
export function figureCards(s: DashboardStats, loading = false): FigureCard[] {
  const money = (v: unknown) => (loading ? '—' : formatMoney(num(v)))
  const cards: FigureCard[] = [
    { label: tr(k('monthRevenue')), value: money(s.month_revenue) },
    { label: tr(k('todayOrders')), value: loading ? '—' : formatNumber(num(s.today_orders), 0) },
    { label: tr(k('receivable')), value: money(s.receivable ?? s.unpaid_debt), tip: tr(k('receivableTip')) },
  ]
  if (s.payable !== undefined && s.payable !== null) cards.push({ label: tr(k('payable')), value: money(s.payable) })
  if (s.cash_on_hand !== undefined && s.cash_on_hand !== null)
    cards.push({ label: tr(k('cashOnHand')), value: money(s.cash_on_hand) })
  if (s.inventory_value !== undefined && s.inventory_value !== null)
    cards.push({ label: tr(k('inventoryValue')), value: money(s.inventory_value) })
  return cards
}

function Rank({ n }: { n: number }) {
  return (
    <span
      className={`flex h-6 w-6 shrink-0 items-center justify-center rounded-full text-xs font-semibold ${n === 1 ? 'bg-brand-gradient text-white' : 'bg-muted'}`}
    >
      {n}
    </span>
  )
}

function TopCard({
  title,
  children,
  empty,
  failed,
  onRetry,
}: {
  title: string
  children: ReactNode
  empty: boolean
  failed: boolean
  onRetry: () => void
}) {
  const { t } = useTranslation()
  return (
    // A grid cell no wider than its track: a long name is cut, never the amount beside it.
    <Card
      className="min-w-0"
      title={
        <span className="flex items-center justify-between">
          {title}
          <Badge>{t(k('thisMonth'))}</Badge>
        </span>
      }
    >
      {failed ? (
        <FigureFailed onRetry={onRetry} className="justify-center py-6 text-destructive" />
      ) : empty ? (
        <p className="py-6 text-center text-sm text-muted-foreground">{t(k('noData'))}</p>
      ) : (
        // One track no wider than the card (an auto track would grow to a long name).
        <ol className="grid grid-cols-1 gap-2">{children}</ol>
      )}
    </Card>
  )
}

/** The latest orders follow the summary: read again whenever the page is shown again. */
function useRecentOrders(seesSales: boolean): RecentOrder[] {
  const [orders, setOrders] = useState<RecentOrder[]>([])
  const [tick, setTick] = useState(0)
  useOnShownAgain(() => setTick((n) => n + 1))

  useEffect(() => {
    if (!seesSales) return
    let live = true
    fetchRecentOrders<RecentOrder>().then(
      (rows) => {
        if (live) setOrders(rows)
      },
      () => {
        if (live) setOrders([])
      },
    )
    return () => {
      live = false
    }
  }, [seesSales, tick])
  return orders
}

function recentColumns(t: TFunction): Column<RecentOrder>[] {
  return [
    { key: 'order_no', title: t(k('colOrderNo')) },
    { key: 'customer_name', title: t(k('colCustomer')), render: (v) => (v ? String(v) : '—') },
    { key: 'order_date', title: t(k('colDate')), render: (v) => formatDate(Number(v) || 0) },
    { key: 'total', title: t(k('colTotal')), align: 'right', render: (v) => formatMoney(num(v)) },
    { key: 'status', title: t(k('colStatus')), render: (v) => <StatusBadge status={String(v ?? '')} /> },
  ]
}

interface StatsView {
  stats: DashboardStats
  loading: boolean
  failed: boolean
  reload: () => void
}

/** The greeting, today's revenue and the shortcuts to a new document the user may add. */
function Greeting({ stats, loading, failed, reload }: StatsView) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const user = useAuthStore(shownUser)
  const perms = usePermissions()
  const name = (user?.full_name || user?.username || '').trim() || t(k('you'))
  const shortcuts = [
    { feature: 'ops.sales', label: t('afix.newSale'), to: '/sales?open=new', icon: ShoppingCart },
    { feature: 'ops.purchases', label: t('afix.newPurchase'), to: '/purchases?open=new', icon: ShoppingBag },
    { feature: 'fin.receipts', label: t('afix.newReceipt'), to: '/receipts?open=new', icon: ArrowDownCircle },
    { feature: 'fin.payments', label: t('afix.newPayment'), to: '/payments?open=new', icon: ArrowUpCircle },
  ].filter((s) => perms.loaded && perms.canAdd(s.feature))
  return (
    <section className="flex flex-wrap items-center gap-4 rounded-2xl bg-brand-gradient p-5 text-white shadow-sm">
      <div className="flex-1">
        <p className="text-sm opacity-80">{longToday()}</p>
        <h1 className="text-2xl font-semibold">{t(k('greeting'), { name })}</h1>
        <p className="text-sm opacity-90">{stats.own_only ? t(k('ownOnly')) : t(k('welcome'))}</p>
      </div>
      <div className="text-right">
        <p className="text-sm opacity-80">{t(k('todayRevenue'))}</p>
        {failed ? (
          <FigureFailed onRetry={reload} className="justify-end" />
        ) : (
          <p className="text-2xl font-bold tabular-nums">{loading ? '—' : formatMoney(num(stats.today_revenue))}</p>
        )}
      </div>
      {shortcuts.length > 0 && (
        <nav className="flex w-full flex-wrap gap-2">
          {shortcuts.map((s) => (
            <Button
              key={s.to}
              variant="outline"
              className="bg-white/15 text-white hover:bg-white/25"
              onClick={() => navigate(s.to)}
            >
              <s.icon className="h-4 w-4" aria-hidden />
              {s.label}
            </Button>
          ))}
        </nav>
      )}
    </section>
  )
}

function FigureList({ stats, loading, failed, reload }: StatsView) {
  return (
    <ul className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-6">
      {figureCards(stats, loading).map((c) => (
        <li key={c.label} className="rounded-2xl border bg-card p-4 shadow-sm" title={c.tip}>
          <p className="flex items-center gap-1 text-xs text-muted-foreground">
            {c.label}
            {c.tip && <Info className="h-3 w-3" aria-label={c.tip} />}
          </p>
          {failed ? (
            <FigureFailed onRetry={reload} className="py-1 text-destructive" />
          ) : (
            <p className="text-lg font-semibold tabular-nums">{c.value}</p>
          )}
        </li>
      ))}
    </ul>
  )
}

function TopCustomers({ stats, failed, reload }: StatsView) {
  const { t } = useTranslation()
  const customers = Array.isArray(stats.top_customers) ? stats.top_customers : []
  return (
    <TopCard title={t(k('topCustomers'))} empty={customers.length === 0} failed={failed} onRetry={reload}>
      {customers.map((c, i) => (
        <li key={c.customer_id ?? i} className="flex items-center gap-3 text-sm">
          <Rank n={i + 1} />
          <span className="min-w-0 flex-1 truncate" title={c.customer_name}>
            {c.customer_name}
          </span>
          <span className="shrink-0 whitespace-nowrap font-medium tabular-nums">{formatMoney(num(c.revenue))}</span>
        </li>
      ))}
    </TopCard>
  )
}

function TopProducts({ stats, failed, reload }: StatsView) {
  const { t } = useTranslation()
  const products = Array.isArray(stats.top_products) ? stats.top_products : []
  return (
    <TopCard title={t(k('topProducts'))} empty={products.length === 0} failed={failed} onRetry={reload}>
      {products.map((p, i) => (
        <li key={p.product_id ?? i} className="flex items-center gap-3 text-sm">
          <Rank n={i + 1} />
          <span className="min-w-0 flex-1">
            <span className="block truncate" title={p.product_name}>
              {p.product_name}
            </span>
            {p.product_code && <span className="block text-xs text-muted-foreground">{p.product_code}</span>}
          </span>
          <span className="shrink-0 whitespace-nowrap text-right">
            <span className="block font-medium tabular-nums">{formatMoney(num(p.total_revenue))}</span>
            <span className="block text-xs text-muted-foreground">
              {t(k('qty'), { qty: `${formatNumber(num(p.total_qty), 3)} ${p.unit ?? ''}`.trim() })}
            </span>
          </span>
        </li>
      ))}
    </TopCard>
  )
}

export function DashboardPage() {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const perms = usePermissions()
  const { stats, loading, failed, reload } = useDashboardStats()
  const [opened, setOpened] = useState<RecentOrder | null>(null)
  const seesSales = perms.loaded && perms.canView('ops.sales')
  const orders = useRecentOrders(seesSales)
  const view: StatsView = { stats, loading, failed, reload }
  const bars = weekBars(stats.weekly_revenue, t(k('weekdays')).split(','))
  const columns = recentColumns(t)

  return (
    <div className="grid gap-4">
      <Greeting {...view} />
      {stats.cash_on_hand !== undefined && stats.cash_on_hand !== null && <NegativeCashBanner />}
      <FigureList {...view} />
      <div className="grid gap-4 lg:grid-cols-3">
        <WeekBarsCard title={t(k('chart'))} bars={bars} failed={failed} onRetry={reload} />
        <TopCustomers {...view} />
      </div>
      <div className={`grid gap-4 ${seesSales ? 'lg:grid-cols-3' : ''}`}>
        {seesSales && (
          <Card
            className="lg:col-span-2"
            title={
              <span className="flex items-center justify-between">
                {t(k('recentOrders'))}
                <Button variant="link" size="sm" onClick={() => navigate('/sales')}>
                  {t(k('viewAll'))}
                </Button>
              </span>
            }
          >
            <DataTable
              tableId="dashboard-recent"
              hideColumnPicker
              columns={columns}
              rows={orders}
              rowKey={(r) => r.id}
              onRowClick={setOpened}
            />
          </Card>
        )}
        <TopProducts {...view} />
      </div>
      <RowDetailDialog row={opened} columns={columns} onClose={() => setOpened(null)} />
    </div>
  )
}
