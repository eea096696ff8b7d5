import { useTranslation } from 'react-i18next'
import { Trash2 } from 'lucide-react'
import { formatMoney } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import { StockDocPage, type StockDocKind } from '../../components/document/stockDocParts'
import { DisposalDetail } from './DisposalDetail'
import { DisposalForm } from './DisposalForm'
import type { DisposalRow } from './model'

const disposals: StockDocKind<DisposalRow> = {
  ns: 'disposals',
  path: '/stock-disposals',
  docType: 'disposal',
  icon: Trash2,
  noKey: 'disposal_no',
  dateKey: 'disposal_date',
  Detail: DisposalDetail,
  Form: DisposalForm,
}

export function DisposalsPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  return (
    <StockDocPage
      kind={disposals}
      entry={entry}
      columns={[
        { key: 'reason', title: t('disposals.colReason'), defaultHidden: true },
        {
          key: 'total_cost',
          title: t('disposals.colTotalCost'),
          align: 'right',
          render: (v) => (v === null || v === undefined ? '—' : formatMoney(Number(v))),
        },
      ]}
    />
  )
}
