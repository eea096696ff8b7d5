import { Badge } from '../../components/Display'
import type { Column } from '../../components/DataTable'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { formatDate, formatMoney } from '../../lib/format'
import type { QuotationRow } from './model'

// The list of quotations. A converted quotation can no longer be edited or
// deleted: its row offers only view and copy.

type Tx = (k: string) => string

const statusBadge = (s: string, t: Tx) =>
  s === 'converted' ? (
    <Badge variant="success">{t('quotations.statusConverted')}</Badge>
  ) : s === 'expired' ? (
    <Badge variant="warning">{t('quotations.statusExpired')}</Badge>
  ) : (
    <Badge>{t('quotations.badgeOpen')}</Badge>
  )

export interface QuotationRowActions {
  open: (mode: 'view' | 'edit' | 'duplicate', r: QuotationRow) => void
  remove: (r: QuotationRow) => void
  renamed: () => void
}

export function quotationColumns(t: Tx, act: QuotationRowActions): Column<QuotationRow>[] {
  const money = (v: unknown) => formatMoney(Number(v) || 0)
  return [
    {
      key: 'quote_no',
      title: t('quotations.colNo'),
      render: (_v, r) => <DocNumberCell docType="quotation" id={r.id} no={r.quote_no} onRenamed={act.renamed} />,
    },
    { key: 'quote_date', title: t('quotations.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'customer_name', title: t('quotations.colCustomer') },
    { key: 'total', title: t('quotations.colTotal'), align: 'right', render: money },
    { key: 'valid_until', title: t('quotations.colValidUntil'), render: (v) => formatDate(Number(v)) || '—' },
    { key: 'subtotal', title: t('quotations.colSubtotal'), align: 'right', defaultHidden: true, render: money },
    { key: 'discount_total', title: t('quotations.colDiscount'), align: 'right', defaultHidden: true, render: money },
    { key: 'vat_total', title: t('quotations.colVat'), align: 'right', defaultHidden: true, render: money },
    { key: 'employee_name', title: t('quotations.colEmployee'), defaultHidden: true },
    { key: 'warehouse_name', title: t('quotations.colWarehouse'), defaultHidden: true },
    { key: 'converted_sale_no', title: t('quotations.colConverted'), defaultHidden: true },
    { key: 'note', title: t('quotations.colNote'), defaultHidden: true },
    { key: 'status', title: t('quotations.colStatus'), render: (v) => statusBadge(String(v), t) },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.quote_no}
          onView={() => act.open('view', r)}
          onEdit={r.status === 'converted' ? undefined : () => act.open('edit', r)}
          onDuplicate={() => act.open('duplicate', r)}
          onDelete={r.status === 'converted' ? undefined : () => act.remove(r)}
        />
      ),
    },
  ]
}
