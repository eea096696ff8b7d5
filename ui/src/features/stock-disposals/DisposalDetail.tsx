import { formatDate, formatMoney, formatQuantity } from '../../lib/format'
import { useDocFrame, type DrawerState } from '../../components/document/frame'
import { mixedUnits } from '../../components/document/lines'
import { StockDocDetail, StockItemCells, useDrawerDoc } from '../../components/document/stockDocParts'
import type { DisposalRow } from './model'

type Frame = ReturnType<typeof useDocFrame<DisposalRow>>

export function DisposalDetail({ state, frame }: { state: DrawerState; frame: Frame }) {
  const doc = useDrawerDoc(state, frame)
  if (!doc) return null
  return (
    <StockDocDetail
      ns="disposals"
      no={doc.disposal_no}
      frame={frame}
      doc={doc}
      fields={[
        ['fNo', doc.disposal_no],
        ['fDate', formatDate(doc.disposal_date)],
        ['fWarehouse', doc.warehouse_name ?? '—'],
        ['fReason', doc.reason || '—'],
        ['fTotalCost', doc.total_cost === null || doc.total_cost === undefined ? '—' : formatMoney(doc.total_cost)],
        ['fNote', doc.note || '—'],
      ]}
      columns={['colProduct', 'colWarehouse', 'colUnit', 'colLot', 'colQty', 'colCost', 'colLineCost']}
    >
      {(doc.items ?? []).map((it, i) => {
        const cost = it.unit_cost ?? it.cost_price ?? null
        const qty =
          it.base_quantity !== undefined && it.base_quantity !== null && it.unit_factor && it.base_unit
            ? mixedUnits(it.base_quantity, it.unit_factor, it.unit ?? it.base_unit, it.base_unit)
            : formatQuantity(it.quantity)
        return (
          <tr key={it.id ?? i}>
            <StockItemCells item={it} doc={doc} />
            <td className="text-right">{qty}</td>
            <td className="text-right">{cost === null ? '—' : formatMoney(cost)}</td>
            <td className="text-right">
              {formatMoney(it.line_cost ?? (Number(it.quantity) || 0) * (Number(cost) || 0))}
            </td>
          </tr>
        )
      })}
    </StockDocDetail>
  )
}
