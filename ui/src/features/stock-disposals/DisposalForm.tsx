import { useEffect, useMemo } from 'react'
import { useTranslation } from 'react-i18next'
import { NumberField } from '../../components/NumberField'
import { useDocFrame, type DrawerState } from '../../components/document/frame'
import { normUnit, stockHint, unitFactor, type LotRow } from '../../components/document/lines'
import {
  StockDocFormFrame,
  stockLineColumns,
  StockLotSelect,
  useStockDocForm,
  useStockLineSources,
} from '../../components/document/stockDocParts'
import type { LineColumn } from '../../components/document/LineGrid'
import { removeColumn, WIDTH } from '../../components/document/columns'
import { sendDisposal } from './api'
import {
  disposalBody,
  emptyDisposalLine,
  lineFromItem,
  ownKey,
  ownQuantities,
  validateDisposal,
  type DisposalLine,
  type DisposalRow,
} from './model'

type Frame = ReturnType<typeof useDocFrame<DisposalRow>>

type Sources = ReturnType<typeof useStockLineSources>

/**
 * What each line may still dispose of: the on-hand of its product in its
 * warehouse, or of its lot, counting back what the stored document (when
 * editing) took itself. The on-hand and lots are asked for as lines change.
 */
function useDisposalStock(
  lines: DisposalLine[],
  { productMap, caches }: Pick<Sources, 'productMap' | 'caches'>,
  stored: DisposalRow | null,
) {
  const own = useMemo(() => (stored ? ownQuantities(stored) : new Map<string, number>()), [stored])

  const { ensureOnHand, ensureLots } = caches
  useEffect(() => {
    for (const l of lines) {
      if (l.warehouse_id) ensureOnHand(l.warehouse_id)
      if (l.product_id && l.warehouse_id && productMap.get(l.product_id)?.track_lot_serial)
        ensureLots(l.product_id, l.warehouse_id)
    }
  }, [lines, productMap, ensureOnHand, ensureLots])

  const lotsFor = (l: DisposalLine): LotRow[] => {
    const lots = [...caches.lotsOf(l.product_id, l.warehouse_id)]
    // A lot this document emptied is still offered, so its own line stays valid.
    if (stored) {
      for (const it of stored.items ?? []) {
        const lot = (it.lot_serial ?? '').trim()
        if (
          lot &&
          it.product_id === l.product_id &&
          (it.warehouse_id || stored.warehouse_id) === l.warehouse_id &&
          !lots.some((x) => x.lot_serial === lot)
        )
          lots.push({ lot_serial: lot, quantity: 0 })
      }
    }
    return lots
  }

  const available = (l: DisposalLine): number | undefined => {
    const p = productMap.get(l.product_id)
    if (!p || !l.warehouse_id) return undefined
    let base: number | undefined
    if (p.track_lot_serial) {
      if (!l.lot_serial) return undefined
      base = lotsFor(l).find((x) => x.lot_serial === l.lot_serial)?.quantity ?? 0
    } else base = caches.onHandOf(l.warehouse_id, l.product_id)
    if (base === undefined) return undefined
    return base + (own.get(ownKey(l.product_id, l.warehouse_id, l.lot_serial)) ?? 0)
  }
  return { lotsFor, available }
}

export function DisposalForm({ state, frame }: { state: DrawerState; frame: Frame }) {
  const { t } = useTranslation()
  const { products, warehouses, caches, productMap } = useStockLineSources()
  const form = useStockDocForm(state, frame, emptyDisposalLine, (d) => d.disposal_date, lineFromItem)
  const { note, lines, doc, editing, setLine, removeLine, submit } = form

  const { lotsFor, available } = useDisposalStock(lines, { productMap, caches }, editing ? doc : null)

  const anyLot = lines.some((l) => productMap.get(l.product_id)?.track_lot_serial)

  const save = () =>
    submit(
      (kept) => validateDisposal(kept, productMap, caches.mustRound, t),
      (kept, day) =>
        sendDisposal(disposalBody(kept, note, day, editing && doc ? doc : null), editing && doc ? doc.id : undefined),
      t('disposals.errSave'),
    )

  const columns: (LineColumn<DisposalLine> | false)[] = [
    ...stockLineColumns<DisposalLine>(t, {
      ns: 'disposals',
      products,
      productMap,
      warehouses,
      onChange: (l, patch) => setLine(l.key, patch),
    }),
    {
      key: 'quantity',
      label: t('disposals.colQty'),
      width: WIDTH.money,
      enterAdds: true,
      render: (l, c) => {
        const p = productMap.get(l.product_id)
        const avail = available(l)
        const hint =
          avail !== undefined && p
            ? stockHint(avail, unitFactor(p, l.unit), l.unit || p.unit || '', p.unit ?? '', l.quantity)
            : null
        return (
          <div>
            <NumberField
              ariaLabel={c.name}
              value={l.quantity}
              min={0}
              decimals={caches.mustRound.has(normUnit(l.unit || p?.unit)) ? 0 : 2}
              onChange={(q) => setLine(l.key, { quantity: q })}
            />
            {hint && (
              <p className={`mt-0.5 text-xs ${hint.over ? 'text-warning' : 'text-muted-foreground'}`}>{hint.text}</p>
            )}
          </div>
        )
      },
    },
    anyLot && {
      key: 'lot',
      label: t('disposals.colLot'),
      width: WIDTH.lot,
      render: (l, c) => {
        const p = productMap.get(l.product_id)
        if (!p?.track_lot_serial) return <span className="leading-9">—</span>
        return (
          <StockLotSelect
            ns="disposals"
            name={c.name}
            lots={lotsFor(l)}
            factor={unitFactor(p, l.unit)}
            unit={l.unit || p.unit || ''}
            baseUnit={p.unit ?? ''}
            value={l.lot_serial}
            warehouseId={l.warehouse_id}
            onChange={(v) => setLine(l.key, { lot_serial: v })}
          />
        )
      },
    },
    removeColumn<DisposalLine>({ label: t('disposals.deleteLine'), onRemove: (l) => removeLine(l.key) }),
  ]

  const no = doc?.disposal_no ?? ''
  return (
    <StockDocFormFrame
      ns="disposals"
      form={form}
      no={no}
      onClose={frame.close}
      onSave={save}
      hintKey="costHint"
      columns={columns}
    />
  )
}
