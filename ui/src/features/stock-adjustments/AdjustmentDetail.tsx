import { StockDocDetail, StockItemCells, useDrawerDoc } from '../../components/document/stockDocParts'
import type { DrawerState, useDocFrame } from '../../components/document/frame'
import { mixedUnits } from '../../components/document/lines'
import { formatDate, formatMoney, formatQuantity } from '../../lib/format'
import { EPS, type AdjustmentItem, type AdjustmentRow } from './model'

// A stored adjustment, read-only: per line the system and counted quantity
// and their difference in the line's unit and the rest in the base unit.

export function AdjustmentDetail({
  state,
  frame,
}: {
  state: DrawerState
  frame: ReturnType<typeof useDocFrame<AdjustmentRow>>
}) {
  const doc = useDrawerDoc(state, frame)
  if (!doc) return null
  const q = (base: number | null | undefined, shown: number | null | undefined, it: AdjustmentItem) =>
    base !== undefined && base !== null && it.base_unit
      ? mixedUnits(base, Number(it.unit_factor) || 1, it.unit ?? it.base_unit, it.base_unit)
      : formatQuantity(Number(shown) || 0)
  return (
    <StockDocDetail
      ns="adjustments"
      no={doc.adjust_no}
      frame={frame}
      doc={doc}
      fields={[
        ['fNo', doc.adjust_no],
        ['fDate', formatDate(doc.adjust_date)],
        ['fWarehouse', doc.warehouse_name ?? '—'],
        ['fNote', doc.note || '—'],
      ]}
      columns={['colProduct', 'colWarehouse', 'colUnit', 'colLot', 'colSystem', 'colActual', 'colDiff', 'colCost']}
    >
      {(doc.items ?? []).map((it, i) => {
        const diff = Number(it.base_diff_qty ?? it.diff_qty) || 0
        const d = q(it.base_diff_qty, it.diff_qty, it)
        return (
          <tr key={it.id ?? i}>
            <StockItemCells item={it} doc={doc} />
            <td className="text-right">{q(it.base_system_qty, it.system_qty, it)}</td>
            <td className="text-right">{q(it.base_actual_qty, it.actual_qty, it)}</td>
            <td className={`text-right ${diff > EPS ? 'text-success' : diff < -EPS ? 'text-destructive' : ''}`}>
              {diff > EPS ? `+${d}` : d}
            </td>
            <td className="text-right">
              {it.unit_cost === null || it.unit_cost === undefined || !(it.unit_cost > 0)
                ? '—'
                : formatMoney(it.unit_cost)}
            </td>
          </tr>
        )
      })}
    </StockDocDetail>
  )
}
