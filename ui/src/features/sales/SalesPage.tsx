import type { TFunction } from 'i18next'
import { useTranslation } from 'react-i18next'
import { ShoppingCart } from 'lucide-react'
import { NO_DEBT, useCustomerChoices, useEmployeeChoices } from '../../api/pickers'
import type { Column } from '../../components/DataTable'
import { PickFilter, partyOption } from '../../components/PickFilter'
import { useDocFrame } from '../../components/document/frame'
import {
  exportDocList,
  orderActionsColumn,
  OrderListPage,
  PaymentStatusBadge,
  useOrderListFilter,
} from '../../components/document/pageParts'
import { DocNumberCell, PartyNameCell } from '../../components/document/rowCells'
import { formatDate, formatMoney } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import type { Customer, Employee, SaleRow } from './model'
import { SaleFormDrawer } from './SaleFormDrawer'
import { SaleView } from './SaleView'

/** The loaded orders as a spreadsheet. */
function exportSaleList(rows: SaleRow[], t: TFunction) {
  return exportDocList(
    rows,
    'danh-sach-don-ban',
    [
      'colOrderNo',
      'colDate',
      'colCustomer',
      'colEmployee',
      'colWarehouse',
      'colTotalAmount',
      'colPaid',
      'colRemaining',
      'colStatus',
    ].map((k) => t(`sales.${k}`)),
    (r) => [
      r.order_no,
      formatDate(r.order_date),
      r.customer_name ?? '',
      r.employee_name ?? '',
      r.multi_warehouse ? t('sales.multiWarehouse') : (r.warehouse_name ?? ''),
      r.total,
      r.paid,
      r.remaining,
      t(`sales.status_${r.status}`, { defaultValue: r.status }),
    ],
  )
}

// The sale orders: the list with its filters, and the drawer of one order
// (its view, or the form of a new, edited or copied order). Under
// /lookup/sales the same list is read-only.

export function SalesPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const pagePath = entry?.path ?? '/sales'
  const lookup = pagePath.startsWith('/lookup/')
  const frame = useDocFrame<SaleRow>({ path: '/sales', pagePath })
  const { list } = frame
  const customers = useCustomerChoices<Customer>(NO_DEBT)
  const employees = useEmployeeChoices<Employee>()
  const { filter, applyFilter } = useOrderListFilter(list, {
    from: '',
    to: '',
    customer_id: '',
    employee_id: '',
    status: '',
  })

  const money = (v: unknown) => formatMoney(Number(v) || 0)
  const columns: Column<SaleRow>[] = [
    {
      key: 'order_no',
      title: t('sales.colOrderNo'),
      render: (_v, r) => <DocNumberCell docType="sale" id={r.id} no={r.order_no} onRenamed={list.refetch} />,
    },
    { key: 'order_date', title: t('sales.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'customer_name', title: t('sales.colCustomer'), render: (v) => <PartyNameCell name={v} /> },
    { key: 'employee_name', title: t('sales.colEmployee'), render: (v) => (v ? String(v) : '—') },
    {
      key: 'warehouse_name',
      title: t('sales.colWarehouse'),
      render: (v, r) => <PartyNameCell short name={r.multi_warehouse ? t('sales.multiWarehouse') : v} />,
    },
    { key: 'total', title: t('sales.colTotalAmount'), align: 'right', render: money },
    {
      key: 'paid',
      title: t('sales.colPaid'),
      align: 'right',
      render: (v) => <span className="text-success">{money(v)}</span>,
    },
    {
      key: 'remaining',
      title: t('sales.colRemaining'),
      align: 'right',
      render: (v) => <span className={Number(v) > 0 ? 'text-warning' : ''}>{money(v)}</span>,
    },
    { key: 'customer_code', title: t('sales.colCustomerCode'), defaultHidden: true },
    { key: 'subtotal', title: t('sales.colSubtotal'), align: 'right', defaultHidden: true, render: money },
    { key: 'discount_total', title: t('sales.colDiscount'), align: 'right', defaultHidden: true, render: money },
    { key: 'revenue', title: t('sales.colRevenue'), align: 'right', defaultHidden: true, render: money },
    { key: 'vat_total', title: t('sales.colVat'), align: 'right', defaultHidden: true, render: money },
    { key: 'deposit_applied', title: t('sales.colDeposit'), align: 'right', defaultHidden: true, render: money },
    { key: 'other_fees', title: t('sales.colOtherFees'), align: 'right', defaultHidden: true, render: money },
    { key: 'note', title: t('sales.colNote'), defaultHidden: true },
    { key: 'status', title: t('sales.colStatus'), render: (v) => <PaymentStatusBadge ns="sales" status={String(v)} /> },
    {
      key: 'warehouse_confirmed_at',
      title: t('sales.colIssue'),
      render: (v) =>
        v ? (
          <span className="text-success">
            {t('sales.issued')}
            <br />
            <span className="text-xs text-muted-foreground">{formatDate(Number(v))}</span>
          </span>
        ) : (
          '—'
        ),
    },
    { key: 'warehouse_confirmed_by_name', title: t('sales.colConfirmedBy'), defaultHidden: true },
    orderActionsColumn<SaleRow>('sales', frame, lookup),
  ]

  return (
    <OrderListPage
      ns="sales"
      icon={ShoppingCart}
      lookup={lookup}
      frame={frame}
      columns={columns}
      onExport={() => void exportSaleList(list.data, t)}
      filter={filter}
      applyFilter={applyFilter}
      statusLabel={t('sales.filterStatus')}
      choices={
        <>
          <PickFilter
            width="w-48"
            ariaLabel={t('sales.filterCustomer')}
            list={customers}
            all={t('sales.allCustomers')}
            optionOf={partyOption}
            searchable
            value={filter.customer_id}
            onChange={(v) => applyFilter({ customer_id: v })}
          />
          <PickFilter
            width="w-48"
            ariaLabel={t('sales.filterEmployee')}
            list={employees}
            all={t('sales.allEmployees')}
            optionOf={(e) => ({ label: e.full_name })}
            value={filter.employee_id}
            onChange={(v) => applyFilter({ employee_id: v })}
          />
        </>
      }
      View={SaleView}
      Form={SaleFormDrawer}
    />
  )
}
