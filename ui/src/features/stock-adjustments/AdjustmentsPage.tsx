import { useTranslation } from 'react-i18next'
import { SlidersHorizontal } from 'lucide-react'
import type { PageEntry } from '../../lib/pageEntry'
import { StockDocPage, type StockDocKind } from '../../components/document/stockDocParts'
import { AdjustmentDetail } from './AdjustmentDetail'
import { AdjustmentForm } from './AdjustmentForm'
import type { AdjustmentRow } from './model'

const adjustments: StockDocKind<AdjustmentRow> = {
  ns: 'adjustments',
  path: '/stock-adjustments',
  docType: 'adjustment',
  icon: SlidersHorizontal,
  noKey: 'adjust_no',
  dateKey: 'adjust_date',
  Detail: AdjustmentDetail,
  Form: AdjustmentForm,
}

export function AdjustmentsPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  return (
    <StockDocPage
      kind={adjustments}
      entry={entry}
      columns={[
        {
          key: 'item_count',
          title: t('adjustments.colCount'),
          align: 'right',
          render: (v, r) => String(typeof v === 'number' ? v : (r.items?.length ?? 0)),
        },
      ]}
    />
  )
}
