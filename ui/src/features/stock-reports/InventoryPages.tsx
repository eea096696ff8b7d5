import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router'
import { Banknote, Boxes, Building2 } from 'lucide-react'
import { Input } from '../../components/Input'
import { SelectField } from '../../components/SelectField'
import { formatDateTime, formatMoney, formatQuantity, formatQuantityInUnits } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  DateRangeFilters,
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
  type DayRange,
  type ReportColumn,
  DatedReportShell,
} from '../../components/report/frame'
import { matches, movementKindLabel, num, sharedUnit, stockDetailHref } from './common'
import { INVENTORY_DETAIL_PATH, INVENTORY_PATH, INVENTORY_VALUE_PATH, useWarehouseOptions } from './api'

export interface StockRow {
  product_id?: string
  product_code?: string
  product_name?: string
  unit?: string
  warehouse_id?: string
  warehouse_name?: string
  opening_qty?: number
  in_qty?: number
  out_qty?: number
  closing_qty?: number
  avg_cost?: number
  closing_value?: number
  [k: string]: unknown
}

const ki = (s: string) => `reports.inventory.${s}`

function WarehouseFilter({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  const { t } = useTranslation()
  const warehouses = useWarehouseOptions()
  return (
    <div className="w-52">
      <SelectField
        label={t('reports.stock.warehouse')}
        value={value}
        onChange={onChange}
        options={warehouses.options}
        {...warehouses.select}
      />
    </div>
  )
}

/** The day range and warehouse both stock balance reports filter by, with their clearing. */
function useRangeAndWarehouse() {
  const [range, setRange] = useState(defaultRange)
  const [warehouse, setWarehouse] = useState('')
  const query = useMemo(() => ({ ...rangeQuery(range), warehouse_id: warehouse }), [range, warehouse])
  const onClear = () => {
    setRange(defaultRange())
    setWarehouse('')
  }
  const filters = (
    <>
      <DateRangeFilters range={range} onChange={setRange} />
      <WarehouseFilter value={warehouse} onChange={setWarehouse} />
    </>
  )
  return { query, onClear, filters }
}

export function InventoryPage() {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const { query, onClear, filters } = useRangeAndWarehouse()
  const cols = useMemo<ReportColumn<StockRow>[]>(
    () => [
      { key: 'product_code', title: tr(ki('colCode')) },
      { key: 'product_name', title: tr(ki('colName')) },
      { key: 'unit', title: tr(ki('colUnit')) },
      { key: 'warehouse_name', title: tr(ki('colWarehouse')) },
      { key: 'opening_qty', title: tr(ki('colOpening')), format: 'qty', sum: true },
      { key: 'in_qty', title: tr(ki('colIn')), format: 'qty', sum: true },
      { key: 'out_qty', title: tr(ki('colOut')), format: 'qty', sum: true },
      { key: 'closing_qty', title: tr(ki('colClosing')), format: 'qty', sum: true },
      { key: 'avg_cost', title: tr(ki('colAvgCost')), format: 'money' },
      { key: 'closing_value', title: tr(ki('colValue')), format: 'money', sum: true },
    ],
    [],
  )
  return (
    <TableReport<StockRow>
      icon={Boxes}
      title={t(ki('title'))}
      subtitle={t(ki('subtitle'))}
      path={INVENTORY_PATH}
      query={query}
      columns={cols}
      exportStem="bao-cao-ton-kho"
      tableId="inventory"
      rowKey={(r, i) => `${r.product_id ?? i}-${r.warehouse_id ?? ''}`}
      onRowClick={(r) => navigate(stockDetailHref(r.product_id, r.warehouse_id, r.product_code))}
      onClear={onClear}
      filters={filters}
      totals={(rows) => [
        ...(sharedUnit(rows) === null
          ? []
          : [
              { label: t(ki('totalOpening')), value: sumOf(rows, 'opening_qty'), format: formatQuantity },
              { label: t(ki('totalIn')), value: sumOf(rows, 'in_qty'), format: formatQuantity },
              { label: t(ki('totalOut')), value: sumOf(rows, 'out_qty'), format: formatQuantity },
              { label: t(ki('totalClosing')), value: sumOf(rows, 'closing_qty'), format: formatQuantity },
            ]),
        { label: t(ki('totalValue')), value: sumOf(rows, 'closing_value') },
      ]}
    />
  )
}

export interface MovementRow {
  id?: string
  doc_date?: number
  created_at?: number
  reference_type?: string
  reference_no?: string
  product_code?: string
  product_name?: string
  warehouse_name?: string
  lot_serial?: string
  expires_at?: number
  movement_type?: 'in' | 'out' | string
  quantity?: number
  unit?: string
  unit_cost?: number
  total_value?: number
  [k: string]: unknown
}

const kd = (s: string) => `reports.inventoryDetail.${s}`

/** What a deep link into the stock detail asks for. */
export function readDetailLink(search: string): { productId: string; warehouseId: string; all: boolean; q: string } {
  const p = new URLSearchParams(search)
  return {
    productId: p.get('product_id') ?? '',
    warehouseId: p.get('warehouse_id') ?? '',
    all: p.get('all') === '1',
    q: p.get('q') ?? '',
  }
}

/** In and out totals of the narrowed rows and the net value in less out. */
export function movementTotals(rows: MovementRow[]) {
  const ins = rows.filter((r) => r.movement_type === 'in')
  const outs = rows.filter((r) => r.movement_type === 'out')
  return {
    inQty: sumOf(ins, 'quantity'),
    outQty: sumOf(outs, 'quantity'),
    net: sumOf(ins, 'total_value') - sumOf(outs, 'total_value'),
  }
}

const signedValue = (r: MovementRow) => (r.movement_type === 'out' ? -num(r.total_value) : num(r.total_value))

export function InventoryDetailPage() {
  const { t } = useTranslation()
  const location = useLocation()
  const [range, setRange] = useState<DayRange>(defaultRange)
  const [link, setLink] = useState({ productId: '', warehouseId: '' })
  const [text, setText] = useState('')
  const [applied, setApplied] = useState('')
  const [notice, notify] = useReportNotice()

  useEffect(() => {
    if (location.pathname !== '/reports/inventory-detail' || !location.search) return
    const d = readDetailLink(location.search)
    setLink({ productId: d.productId, warehouseId: d.warehouseId })
    if (d.all) setRange((r) => ({ ...r, from: '2000-01-01' }))
    setText(d.q)
    setApplied(d.q)
  }, [location.pathname, location.search])

  const query = useMemo(
    () => ({ ...rangeQuery(range), limit: 2000, product_id: link.productId, warehouse_id: link.warehouseId }),
    [range, link],
  )
  const load = useReportLoad<unknown>(INVENTORY_DETAIL_PATH, query)
  const all = rowsOf<MovementRow>(load.data)
  const rows = applied ? all.filter((r) => matches(applied, r.product_code, r.product_name)) : all
  const totals = movementTotals(rows)

  const cols: ReportColumn<MovementRow>[] = [
    {
      key: 'doc_date',
      title: t(kd('colDate')),
      format: 'datetime',
      sortAccessor: (r) => r.doc_date ?? r.created_at,
      render: (_v, r) => formatDateTime(num(r.doc_date ?? r.created_at)) || '—',
      exportValue: (r) => formatDateTime(num(r.doc_date ?? r.created_at)),
    },
    {
      key: 'reference_type',
      title: t(kd('colKind')),
      render: (v, r) => movementKindLabel(v, r.movement_type),
      exportValue: (r) => movementKindLabel(r.reference_type, r.movement_type),
    },
    { key: 'reference_no', title: t(kd('colRef')) },
    {
      key: 'product_name',
      title: t(kd('colProduct')),
      render: (_v, r) => [r.product_code, r.product_name].filter(Boolean).join(' · ') || '—',
    },
    { key: 'warehouse_name', title: t(kd('colWarehouse')) },
    { key: 'lot_serial', title: t(kd('colLot')) },
    { key: 'expires_at', title: t(kd('colExpiry')), format: 'date' },
    {
      key: 'movement_type',
      title: t(kd('colDirection')),
      render: (v) =>
        v === 'in' ? (
          <span className="font-semibold text-success">{t(kd('in'))}</span>
        ) : (
          <span className="font-semibold text-warning">{t(kd('out'))}</span>
        ),
      exportValue: (r) => (r.movement_type === 'in' ? tr(kd('in')) : tr(kd('out'))),
    },
    {
      key: 'quantity',
      title: t(kd('colQty')),
      align: 'right',
      render: (_v, r) => formatQuantityInUnits(num(r.quantity), 1, r.unit ?? '', r.unit ?? ''),
      exportValue: (r) => num(r.quantity),
    },
    { key: 'unit_cost', title: t(kd('colUnitCost')), format: 'money' },
    {
      key: 'total_value',
      title: t(kd('colValue')),
      align: 'right',
      sum: true,
      sortAccessor: signedValue,
      render: (_v, r) => `${r.movement_type === 'out' ? '-' : '+'}${formatMoney(num(r.total_value))}`,
      exportValue: signedValue,
    },
  ]

  return (
    <DatedReportShell
      range={range}
      onRange={setRange}
      icon={Building2}
      title={t(kd('title'))}
      subtitle={t(kd('subtitle'))}
      notice={notice}
      onExport={() => exportReportTable('chi-tiet-nhap-xuat', cols, rows, notify)}
      exportDisabled={rows.length === 0}
      onClear={() => {
        setText('')
        setApplied('')
      }}
      filters={
        <>
          <div className="w-56">
            <Input
              label={t(kd('productText'))}
              value={text}
              onChange={(e) => {
                setText(e.target.value)
                setApplied(e.target.value)
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') load.reload()
              }}
            />
          </div>
        </>
      }
    >
      <ReportTable
        columns={cols}
        rows={rows}
        load={load}
        tableId="inventory-detail"
        rowKey={(r, i) => String(r.id ?? i)}
      />
      {load.started && !load.error && (
        <ReportTotals
          items={[
            ...(sharedUnit(rows) === null
              ? []
              : [
                  {
                    label: t(kd('totalIn')),
                    value: totals.inQty,
                    format: (v: number) => `${formatQuantity(v)}${tr(kd('lines'))}`,
                  },
                  {
                    label: t(kd('totalOut')),
                    value: totals.outQty,
                    format: (v: number) => `${formatQuantity(v)}${tr(kd('lines'))}`,
                  },
                ]),
            {
              label: t(kd('net')),
              value: totals.net,
              className: totals.net >= 0 ? 'text-success' : 'text-destructive',
            },
          ]}
        />
      )}
    </DatedReportShell>
  )
}

export interface ValueRow {
  product_id?: string
  warehouse_id?: string
  product_code?: string
  product_name?: string
  unit?: string
  warehouse_name?: string
  opening_value?: number
  in_value?: number
  out_value?: number
  closing_value?: number
  [k: string]: unknown
}

const kv = (s: string) => `reports.inventoryValue.${s}`

export function InventoryValuePage() {
  const { t } = useTranslation()
  const { query, onClear, filters } = useRangeAndWarehouse()
  const cols = useMemo<ReportColumn<ValueRow>[]>(
    () => [
      { key: 'product_code', title: tr(kv('colCode')) },
      { key: 'product_name', title: tr(kv('colName')) },
      { key: 'unit', title: tr(kv('colUnit')) },
      { key: 'warehouse_name', title: tr(kv('colWarehouse')) },
      { key: 'opening_value', title: tr(kv('colOpening')), format: 'money', sum: true },
      { key: 'in_value', title: tr(kv('colIn')), format: 'money', sum: true },
      { key: 'out_value', title: tr(kv('colOut')), format: 'money', sum: true },
      { key: 'closing_value', title: tr(kv('colClosing')), format: 'money', sum: true },
    ],
    [],
  )
  return (
    <TableReport<ValueRow>
      icon={Banknote}
      title={t(kv('title'))}
      subtitle={t(kv('subtitle'))}
      path={INVENTORY_VALUE_PATH}
      query={query}
      columns={cols}
      exportStem="gia-tri-ton-kho"
      tableId="inventory-value"
      rowKey={(r, i) => `${r.product_id ?? i}-${r.warehouse_id ?? ''}`}
      onClear={onClear}
      filters={filters}
      totals={(rows) => [
        { label: t(kv('totalOpening')), value: sumOf(rows, 'opening_value') },
        { label: t(kv('totalIn')), value: sumOf(rows, 'in_value') },
        { label: t(kv('totalOut')), value: sumOf(rows, 'out_value') },
        { label: t(kv('totalClosing')), value: sumOf(rows, 'closing_value') },
      ]}
    />
  )
}
