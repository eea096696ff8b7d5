import type { Column } from '../../components/DataTable'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { formatDate, formatMoney } from '../../lib/format'
import { DepositStatus } from './DepositDetail'
import type { DepositRow } from './model'

// The list of deposit contracts: a contract is never edited, only viewed,
// copied or deleted; a price hold that has run out shows struck through.

const K = 'operations.deposits'
type Tx = (k: string) => string

export interface DepositRowActions {
  open: (mode: 'view' | 'duplicate', r: DepositRow) => void
  remove: (r: DepositRow) => void
  renamed: () => void
}

export function depositColumns(t: Tx, act: DepositRowActions): Column<DepositRow>[] {
  const now = Date.now() / 1000
  return [
    {
      key: 'deposit_no',
      title: t(`${K}.colNo`),
      render: (_v, r) => <DocNumberCell docType="deposit" id={r.id} no={r.deposit_no} onRenamed={act.renamed} />,
    },
    { key: 'deposit_date', title: t(`${K}.colDate`), render: (v) => formatDate(Number(v)) },
    {
      key: 'direction',
      title: t(`${K}.colKind`),
      render: (v) => (v === 'paid' ? t(`${K}.paid`) : v === 'received' ? t(`${K}.received`) : String(v ?? '')),
    },
    { key: 'entity_name', title: t(`${K}.colParty`), render: (v) => (v ? String(v) : '—') },
    { key: 'total_value', title: t(`${K}.colValue`), align: 'right', render: (v) => formatMoney(Number(v) || 0) },
    { key: 'paid_amount', title: t(`${K}.colPaid`), align: 'right', render: (v) => formatMoney(Number(v) || 0) },
    { key: 'used_amount', title: t(`${K}.colUsed`), align: 'right', render: (v) => formatMoney(Number(v) || 0) },
    {
      key: 'remaining',
      title: t(`${K}.colRemaining`),
      align: 'right',
      render: (v) => <span className="font-semibold">{formatMoney(Number(v) || 0)}</span>,
    },
    {
      key: 'price_hold_until',
      title: t(`${K}.colHold`),
      render: (v) =>
        typeof v === 'number' && v > 0 ? (
          <span className={v < now ? 'line-through text-muted-foreground' : ''}>{formatDate(v)}</span>
        ) : (
          ''
        ),
    },
    { key: 'status', title: t(`${K}.colStatus`), render: (v) => <DepositStatus status={String(v ?? '')} /> },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.deposit_no}
          onView={() => act.open('view', r)}
          onDuplicate={() => act.open('duplicate', r)}
          onDelete={() => act.remove(r)}
        />
      ),
    },
  ]
}
