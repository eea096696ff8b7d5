import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { UserMinus } from 'lucide-react'
import { SearchBox } from '../../components/SearchBox'
import { SelectField } from '../../components/SelectField'
import { formatDate, formatMoney, formatNumber } from '../../lib/format'
import { TableReport, type ReportColumn } from '../../components/report/frame'
import { INACTIVE_CUSTOMERS_PATH } from './api'
import { INACTIVE_PERIODS, narrowInactive, type InactiveRow } from './model'

export { INACTIVE_PERIODS, narrowInactive, type InactiveRow } from './model'

const K = 'reports.inactiveCustomers'

export function InactiveCustomersPage() {
  const { t } = useTranslation()
  const [days, setDays] = useState('30')
  const [search, setSearch] = useState('')
  const columns = useMemo<ReportColumn<InactiveRow>[]>(() => {
    const lastText = (v: unknown) => (typeof v === 'number' && v > 0 ? formatDate(v) : t(`${K}.never`))
    return [
      {
        key: 'customer_name',
        title: t(`${K}.colCustomer`),
        render: (_v, r) => (
          <span>
            <span className="block font-medium">{r.customer_name}</span>
            <span className="code-word block font-mono text-xs text-muted-foreground">{r.customer_code}</span>
          </span>
        ),
        exportValue: (r) => [r.customer_code, r.customer_name].filter(Boolean).join(' '),
      },
      { key: 'phone', title: t(`${K}.colPhone`), format: 'text' },
      { key: 'email', title: t(`${K}.colEmail`), format: 'text' },
      {
        key: 'last_order_date',
        title: t(`${K}.colLast`),
        render: lastText,
        exportValue: (r) => lastText(r.last_order_date),
      },
      {
        key: 'inactive_days',
        title: t(`${K}.colDays`),
        align: 'right',
        render: (v) => t(`${K}.daysValue`, { n: formatNumber(typeof v === 'number' ? v : 0, 0) }),
        format: 'int',
      },
      { key: 'total_orders', title: t(`${K}.colOrders`), align: 'right', format: 'int' },
      {
        key: 'total_revenue',
        title: t(`${K}.colRevenue`),
        align: 'right',
        render: (v) => formatMoney(typeof v === 'number' ? v : 0),
        format: 'money',
      },
    ]
  }, [t])
  return (
    <TableReport<InactiveRow>
      icon={UserMinus}
      title={t(`${K}.title`)}
      subtitle={t(`${K}.subtitle`)}
      path={INACTIVE_CUSTOMERS_PATH}
      query={{ days: Number(days) }}
      filters={
        <>
          <div className="w-44">
            <SelectField
              label={t(`${K}.period`)}
              searchable={false}
              options={INACTIVE_PERIODS.map((p) => ({ value: String(p.days), label: t(`${K}.${p.text}`) }))}
              value={days}
              onChange={setDays}
            />
          </div>
          <div className="w-72">
            <SearchBox value={search} onChange={setSearch} placeholder={t(`${K}.search`)} />
          </div>
        </>
      }
      onClear={() => {
        setDays('30')
        setSearch('')
      }}
      columns={columns}
      narrow={(rows) => narrowInactive(rows, search)}
      exportStem="khach-hang-khong-mua"
      tableId="inactive-customers"
      rowKey={(r, i) => r.customer_id ?? i}
    />
  )
}
