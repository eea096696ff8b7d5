import { useTranslation } from 'react-i18next'
import { RotateCcw, Undo2 } from 'lucide-react'
import { AddButton } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DocumentPage } from '../../components/document/DocumentPage'
import { formatDate, formatMoney } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { useDocFrame } from '../../components/document/frame'
import { ReturnFormDrawer } from './ReturnForm'
import { KINDS, type ReturnKind, type StoredReturn } from './model'

// One page for both kinds of return: goods a customer brings back and goods
// sent back to a supplier. The kind descriptor says what differs.

const ICONS: Record<ReturnKind, typeof Undo2> = { sale: Undo2, purchase: RotateCcw }

export function ReturnsPage({ entry, kind }: { entry?: PageEntry; kind: ReturnKind }) {
  const { t } = useTranslation()
  const k = KINDS[kind]
  const frame = useDocFrame<StoredReturn>({ path: k.path, pagePath: entry?.path ?? k.pagePath })
  const { list, drawer, open, remove } = frame
  const ask = (r: StoredReturn) =>
    remove(r.id, { title: t(`returns.${kind}.deleteTitle`), message: t('returns.deleteConfirm', { no: r.return_no }) })
  const columns: Column<StoredReturn>[] = [
    {
      key: 'return_no',
      title: t('returns.colNo'),
      render: (_v, r) => <DocNumberCell docType={k.docType} id={r.id} no={r.return_no} onRenamed={list.refetch} />,
    },
    { key: 'return_date', title: t('returns.colDate'), render: (v) => formatDate(Number(v)) },
    { key: k.orderNoKey, title: t(`returns.${kind}.colOrder`), sortable: false, render: (v) => (v ? String(v) : '—') },
    { key: k.partyNameKey, title: t(`returns.${kind}.party`) },
    { key: 'warehouse_name', title: t(`returns.${kind}.colWarehouse`), sortable: false },
    { key: 'total', title: t('returns.colTotal'), align: 'right', render: (v) => formatMoney(Number(v)) },
    {
      key: 'note',
      title: t('returns.colNote'),
      sortable: false,
      defaultHidden: kind === 'purchase',
      render: (v) => (v ? String(v) : '—'),
    },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.return_no}
          onView={() => open('view', r.id, r)}
          onEdit={() => open('edit', r.id, r)}
          onDuplicate={() => open('duplicate', r.id, r)}
          onDelete={() => void ask(r)}
        />
      ),
    },
  ]
  return (
    <DocumentPage
      icon={entry?.icon ?? ICONS[kind]}
      title={t(`returns.${kind}.title`)}
      subtitle={t(`returns.${kind}.subtitle`)}
      actions={<AddButton onClick={() => open('new')}>{t('returns.add')}</AddButton>}
      search={{ placeholder: t('returns.search'), onChange: list.setSearch }}
      tableId={k.path.slice(1)}
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && <ReturnFormDrawer key={drawer.key} kind={kind} state={drawer} frame={frame} />}
    />
  )
}

export function SaleReturnsPage({ entry }: { entry?: PageEntry }) {
  return <ReturnsPage entry={entry} kind="sale" />
}

export function PurchaseReturnsPage({ entry }: { entry?: PageEntry }) {
  return <ReturnsPage entry={entry} kind="purchase" />
}
