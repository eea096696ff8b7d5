import { useTranslation } from 'react-i18next'
import { Trash2 } from 'lucide-react'
import type { Column } from '../../components/DataTable'
import { formatDate, formatMoney } from '../../lib/format'
import type { PageEntry } from '../../layout/pages'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { useDocFrame } from '../../components/document/frame'
import { StockDocListPage, useStockDocRemove } from '../../components/document/stockDocParts'
import { DisposalDetail } from './DisposalDetail'
import { DisposalForm } from './DisposalForm'
import type { DisposalRow } from './model'

export function DisposalsPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const frame = useDocFrame<DisposalRow>({
    path: '/stock-disposals',
    pagePath: entry?.path ?? '/stock-disposals',
    pageSize: 50,
  })
  const { list, drawer, open } = frame
  const remove = useStockDocRemove('disposals', '/stock-disposals', list.refetch)

  const columns: Column<DisposalRow>[] = [
    {
      key: 'disposal_no',
      title: t('disposals.colNo'),
      render: (_v, r) => <DocNumberCell docType="disposal" id={r.id} no={r.disposal_no} onRenamed={list.refetch} />,
    },
    { key: 'disposal_date', title: t('disposals.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'warehouse_name', title: t('disposals.colWarehouse'), defaultHidden: true },
    { key: 'reason', title: t('disposals.colReason'), defaultHidden: true },
    {
      key: 'total_cost',
      title: t('disposals.colTotalCost'),
      align: 'right',
      render: (v) => (v === null || v === undefined ? '—' : formatMoney(Number(v))),
    },
    { key: 'note', title: t('disposals.colNote') },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.disposal_no}
          onView={() => open('view', r.id, r)}
          onEdit={() => open('edit', r.id, r)}
          onDuplicate={() => open('duplicate', r.id, r)}
          onDelete={() => void remove(r.id)}
        />
      ),
    },
  ]

  return (
    <StockDocListPage
      ns="disposals"
      icon={entry?.icon ?? Trash2}
      tableId="stock-disposals"
      frame={frame}
      columns={columns}
      drawers={
        <>
          {drawer && drawer.mode === 'view' && <DisposalDetail key={drawer.key} state={drawer} frame={frame} />}
          {drawer && drawer.mode !== 'view' && <DisposalForm key={drawer.key} state={drawer} frame={frame} />}
        </>
      }
    />
  )
}
