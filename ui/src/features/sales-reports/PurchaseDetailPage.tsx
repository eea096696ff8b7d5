import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ListOrdered } from 'lucide-react'
import { PickFilter, partyOption } from '../../components/PickFilter'
import { formatNumber, formatQuantity, formatQuantityInUnits } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  DateRangeFilters,
  TableReport,
  defaultRange,
  rangeQuery,
  sumOf,
  type ReportColumn,
} from '../../components/report/frame'
import { PURCHASE_DETAIL_PATH, useSupplierPicker } from './api'

export interface PurchaseLine {
  order_date?: number
  order_no?: string
  supplier_name?: string
  product_name?: string
  warehouse_name?: string
  lot_serial?: string
  quantity?: number
  unit?: string
  unit_price?: number
  vat_pct?: number
  vat_amount?: number
  line_total?: number
  note?: string
  [k: string]: unknown
}

const k = (s: string) => `reports.purchaseDetail.${s}`
const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

function columns(): ReportColumn<PurchaseLine>[] {
  return [
    { key: 'order_date', title: tr(k('colDate')), format: 'date' },
    { key: 'order_no', title: tr(k('colNo')) },
    { key: 'supplier_name', title: tr(k('colSupplier')) },
    { key: 'product_name', title: tr(k('colProduct')) },
    { key: 'warehouse_name', title: tr(k('colWarehouse')) },
    { key: 'lot_serial', title: tr(k('colLot')) },
    {
      key: 'quantity',
      title: tr(k('colQty')),
      align: 'right',
      sum: true,
      render: (_v, r) => formatQuantityInUnits(n(r.quantity), 1, r.unit ?? '', r.unit ?? ''),
      exportValue: (r) => n(r.quantity),
    },
    { key: 'unit_price', title: tr(k('colPrice')), format: 'money' },
    {
      key: 'vat_pct',
      title: tr(k('colVatPct')),
      align: 'right',
      render: (v) => `${formatNumber(n(v), 2)}%`,
      exportValue: (r) => n(r.vat_pct),
    },
    { key: 'vat_amount', title: tr(k('colVat')), format: 'money', sum: true },
    { key: 'line_total', title: tr(k('colTotal')), format: 'money', sum: true },
    { key: 'note', title: tr(k('colNote')) },
  ]
}

export function PurchaseDetailPage() {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const [supplier, setSupplier] = useState('')
  const suppliers = useSupplierPicker()
  const query = useMemo(() => ({ ...rangeQuery(range), supplier_id: supplier, limit: 1000 }), [range, supplier])
  const cols = useMemo(columns, [])
  return (
    <TableReport<PurchaseLine>
      icon={ListOrdered}
      title={t(k('title'))}
      subtitle={t(k('subtitle'))}
      path={PURCHASE_DETAIL_PATH}
      query={query}
      columns={cols}
      exportStem="chi-tiet-mua-hang"
      tableId="purchase-detail"
      onClear={() => {
        setRange(defaultRange())
        setSupplier('')
      }}
      filters={
        <>
          <DateRangeFilters range={range} onChange={setRange} />
          <PickFilter
            width="w-56"
            label={t(k('supplier'))}
            list={suppliers}
            all={t(k('allSuppliers'))}
            optionOf={partyOption}
            searchable
            value={supplier}
            onChange={setSupplier}
          />
        </>
      }
      totals={(rows) => [
        { label: t(k('rowCount')), value: rows.length, format: (v) => formatNumber(v, 0) },
        { label: t(k('totalQty')), value: sumOf(rows, 'quantity'), format: formatQuantity },
        { label: t(k('totalAmount')), value: sumOf(rows, 'line_total') },
      ]}
    />
  )
}
