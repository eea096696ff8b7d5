import { useTranslation } from 'react-i18next'
import { ArrowLeftRight } from 'lucide-react'
import type { Column } from '../../components/DataTable'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { useDocFrame } from '../../components/document/frame'
import { DocListActions, exportDocList } from '../../components/document/pageParts'
import { DocumentPage } from '../../components/document/DocumentPage'
import { formatDate } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import { TransferDrawer } from './TransferForm'
import type { TransferRow } from './model'

export type { ConsumptionLine, TransferRow } from './model'

export function TransfersPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const frame = useDocFrame<TransferRow>({ path: '/stock-transfers', pagePath: entry?.path ?? '/transfers' })
  const { list, drawer, open, remove } = frame

  const ask = (r: TransferRow) =>
    remove(r.id, { title: t('transfers.deleteTitle'), message: t('transfers.deleteConfirm', { no: r.transfer_no }) })
  const columns: Column<TransferRow>[] = [
    {
      key: 'transfer_no',
      title: t('transfers.colNo'),
      render: (_v, r) => <DocNumberCell docType="transfer" id={r.id} no={r.transfer_no} onRenamed={list.refetch} />,
    },
    { key: 'transfer_date', title: t('transfers.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'from_warehouse_name', title: t('transfers.colFrom') },
    { key: 'to_warehouse_name', title: t('transfers.colTo') },
    { key: 'note', title: t('transfers.colNote'), render: (v) => (v ? String(v) : '—') },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.transfer_no}
          onView={() => open('view', r.id, r)}
          onEdit={() => open('edit', r.id, r)}
          onDuplicate={() => open('duplicate', r.id, r)}
          onDelete={() => void ask(r)}
        />
      ),
    },
  ]

  const exportRows = () =>
    exportDocList(
      list.data,
      'DieuChuyenKho',
      [
        t('transfers.colNo'),
        t('transfers.colDate'),
        t('transfers.colFrom'),
        t('transfers.colTo'),
        t('transfers.colNote'),
      ],
      (r) => [
        r.transfer_no,
        formatDate(r.transfer_date),
        r.from_warehouse_name ?? '',
        r.to_warehouse_name ?? '',
        r.note ?? '',
      ],
    )

  return (
    <DocumentPage
      icon={ArrowLeftRight}
      title={t('transfers.title')}
      subtitle={t('transfers.subtitle')}
      actions={
        <DocListActions onExport={() => void exportRows()} onAdd={() => open('new')} addLabel={t('transfers.add')} />
      }
      search={{ placeholder: t('transfers.search'), onChange: list.setSearch }}
      tableId="transfers"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && <TransferDrawer key={drawer.key} state={drawer} frame={frame} />}
    />
  )
}
