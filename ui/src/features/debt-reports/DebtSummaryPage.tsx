import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { FileBarChart } from 'lucide-react'
import { SelectField } from '../../components/SelectField'
import { formatMoney } from '../../lib/format'
import {
  DateRangeFilters,
  TableReport,
  defaultRange,
  rangeQuery,
  sumOf,
  type DayRange,
  type ReportColumn,
} from '../../components/report/frame'
import { balanceTone, closingTotalTone, partyOptions, periodCredit, type DebtRow, type Side } from './model'

export { closingTotalTone, periodCredit, type DebtRow } from './model'
import { debtSummaryPath, useParties } from './api'

export function debtColumns(side: Side, tx: (k: string) => string): ReportColumn<DebtRow>[] {
  const k = side === 'customer' ? 'reports.customerDebt' : 'reports.supplierDebt'
  const money = (v: unknown) => formatMoney(typeof v === 'number' ? v : 0)
  const balance = (v: unknown) => <span className={balanceTone(v)}>{money(v)}</span>
  const cols: ReportColumn<DebtRow>[] = [
    {
      key: `${side}_code`,
      title: tx(`${k}.colCode`),
      format: 'text',
      render: (v) => <span className="font-mono">{(v as string) || '—'}</span>,
    },
    { key: `${side}_name`, title: tx(`${k}.colName`), format: 'text' },
    { key: 'group_name', title: tx(`${k}.colGroup`), format: 'text' },
  ]
  if (side === 'customer') cols.push({ key: 'employee_name', title: tx(`${k}.colEmployee`), format: 'text' })
  cols.push(
    {
      key: 'opening_balance',
      title: tx(`${k}.colOpening`),
      align: 'right',
      render: balance,
      format: 'money',
      sum: true,
    },
    {
      key: side === 'customer' ? 'period_sales' : 'period_purchases',
      title: tx(`${k}.colDebit`),
      align: 'right',
      format: 'money',
      sum: true,
    },
    {
      key: 'period_credit',
      title: tx(`${k}.colCredit`),
      align: 'right',
      render: (_v, r) => money(periodCredit(r, side)),
      sortAccessor: (r) => periodCredit(r, side),
      exportValue: (r) => periodCredit(r, side),
      sum: true,
    },
    { key: 'period_netting', title: tx(`${k}.colNetting`), align: 'right', format: 'money', sum: true },
    {
      key: 'closing_balance',
      title: tx(`${k}.colClosing`),
      align: 'right',
      render: balance,
      format: 'money',
      sum: true,
    },
  )
  return cols
}

export function DebtSummaryPage({ side }: { side: Side }) {
  const { t } = useTranslation()
  const k = side === 'customer' ? 'reports.customerDebt' : 'reports.supplierDebt'
  const [range, setRange] = useState<DayRange>(() => defaultRange())
  const [party, setParty] = useState('')
  const parties = useParties(side)
  const columns = useMemo(() => debtColumns(side, t), [side, t])
  const options = [{ value: '', label: t(`${k}.allParties`) }, ...partyOptions(parties.rows, false)]
  return (
    <TableReport<DebtRow>
      icon={FileBarChart}
      title={t(`${k}.title`)}
      subtitle={t(`${k}.subtitle`)}
      path={debtSummaryPath(side)}
      query={{ ...rangeQuery(range), entity_id: party || undefined }}
      filters={
        <>
          <DateRangeFilters range={range} onChange={setRange} />
          <div className="w-64">
            <SelectField
              label={t(`${k}.party`)}
              options={options}
              value={party}
              onChange={setParty}
              loading={parties.loading}
              onSearchChange={parties.search}
            />
          </div>
        </>
      }
      onClear={() => {
        setRange(defaultRange())
        setParty('')
      }}
      columns={columns}
      tableId={`${side}-debt-report`}
      rowKey={(r, i) => String(r[`${side}_id`] ?? i)}
      totals={(rows) => {
        const closing = sumOf(rows, 'closing_balance')
        return [
          { label: t(`${k}.totOpening`), value: sumOf(rows, 'opening_balance') },
          { label: t(`${k}.totDebit`), value: sumOf(rows, side === 'customer' ? 'period_sales' : 'period_purchases') },
          { label: t(`${k}.totCredit`), value: sumOf(rows, (r) => periodCredit(r, side)) },
          { label: t(`${k}.totNetting`), value: sumOf(rows, 'period_netting') },
          { label: t(`${k}.totClosing`), value: closing, className: closingTotalTone(closing, side) },
        ]
      }}
      exportStem={side === 'customer' ? 'bao-cao-cong-no-khach' : 'bao-cao-cong-no-ncc'}
    />
  )
}

export function CustomerDebtPage() {
  return <DebtSummaryPage side="customer" />
}

export function SupplierDebtPage() {
  return <DebtSummaryPage side="supplier" />
}
