import { Badge } from '../../components/Display'
import type { Column } from '../../components/DataTable'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { formatDate, formatMoney } from '../../lib/format'
import { SIDE, pageKey, rowDate, rowNo, rowType, typeText, type VoucherKind, type VoucherRow } from './model'

// The list of receipts or payments: its columns and the same rows written to
// a workbook. The payment list adds the expense code after the account.

const L = 'operations.voucherLines'
type Tx = (k: string, v?: Record<string, unknown>) => string

export interface VoucherRowActions {
  open: (mode: 'view' | 'edit' | 'duplicate', r: VoucherRow) => void
  remove: (r: VoucherRow) => void
  renamed: () => void
}

export function voucherColumns(kind: VoucherKind, t: Tx, act: VoucherRowActions): Column<VoucherRow>[] {
  const side = SIDE[kind]
  const P = pageKey(kind)
  return [
    {
      key: side.no,
      title: t(`${P}.colNo`),
      render: (_v, r) => (
        <span className="inline-flex items-center gap-2">
          <DocNumberCell docType={side.docType} id={r.id} no={rowNo(kind, r)} onRenamed={act.renamed} />
          {(r.line_count ?? 1) > 1 && <Badge variant="outline">{t(`${L}.lineCount`, { count: r.line_count })}</Badge>}
        </span>
      ),
    },
    { key: side.date, title: t(`${L}.colDate`), render: (v) => formatDate(Number(v)) },
    { key: side.type, title: t(`${P}.colType`), render: (v) => typeText(kind, String(v ?? ''), t) },
    { key: 'entity_name', title: t(`${L}.colParty`), sortable: false, render: (v) => (v ? String(v) : '—') },
    { key: 'account_name', title: t(`${L}.colAccount`), sortable: false, render: (v) => (v ? String(v) : '') },
    ...(kind === 'payment'
      ? [
          {
            key: 'expense_code_name',
            title: t('operations.payments.colCode'),
            sortable: false,
            render: (v: unknown) => (v ? String(v) : '—'),
          } as Column<VoucherRow>,
        ]
      : []),
    {
      key: 'amount',
      title: t(`${L}.colAmount`),
      align: 'right',
      render: (v) => (
        <span className={`font-semibold ${kind === 'receipt' ? 'text-success' : 'text-destructive'}`}>
          {formatMoney(Number(v) || 0)}
        </span>
      ),
    },
    { key: 'description', title: t(`${L}.colDescription`), sortable: false, render: (v) => (v ? String(v) : '') },
    {
      key: 'payee',
      title: t(`${L}.colPayee`),
      sortable: false,
      defaultHidden: true,
      render: (v) => (v ? String(v) : ''),
    },
    {
      key: `${side.orderField.replace('_id', '_no')}`,
      title: t(`${P}.colOrder`),
      sortable: false,
      defaultHidden: true,
      render: (v) => (v ? String(v) : ''),
    },
    {
      key: 'actions',
      title: '',
      render: (_v, r) => (
        <DocRowActions
          name={rowNo(kind, r)}
          onView={() => act.open('view', r)}
          onEdit={() => act.open('edit', r)}
          onDuplicate={() => act.open('duplicate', r)}
          onDelete={() => act.remove(r)}
        />
      ),
    },
  ]
}

/** The workbook's headers: the list's visible columns without the hidden ones. */
export function exportHeaders(kind: VoucherKind, t: Tx): string[] {
  const P = pageKey(kind)
  const heads = [t(`${P}.colNo`), t(`${L}.colDate`), t(`${P}.colType`), t(`${L}.colParty`), t(`${L}.colAccount`)]
  if (kind === 'payment') heads.push(t('operations.payments.colCode'))
  heads.push(t(`${L}.colAmount`), t(`${L}.colDescription`))
  return heads
}

export function exportCells(kind: VoucherKind, r: VoucherRow, t: Tx): (string | number)[] {
  return [
    rowNo(kind, r),
    formatDate(rowDate(kind, r)),
    typeText(kind, rowType(kind, r), t),
    r.entity_name ?? '',
    r.account_name ?? '',
    ...(kind === 'payment' ? [r.expense_code_name ?? ''] : []),
    Number(r.amount) || 0,
    r.description ?? '',
  ]
}
