import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ListOrdered } from 'lucide-react'
import { PickFilter, partyOption } from '../../components/PickFilter'
import { formatMoney, formatNumber, formatQuantityInUnits } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  ReportDocLink,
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
import { Figure } from '../../components/report/Figure'
import { SALES_DETAIL_PATH, useCustomerPicker, useEmployeePicker } from './api'

export interface SaleLine {
  order_id?: string
  order_date?: number
  order_no?: string
  customer_name?: string
  employee_name?: string
  product_code?: string
  product_name?: string
  warehouse_name?: string
  lot_serial?: string
  quantity?: number
  unit?: string
  unit_price?: number
  discount_pct?: number
  discount_amount?: number
  vat_pct?: number
  vat_amount?: number
  line_total?: number
  cost_price?: number
  gross_profit?: number
  note?: string
  [k: string]: unknown
}

const k = (s: string) => `reports.salesDetail.${s}`
const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)
const known = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
/**
 * The cost of a line in money. `cost_price` is per base unit while the
 * quantity is in the line's unit (a carton of 24): the server's gross profit
 * already applies the unit's factor, so the cost is the revenue the profit
 * leaves, and revenue − cost = profit on every line and in the cards.
 */
export const lineCost = (r: SaleLine) =>
  known(r.cost_price) && known(r.gross_profit)
    ? n(r.line_total) - n(r.vat_amount) - r.gross_profit
    : n(r.cost_price) * n(r.quantity)

/**
 * The server leaves cost and profit out of the lines of a user from whom
 * costs are hidden: such a list has lines and none of them carries either.
 */
export const costsHidden = (rows: SaleLine[]) =>
  rows.length > 0 && rows.every((r) => !known(r.cost_price) && !known(r.gross_profit))

/**
 * The figures above the table: revenue without VAT, cost at cost price,
 * profit and the VAT-inclusive total; cost and profit are null where costs
 * are hidden, never a 0 that reads as sold at no cost.
 */
export function salesFigures(rows: SaleLine[]) {
  const hidden = costsHidden(rows)
  return {
    revenue: sumOf(rows, (r) => n(r.line_total) - n(r.vat_amount)),
    cost: hidden ? null : sumOf(rows, lineCost),
    profit: hidden ? null : sumOf(rows, 'gross_profit'),
    total: sumOf(rows, 'line_total'),
  }
}

const moneyOrDash = (v: number | null) => (v === null ? '—' : formatMoney(v))

/** The report's server query; an empty party is not sent. */
export function salesDetailQuery(
  range: { from: string; to: string },
  customer: string,
  employee: string,
): Record<string, unknown> {
  const q: Record<string, unknown> = { ...rangeQuery(range), limit: 1000 }
  if (customer) q.customer_id = customer
  if (employee) q.employee_id = employee
  return q
}

const pct2 = (v: unknown) => `${formatNumber(n(v), 2)}%`

