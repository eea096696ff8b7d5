import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useNavigate } from 'react-router'
import { AlertTriangle, CalendarClock, History } from 'lucide-react'
import { Badge } from '../../components/Display'
import { NumberField } from '../../components/NumberField'
import { SearchBox } from '../../components/SearchBox'
import { SelectField } from '../../components/SelectField'
import { formatDate, formatQuantityInUnits } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  ReportShell,
  ReportTable,
  TableReport,
  exportReportTable,
  rowsOf,
  useReportLoad,
  useReportNotice,
  type ReportColumn,
} from '../../components/report/frame'
import { kindLabel, matches, num, stockDetailHref } from './common'
import { EXPIRING_LOTS_PATH, LOW_STOCK_PATH, NEGATIVE_STOCK_PATH, PRICE_HISTORY_PATH } from './api'

const qtyUnit = (q: unknown, unit: unknown) => formatQuantityInUnits(num(q), 1, String(unit ?? ''), String(unit ?? ''))

export interface NegativeEntry {
  id?: string
  doc_date?: number
  created_at?: number
  ref_type?: string
  ref_no?: string
  product_id?: string
  product_code?: string
  product_name?: string
  warehouse_name?: string
  lot_serial?: string
  movement_type?: string
  quantity?: number
  unit?: string
  unit_cost?: number
  balance_after?: number
  [k: string]: unknown
}

const kn = (s: string) => `reports.negativeStock.${s}`
// The whole history at once: these are the entries to correct, however old.
const NEGATIVE_QUERY = { from_date: 0, to_date: 9999999999, limit: 2000 }

export function NegativeStockPage() {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const [q, setQ] = useState('')
  const cols = useMemo<ReportColumn<NegativeEntry>[]>(
    () => [
      // An entry without a document date falls back to its creation time.
      {
        key: 'doc_date',
        title: tr(kn('colDate')),
        render: (_v, r) => formatDate(num(r.doc_date ?? r.created_at)) || '—',
        sortAccessor: (r) => r.doc_date ?? r.created_at,
        exportValue: (r) => formatDate(num(r.doc_date ?? r.created_at)),
      },
      {
        key: 'ref_type',
        title: tr(kn('colKind')),
        render: (v) => kindLabel(v),
        exportValue: (r) => kindLabel(r.ref_type),
      },
      { key: 'ref_no', title: tr(kn('colRef')) },
      {
        key: 'product_name',
        title: tr(kn('colProduct')),
        render: (_v, r) => (
          <span>
            <span className="block">{r.product_name}</span>
            {r.product_code && <span className="block text-xs text-muted-foreground">{r.product_code}</span>}
          </span>
        ),
      },
      { key: 'warehouse_name', title: tr(kn('colWarehouse')) },
      { key: 'lot_serial', title: tr(kn('colLot')) },
      {
        key: 'movement_type',
        title: tr(kn('colDirection')),
        render: (v) => (v === 'in' ? tr('reports.inventoryDetail.in') : tr('reports.inventoryDetail.out')),
      },
      {
        key: 'quantity',
        title: tr(kn('colQty')),
        align: 'right',
        render: (_v, r) => qtyUnit(r.quantity, r.unit),
        exportValue: (r) => num(r.quantity),
      },
      { key: 'unit_cost', title: tr(kn('colUnitCost')), format: 'money', defaultHidden: true },
      {
        key: 'balance_after',
        title: tr(kn('colAfter')),
        align: 'right',
        render: (_v, r) => <span className="text-destructive">{qtyUnit(r.balance_after, r.unit)}</span>,
        exportValue: (r) => num(r.balance_after),
      },
    ],
    [],
  )
  return (
    <TableReport<NegativeEntry>
      icon={AlertTriangle}
      title={t(kn('title'))}
      subtitle={t(kn('subtitle'))}
      path={NEGATIVE_STOCK_PATH}
      query={NEGATIVE_QUERY}
      columns={cols}
      exportStem="but-toan-am-kho"
      tableId="negative-stock"
      rowKey={(r, i) => String(r.id ?? i)}
      narrow={(rows) => rows.filter((r) => matches(q, r.product_code, r.product_name, r.warehouse_name))}
      onRowClick={(r) => navigate(stockDetailHref(r.product_id, '', r.product_code))}
      filters={
        <div className="w-72">
          <SearchBox value={q} onChange={setQ} placeholder={t(kn('search'))} />
        </div>
      }
      onClear={() => setQ('')}
    />
  )
}

