import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { NumberField } from '../../components/NumberField'
import { todayIso, toSeconds } from '../../lib/format'
import { useDocFrame, type DrawerState } from '../../components/document/frame'
import { mixedUnits, normUnit, unitFactor, type LotRow } from '../../components/document/lines'
import {
  StockDocFormFrame,
  stockLineColumns,
  StockLotSelect,
  useStockDocForm,
  useStockLineSources,
} from '../../components/document/stockDocParts'
import type { LineColumn } from '../../components/document/LineGrid'
import { removeColumn, WIDTH } from '../../components/document/columns'
import { fetchStockOnDay, fetchSuggestedCost, sendAdjustment } from './api'
import {
  EPS,
  adjustmentBody,
  cents,
  emptyAdjustmentLine,
  lineFromItem,
  stockKey,
  validateAdjustment,
  type AdjustmentItem,
  type AdjustmentLine,
  type AdjustmentRow,
} from './model'

type Frame = ReturnType<typeof useDocFrame<AdjustmentRow>>

type Form = ReturnType<typeof useStockDocForm<AdjustmentItem, AdjustmentRow, AdjustmentLine>>
type Sources = ReturnType<typeof useStockLineSources>

/**
 * The system quantity of a line in base units: today's stock (of its lot,
 * for a lot-tracked product), or the stock at the end of an earlier day,
 * read once per warehouse and day. What the stored adjustment itself
 * changed is taken back out of it.
 */
function useSystemStock(form: Form, caches: Sources['caches'], productMap: Sources['productMap']) {
  const { date, lines, doc, stored, editing } = form
  const [dayStock, setDayStock] = useState<Map<string, Map<string, number>>>(new Map())
  const askedDays = useRef(new Set<string>())
  const linesRef = useRef(lines)
  linesRef.current = lines

  const isToday = date === todayIso()
  const asOf = toSeconds(date)

  // What the stored adjustment itself changed, taken back out of the stock it is compared with.
  const own = useMemo(() => {
    const m = new Map<string, number>()
    if (!editing || !doc || !stored.current || stored.current.text > date) return m
    for (const it of doc.items ?? []) {
      const k = stockKey(it.product_id, it.warehouse_id || doc.warehouse_id || '', it.lot_serial ?? '')
      m.set(k, (m.get(k) ?? 0) + (Number(it.base_diff_qty ?? it.diff_qty) || 0))
    }
    return m
    // stored is a ref set with the document: one object for the form's life, so the figures follow doc and date.
  }, [editing, doc, date, stored])

  const { ensureOnHand, ensureLots } = caches
  useEffect(() => {
    for (const l of lines) {
      if (!l.warehouse_id) continue
      if (isToday) ensureOnHand(l.warehouse_id)
      else {
        const k = `${l.warehouse_id}|${asOf}`
        if (!askedDays.current.has(k)) {
          askedDays.current.add(k)
          void fetchStockOnDay(l.warehouse_id, asOf).then((m) => {
            if (m) setDayStock((old) => new Map(old).set(k, m))
          })
        }
      }
      if (l.product_id && productMap.get(l.product_id)?.track_lot_serial) ensureLots(l.product_id, l.warehouse_id)
    }
  }, [lines, isToday, asOf, productMap, ensureOnHand, ensureLots])

  const systemOf = (l: AdjustmentLine): number | undefined => {
    const p = productMap.get(l.product_id)
    if (!p || !l.warehouse_id) return undefined
    let q: number | undefined
    if (isToday) {
      if (p.track_lot_serial)
        q = l.lot_serial
          ? (caches.lotsOf(l.product_id, l.warehouse_id).find((x) => x.lot_serial === l.lot_serial)?.quantity ?? 0)
          : 0
      else q = caches.onHandOf(l.warehouse_id, l.product_id)
    } else {
      const m = dayStock.get(`${l.warehouse_id}|${asOf}`)
      if (m) q = m.get(`${l.product_id}|${p.track_lot_serial ? l.lot_serial : ''}`) ?? 0
    }
    if (q === undefined) return undefined
    return q - (own.get(stockKey(l.product_id, l.warehouse_id, l.lot_serial)) ?? 0)
  }

  return { systemOf, asOf }
}

/**
 * The surplus cost is suggested once per product, warehouse, lot, unit and
 * day, for a line that counts more than the system holds and whose cost was
 * not typed. It runs after every render, as the figures it reads change.
 */
function useSurplusCost(
  form: Form,
  productMap: Sources['productMap'],
  systemOf: (l: AdjustmentLine) => number | undefined,
  asOf: number,
) {
  const { lines, setLines } = form
  // The surplus cost is suggested once per product, warehouse, lot, unit and day.
  useEffect(() => {
    for (const l of lines) {
      const p = productMap.get(l.product_id)
      const sys = systemOf(l)
      if (!p || !l.warehouse_id || l.costTyped || sys === undefined) continue
      const factor = unitFactor(p, l.unit)
      if (!(l.actual_qty * factor - sys > EPS)) continue
      const key = `${l.product_id}|${l.warehouse_id}|${l.lot_serial}|${l.unit}|${asOf}`
      if (l.askedKey === key) continue
      setLines((ls) => ls.map((x) => (x.key === l.key ? { ...x, askedKey: key } : x)))
      const params: Record<string, unknown> = { product_id: l.product_id, warehouse_id: l.warehouse_id, as_of: asOf }
      if (l.lot_serial) params.lot_serial = l.lot_serial
      // A failed read leaves the input as it was.
      void fetchSuggestedCost(params).then((answer) => {
        if (answer === null) return
        const c = answer.unit_cost
        setLines((ls) =>
          ls.map((x) => {
            if (x.key !== l.key || x.askedKey !== key || x.costTyped) return x
            if (typeof c === 'number' && Number.isFinite(c))
              return {
                ...x,
                suggestedBase: c,
                noSuggestion: false,
                cost: cents(c * unitFactor(productMap.get(x.product_id), x.unit)),
              }
            return { ...x, suggestedBase: null, noSuggestion: true }
          }),
        )
      })
    }
  })
}

