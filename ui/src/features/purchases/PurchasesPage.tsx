import { useTranslation } from 'react-i18next'
import { ShoppingBag } from 'lucide-react'
import { NO_DEBT, useSupplierChoices } from '../../api/pickers'
import type { Column } from '../../components/DataTable'
import { PickFilter, partyOption } from '../../components/PickFilter'
import { formatDate, formatMoney } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import { DocNumberCell, PartyNameCell } from '../../components/document/rowCells'
import { useDocFrame } from '../../components/document/frame'
import {
  exportDocList,
  orderActionsColumn,
  OrderListPage,
  PaymentStatusBadge,
  useOrderListFilter,
} from '../../components/document/pageParts'
import { PurchaseFormDrawer } from './PurchaseForm'
import { PurchaseView } from './PurchaseView'
import type { PurchaseRow, Supplier } from './model'

// The purchase order page, and the read-only lookup of purchase orders at
// /lookup/purchases: the list with its filters, the order's view and its form.

export function PurchasesPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const pagePath = entry?.path ?? '/purchases'
  const lookup = pagePath.startsWith('/lookup/')
  const frame = useDocFrame<PurchaseRow>({ path: '/purchases', pagePath })
  const { list } = frame
  const suppliers = useSupplierChoices<Supplier>(NO_DEBT)
  const { filter, applyFilter } = useOrderListFilter(list, { from: '', to: '', supplier_id: '', status: '' })
  const money = (v: unknown) => formatMoney(Number(v) || 0)
  const columns: Column<PurchaseRow>[] = [
    {
      key: 'order_no',
      title: t('purchases.colOrderNo'),
      render: (_v, r) => <DocNumberCell docType="purchase" id={r.id} no={r.order_no} onRenamed={list.refetch} />,
    },
    { key: 'order_date', title: t('purchases.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'supplier_name', title: t('purchases.supplier'), render: (v) => <PartyNameCell name={v} /> },
    {
      key: 'warehouse_name',
      title: t('purchases.colWarehouse'),
      render: (v, r) => <PartyNameCell short name={r.multi_warehouse ? t('purchases.multiWarehouse') : v} />,
    },
    { key: 'supplier_invoice_no', title: t('purchases.colInvoiceNo'), render: (v) => (v ? String(v) : '—') },
    {
      key: 'supplier_invoice_date',
      title: t('purchases.colInvoiceDate'),
      render: (v) => (v ? formatDate(Number(v)) : '—'),
    },
    { key: 'total', title: t('purchases.colTotalAmount'), align: 'right', render: money },
    { key: 'paid', title: t('purchases.colPaid'), align: 'right', render: money },
    {
      key: 'remaining',
      title: t('purchases.colRemaining'),
      align: 'right',
      render: (v) => <span className={Number(v) > 0 ? 'text-warning' : ''}>{money(v)}</span>,
    },
    { key: 'subtotal', title: t('purchases.colSubtotal'), align: 'right', defaultHidden: true, render: money },
    { key: 'vat_total', title: t('purchases.colVat'), align: 'right', defaultHidden: true, render: money },
    { key: 'note', title: t('purchases.note'), defaultHidden: true },
    {
      key: 'status',
      title: t('purchases.colStatus'),
      render: (v) => <PaymentStatusBadge ns="purchases" status={String(v)} />,
    },
    orderActionsColumn<PurchaseRow>('purchases', frame, lookup),
  ]
  const exportRows = () =>
    exportDocList(
      list.data,
      'danh-sach-don-mua',
      [
        'colOrderNo',
        'colDate',
        'supplier',
        'colWarehouse',
        'colInvoiceNo',
        'colInvoiceDate',
        'colTotalAmount',
        'colPaid',
        'colRemaining',
        'colStatus',
      ].map((k) => t(`purchases.${k}`)),
      (r) => [
        r.order_no,
        formatDate(r.order_date),
        r.supplier_name ?? '',
        r.multi_warehouse ? t('purchases.multiWarehouse') : (r.warehouse_name ?? ''),
        r.supplier_invoice_no ?? '',
        r.supplier_invoice_date ? formatDate(r.supplier_invoice_date) : '',
        r.total,
        r.paid,
        r.remaining,
        t(`purchases.status_${r.status}`, { defaultValue: r.status }),
      ],
    )
  return (
    <OrderListPage
      ns="purchases"
      icon={ShoppingBag}
      lookup={lookup}
      frame={frame}
      columns={columns}
      onExport={() => void exportRows()}
      filter={filter}
      applyFilter={applyFilter}
      statusLabel={t('purchases.colStatus')}
      choices={
        <PickFilter
          width="w-48"
          ariaLabel={t('purchases.supplier')}
          list={suppliers}
          all={t('purchases.allSuppliers')}
          optionOf={partyOption}
          searchable
          value={filter.supplier_id}
          onChange={(v) => applyFilter({ supplier_id: v })}
        />
      }
      View={PurchaseView}
      Form={PurchaseFormDrawer}
    />
  )
}