export interface PriceRow {
  id?: string
  product_id?: string
  product_code?: string
  product_name?: string
  price_type?: 'sale' | 'purchase' | string
  unit_price?: number
  customer_name?: string
  supplier_name?: string
  order_id?: string
  order_no?: string
  recorded_at?: number
  [k: string]: unknown
}

const kp = (s: string) => `reports.priceHistory.${s}`
const collator = new Intl.Collator('vi')

/** Product name in the shop's alphabet, then the newest price first. */
export function orderPrices(rows: PriceRow[]): PriceRow[] {
  return [...rows].sort(
    (a, b) => collator.compare(a.product_name ?? '', b.product_name ?? '') || num(b.recorded_at) - num(a.recorded_at),
  )
}

export function PriceHistoryPage() {
  const { t } = useTranslation()
  const [type, setType] = useState('')
  const [q, setQ] = useState('')
  const query = useMemo(() => ({ limit: 1000, price_type: type }), [type])
  const partner = (r: PriceRow) => r.customer_name || r.supplier_name || '—'
  const cols = useMemo<ReportColumn<PriceRow>[]>(
    () => [
      {
        key: 'product_name',
        title: tr(kp('colProduct')),
        render: (_v, r) => [r.product_code, r.product_name].filter(Boolean).join(' · '),
      },
      {
        key: 'price_type',
        title: tr(kp('colType')),
        render: (v) => (
          <Badge variant={v === 'sale' ? 'success' : 'default'}>
            {v === 'sale' ? tr(kp('sale')) : v === 'purchase' ? tr(kp('purchase')) : String(v ?? '')}
          </Badge>
        ),
        exportValue: (r) => (r.price_type === 'sale' ? tr(kp('sale')) : tr(kp('purchase'))),
      },
      { key: 'unit_price', title: tr(kp('colPrice')), format: 'money' },
      { key: 'partner', title: tr(kp('colPartner')), render: (_v, r) => partner(r), exportValue: partner },
      { key: 'order_no', title: tr(kp('colDoc')) },
      { key: 'recorded_at', title: tr(kp('colDate')), format: 'date' },
    ],
    [],
  )
  return (
    <TableReport<PriceRow>
      icon={History}
      title={t(kp('title'))}
      subtitle={t(kp('subtitle'))}
      path={PRICE_HISTORY_PATH}
      query={query}
      columns={cols}
      exportStem="lich-su-gia"
      tableId="price-history"
      rowKey={(r, i) => String(r.id ?? i)}
      pickRows={(d) => orderPrices(rowsOf<PriceRow>(d))}
      narrow={(rows) =>
        rows.filter((r) => matches(q, r.product_code, r.product_name, r.customer_name, r.supplier_name, r.order_no))
      }
      onClear={() => {
        setType('')
        setQ('')
      }}
      filters={
        <>
          <div className="w-44">
            <SelectField
              label={t(kp('type'))}
              searchable={false}
              value={type}
              onChange={setType}
              options={[
                { value: '', label: t(kp('allTypes')) },
                { value: 'sale', label: t(kp('sale')) },
                { value: 'purchase', label: t(kp('purchase')) },
              ]}
            />
          </div>
          <div className="w-72">
            <SearchBox value={q} onChange={setQ} placeholder={t(kp('search'))} />
          </div>
        </>
      }
    />
  )
}

export interface LowStockRow {
  product_id?: string
  product_code?: string
  product_name?: string
  unit?: string
  min_stock?: number
  current_stock?: number
  shortage?: number
  [k: string]: unknown
}

const kl = (s: string) => `reports.lowStock.${s}`