const resetCost = {
  cost: 0,
  costTyped: false,
  askedKey: '',
  suggestedBase: null,
  noSuggestion: false,
  storedBaseCost: undefined,
  storedUnit: undefined,
}

/** The columns of an adjustment line: the stock line's own, then its lot, the system and counted quantities, and the difference with the surplus cost. */
function adjustmentColumns(
  t: TFunction,
  sources: Sources,
  form: Form,
  systemOf: (l: AdjustmentLine) => number | undefined,
): LineColumn<AdjustmentLine>[] {
  const { products, warehouses, caches, productMap } = sources
  const { setLine, removeLine } = form
  // The figures of one line: its product, unit factor and unit, and the system quantity and difference in base units.
  const figures = (l: AdjustmentLine) => {
    const p = productMap.get(l.product_id)
    const factor = unitFactor(p, l.unit)
    const unit = l.unit || p?.unit || ''
    const sys = systemOf(l)
    return { p, factor, unit, sys, diff: sys === undefined ? undefined : l.actual_qty * factor - sys }
  }
  return [
    ...stockLineColumns<AdjustmentLine>(t, {
      ns: 'adjustments',
      products,
      productMap,
      warehouses,
      onChange: (l, patch, what) => setLine(l.key, what === 'product' ? { ...patch, ...resetCost } : patch),
    }),
    {
      key: 'lot',
      label: t('adjustments.colLot'),
      width: WIDTH.lot,
      fold: 1,
      render: (l, c) => {
        const { p, factor, unit } = figures(l)
        if (!p?.track_lot_serial) return <span className="leading-9">—</span>
        const lots: LotRow[] = [...caches.lotsOf(l.product_id, l.warehouse_id)]
        if (l.lot_serial && !lots.some((x) => x.lot_serial === l.lot_serial))
          lots.push({ lot_serial: l.lot_serial, quantity: 0 })
        return (
          <StockLotSelect
            ns="adjustments"
            name={c.name}
            lots={lots}
            factor={factor}
            unit={unit}
            baseUnit={p.unit ?? ''}
            value={l.lot_serial}
            warehouseId={l.warehouse_id}
            onChange={(v) => setLine(l.key, { lot_serial: v })}
          />
        )
      },
    },
    {
      key: 'system',
      label: t('adjustments.colSystem'),
      width: 130,
      align: 'right',
      render: (l) => {
        const { p, factor, unit, sys } = figures(l)
        return sys === undefined || !p ? (
          ''
        ) : (
          <span className="leading-9">{mixedUnits(sys, factor, unit, p.unit ?? '')}</span>
        )
      },
    },
    {
      key: 'actual',
      label: t('adjustments.colActualInput'),
      width: WIDTH.quantity,
      enterAdds: true,
      render: (l, c) => {
        const { unit } = figures(l)
        return (
          <NumberField
            ariaLabel={c.name}
            value={l.actual_qty}
            min={0}
            decimals={caches.mustRound.has(normUnit(unit)) ? 0 : 2}
            onChange={(q) => setLine(l.key, { actual_qty: q })}
          />
        )
      },
    },
    {
      key: 'diff',
      label: t('adjustments.colDiff'),
      width: 200,
      render: (l) => {
        const { p, factor, unit, diff } = figures(l)
        return (
          <>
            {diff !== undefined && p && (
              <span className={`leading-9 ${diff > EPS ? 'text-success' : diff < -EPS ? 'text-destructive' : ''}`}>
                {diff > EPS ? '+' : ''}
                {mixedUnits(diff, factor, unit, p.unit ?? '')}
              </span>
            )}
            {diff !== undefined && diff > EPS && !l.noSuggestion && (
              <div className="mt-1">
                <NumberField
                  label={t('adjustments.surplusCost', { unit })}
                  value={l.cost}
                  min={0}
                  decimals={2}
                  onChange={(c) => setLine(l.key, { cost: c, costTyped: true })}
                />
              </div>
            )}
          </>
        )
      },
    },
    removeColumn<AdjustmentLine>({ label: t('adjustments.deleteLine'), onRemove: (l) => removeLine(l.key) }),
  ]
}

export function AdjustmentForm({ state, frame }: { state: DrawerState; frame: Frame }) {
  const { t } = useTranslation()
  const sources = useStockLineSources()
  const { caches, productMap } = sources
  const form = useStockDocForm(state, frame, emptyAdjustmentLine, (d) => d.adjust_date, lineFromItem)
  const { note, doc, editing, submit } = form
  const { systemOf, asOf } = useSystemStock(form, caches, productMap)
  useSurplusCost(form, productMap, systemOf, asOf)

  const save = () =>
    submit(
      (kept) => validateAdjustment(kept, productMap, caches.mustRound, t),
      (kept, day) => {
        const body = adjustmentBody(kept, note, day, productMap)
        return sendAdjustment(
          editing && doc ? { ...body, expected_updated_at: doc.updated_at ?? null } : body,
          editing && doc ? doc.id : undefined,
        )
      },
      t('adjustments.errSave'),
    )

  const columns = adjustmentColumns(t, sources, form, systemOf)
  const no = doc?.adjust_no ?? ''
  return (
    <StockDocFormFrame
      ns="adjustments"
      form={form}
      no={no}
      onClose={frame.close}
      onSave={save}
      hintKey="hint"
      columns={columns}
    />
  )
}