// Seventeen columns do not fit a 1366-pixel window: the employee, the
// warehouse, the two percentages and the note start hidden (the column
// picker brings them back; the export keeps them), so the line's total, cost
// and profit stand whole beside the goods.
function columns(hidden: boolean): ReportColumn<SaleLine>[] {
  return [
    { key: 'order_date', title: tr(k('colDate')), format: 'date' },
    {
      key: 'order_no',
      title: tr(k('colOrderNo')),
      render: (_v, r) => <ReportDocLink docType="sale" id={r.order_id} no={r.order_no} />,
      exportValue: (r) => r.order_no ?? '',
    },
    { key: 'customer_name', title: tr(k('colCustomer')) },
    { key: 'employee_name', title: tr(k('colEmployee')), defaultHidden: true },
    {
      key: 'product_name',
      title: tr(k('colProduct')),
      render: (_v, r) => [r.product_code, r.product_name].filter(Boolean).join(' · ') || '—',
    },
    { key: 'warehouse_name', title: tr(k('colWarehouse')), defaultHidden: true },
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
      key: 'discount_pct',
      title: tr(k('colDiscountPct')),
      align: 'right',
      defaultHidden: true,
      render: (v) => pct2(v),
      exportValue: (r) => n(r.discount_pct),
    },
    { key: 'discount_amount', title: tr(k('colDiscount')), format: 'money' },
    {
      key: 'vat_pct',
      title: tr(k('colVatPct')),
      align: 'right',
      defaultHidden: true,
      render: (v) => pct2(v),
      exportValue: (r) => n(r.vat_pct),
    },
    { key: 'vat_amount', title: tr(k('colVat')), format: 'money' },
    { key: 'line_total', title: tr(k('colTotal')), format: 'money', sum: true },
    hidden
      ? { key: 'cost', title: tr(k('colCost')), align: 'right', render: () => '—', exportValue: () => '—' }
      : {
          key: 'cost',
          title: tr(k('colCost')),
          align: 'right',
          sum: true,
          sortAccessor: lineCost,
          render: (_v, r) => formatMoney(lineCost(r)),
          exportValue: lineCost,
        },
    hidden
      ? { key: 'gross_profit', title: tr(k('colProfit')), align: 'right', render: () => '—', exportValue: () => '—' }
      : { key: 'gross_profit', title: tr(k('colProfit')), format: 'money', sum: true },
    { key: 'note', title: tr(k('colNote')), defaultHidden: true },
  ]
}

export function SalesDetailPage() {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const [customer, setCustomer] = useState('')
  const [employee, setEmployee] = useState('')
  const customers = useCustomerPicker()
  const employees = useEmployeePicker()
  const query = useMemo(() => salesDetailQuery(range, customer, employee), [range, customer, employee])
  const load = useReportLoad<unknown>(SALES_DETAIL_PATH, query)
  const [notice, notify] = useReportNotice()
  const rows = useMemo(() => rowsOf<SaleLine>(load.data), [load.data])
  const hidden = costsHidden(rows)
  const cols = useMemo(() => columns(hidden), [hidden])
  const f = useMemo(() => salesFigures(rows), [rows])

  return (
    <DatedReportShell
      range={range}
      onRange={setRange}
      icon={ListOrdered}
      title={t(k('title'))}
      subtitle={t(k('subtitle'))}
      notice={notice}
      onExport={() => exportReportTable('chi-tiet-ban-hang', cols, rows, notify)}
      exportDisabled={rows.length === 0}
      onClear={() => {
        setCustomer('')
        setEmployee('')
      }}
      filters={
        <>
          <PickFilter
            width="w-56"
            label={t(k('customer'))}
            list={customers}
            all={t(k('allCustomers'))}
            optionOf={partyOption}
            searchable
            value={customer}
            onChange={setCustomer}
          />
          <PickFilter
            width="w-56"
            label={t(k('employee'))}
            list={employees}
            all={t(k('allEmployees'))}
            optionOf={(e) => ({ label: e.full_name })}
            value={employee}
            onChange={setEmployee}
          />
        </>
      }
    >
      {load.started && !load.error && (
        <div className="mb-3 grid gap-3 sm:grid-cols-4" aria-label={t('reports.frame.totals')} role="group">
          <Figure label={t(k('revenue'))} value={formatMoney(f.revenue)} />
          <Figure label={t(k('cost'))} value={moneyOrDash(f.cost)} />
          <Figure
            label={t(k('profit'))}
            value={moneyOrDash(f.profit)}
            className={f.profit === null ? '' : f.profit >= 0 ? 'text-success' : 'text-destructive'}
          />
          <Figure label={t(k('totalWithVat'))} value={formatMoney(f.total)} />
        </div>
      )}
      <ReportTable columns={cols} rows={rows} load={load} tableId="sales-detail" />
    </DatedReportShell>
  )
}