export function LowStockPage() {
  const { t } = useTranslation()
  const [q, setQ] = useState('')
  const cols = useMemo<ReportColumn<LowStockRow>[]>(
    () => [
      {
        key: 'product_name',
        title: tr(kl('colProduct')),
        render: (_v, r) => (
          <span>
            <span className="block">{r.product_name}</span>
            <span className="block text-xs text-muted-foreground">
              {[r.product_code, r.unit].filter(Boolean).join(' · ')}
            </span>
          </span>
        ),
        exportValue: (r) =>
          `${[r.product_code, r.product_name].filter(Boolean).join(' ')}${r.unit ? ` (${r.unit})` : ''}`,
      },
      {
        key: 'min_stock',
        title: tr(kl('colMin')),
        align: 'right',
        render: (_v, r) => qtyUnit(r.min_stock, r.unit),
        exportValue: (r) => num(r.min_stock),
      },
      {
        key: 'current_stock',
        title: tr(kl('colCurrent')),
        align: 'right',
        render: (_v, r) => qtyUnit(r.current_stock, r.unit),
        exportValue: (r) => num(r.current_stock),
      },
      {
        key: 'shortage',
        title: tr(kl('colShortage')),
        align: 'right',
        render: (_v, r) => <span className="font-semibold text-destructive">{qtyUnit(r.shortage, r.unit)}</span>,
        exportValue: (r) => num(r.shortage),
      },
    ],
    [],
  )
  const load = useReportLoad<unknown>(LOW_STOCK_PATH)
  const [notice, notify] = useReportNotice()
  const all = rowsOf<LowStockRow>(load.data)
  const rows = all.filter((r) => matches(q, r.product_code, r.product_name))
  return (
    <ReportShell
      icon={AlertTriangle}
      title={t(kl('title'))}
      subtitle={t(kl('subtitle'))}
      notice={notice}
      onExport={() => exportReportTable('canh-bao-ton-thap', cols, rows, notify)}
      exportDisabled={rows.length === 0}
      onClear={() => setQ('')}
      filters={
        <div className="w-72">
          <SearchBox value={q} onChange={setQ} placeholder={t(kl('search'))} />
        </div>
      }
    >
      {all.length > 0 && !load.error && (
        <div
          role="status"
          className="mb-3 flex items-center gap-2 rounded-xl border border-warning/50 bg-warning/10 p-3 text-sm font-medium text-warning"
        >
          <AlertTriangle className="h-4 w-4" aria-hidden />
          {t(kl('banner'), { count: all.length })}
        </div>
      )}
      <ReportTable
        columns={cols}
        rows={rows}
        load={load}
        tableId="low-stock"
        rowKey={(r, i) => String(r.product_id ?? i)}
      />
    </ReportShell>
  )
}

export interface ExpiringLot {
  product_code?: string
  product_name?: string
  warehouse_name?: string
  lot_serial?: string
  quantity?: number
  unit?: string
  expires_at?: number
  days_left?: number
  [k: string]: unknown
}

const ke = (s: string) => `reports.expiringLots.${s}`

export function daysLeftText(d: unknown): string {
  const n = Math.trunc(num(d))
  return n < 0 ? tr(ke('overdue'), { days: Math.abs(n) }) : tr(ke('left'), { days: n })
}

/** Days ahead to warn: a whole number from 1 to 365, an empty value counting as 30. */
export function warnDays(v: number): number {
  if (!Number.isFinite(v) || v <= 0) return 30
  return Math.min(365, Math.max(1, Math.round(v)))
}

export function ExpiringLotsPage() {
  const { t } = useTranslation()
  const [days, setDays] = useState(30)
  const query = useMemo(() => ({ days: warnDays(days) }), [days])
  const cols = useMemo<ReportColumn<ExpiringLot>[]>(
    () => [
      {
        key: 'product_name',
        title: tr(ke('colProduct')),
        render: (_v, r) => [r.product_code, r.product_name].filter(Boolean).join(' · '),
      },
      { key: 'warehouse_name', title: tr(ke('colWarehouse')) },
      { key: 'lot_serial', title: tr(ke('colLot')) },
      {
        key: 'quantity',
        title: tr(ke('colQty')),
        align: 'right',
        render: (_v, r) => qtyUnit(r.quantity, r.unit),
        exportValue: (r) => num(r.quantity),
      },
      { key: 'expires_at', title: tr(ke('colExpiry')), format: 'date' },
      {
        key: 'days_left',
        title: tr(ke('colLeft')),
        align: 'right',
        render: (v) => (
          <span className={num(v) < 0 ? 'font-semibold text-destructive' : 'text-warning'}>{daysLeftText(v)}</span>
        ),
        exportValue: (r) => daysLeftText(r.days_left),
      },
    ],
    [],
  )
  return (
    <TableReport<ExpiringLot>
      icon={CalendarClock}
      title={t(ke('title'))}
      subtitle={t(ke('subtitle'))}
      path={EXPIRING_LOTS_PATH}
      query={query}
      columns={cols}
      exportStem="lo-sap-het-han"
      tableId="expiring-lots"
      onClear={() => setDays(30)}
      filters={
        <div className="flex items-end gap-2">
          <div className="w-36">
            <NumberField label={t(ke('warnBefore'))} decimals={0} min={0} max={365} value={days} onChange={setDays} />
          </div>
          <span className="pb-2 text-sm text-muted-foreground">{t(ke('days'))}</span>
        </div>
      }
    />
  )
}
