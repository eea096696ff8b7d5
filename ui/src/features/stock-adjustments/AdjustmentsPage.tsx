import { useTranslation } from 'react-i18next'
import { SlidersHorizontal } from 'lucide-react'
import type { Column } from '../../components/DataTable'
import { formatDate } from '../../lib/format'
import type { PageEntry } from '../../layout/pages'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { useDocFrame } from '../../components/document/frame'
import { StockDocListPage, useStockDocRemove } from '../../components/document/stockDocParts'
import { AdjustmentDetail } from './AdjustmentDetail'
import { AdjustmentForm } from './AdjustmentForm'
import type { AdjustmentRow } from './model'

export function AdjustmentsPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const frame = useDocFrame<AdjustmentRow>({
    path: '/stock-adjustments',
    pagePath: entry?.path ?? '/stock-adjustments',
    pageSize: 50,
  })
  const { list, drawer, open } = frame
  const remove = useStockDocRemove('adjustments', '/stock-adjustments', list.refetch)

  const columns: Column<AdjustmentRow>[] = [
    {
      key: 'adjust_no',
      title: t('adjustments.colNo'),
      render: (_v, r) => <DocNumberCell docType="adjustment" id={r.id} no={r.adjust_no} onRenamed={list.refetch} />,
    },
    { key: 'adjust_date', title: t('adjustments.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'warehouse_name', title: t('adjustments.colWarehouse'), defaultHidden: true },
    {
      key: 'item_count',
      title: t('adjustments.colCount'),
      align: 'right',
      render: (v, r) => String(typeof v === 'number' ? v : (r.items?.length ?? 0)),
    },
    { key: 'note', title: t('adjustments.colNote') },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.adjust_no}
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
      ns="adjustments"
      icon={entry?.icon ?? SlidersHorizontal}
      tableId="stock-adjustments"
      frame={frame}
      columns={columns}
      drawers={
        <>
          {drawer && drawer.mode === 'view' && <AdjustmentDetail key={drawer.key} state={drawer} frame={frame} />}
          {drawer && drawer.mode !== 'view' && <AdjustmentForm key={drawer.key} state={drawer} frame={frame} />}
        </>
      }
    />
  )
}
