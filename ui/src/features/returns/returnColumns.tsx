import { NumberField } from '../../components/NumberField'
import { SelectField, type SelectOption } from '../../components/SelectField'
import type { PickerSelectState } from '../../api/pickers'
import type { LineColumn } from '../../components/document/LineGrid'
import { removeColumn, WIDTH } from '../../components/document/columns'
import { lotLabel, mixedUnits, normUnit, type LotRow } from '../../components/document/lines'
import { formatMoney, formatNumber } from '../../lib/format'
import { t } from '../../i18n'
import {
  changeUnit,
  maxInUnit,
  nothingLeft,
  returnLineTotal,
  type PriceMode,
  type ReturnKind,
  type ReturnLine,
} from './model'

/** What the return line columns read and change; the form gives it. */
export interface ReturnColumnsInput {
  kind: ReturnKind
  standalone: boolean
  readOnly: boolean
  priceMode: PriceMode
  /** Some line tracks lots (a viewed return: some line has one). */
  anyLot: boolean
  productOptions: SelectOption[]
  warehouseOptions: SelectOption[]
  /** The loads of the product and warehouse lists, shown by every line's pickers. */
  productList?: PickerSelectState
  warehouseList?: PickerSelectState
  createWarehouse: (name: string) => Promise<string | null>
  searchProducts: (q: string) => void
  chooseProduct: (l: ReturnLine, id: string) => void
  nameOf: (l: ReturnLine) => string
  unitsOf: (l: ReturnLine) => string[]
  factorOf: (l: ReturnLine, unit?: string) => number
  baseUnitOf: (l: ReturnLine) => string
  mustRound: Set<string>
  /** The warehouse the line's goods come back to or leave. */
  warehouseOf: (l: ReturnLine) => string
  /** Supplier returns against an order: on-hand in base units, for the stock hint. */
  onHandOf: (l: ReturnLine) => number | undefined
  lotsOf: (productId: string, warehouseId: string) => LotRow[]
  setLine: (key: number, patch: Partial<ReturnLine> | ((l: ReturnLine) => ReturnLine)) => void
  removeLine: (key: number) => void
}

const text = (v: string) => <span className="leading-9">{v}</span>

// Widths that let every column of a return line show at 1366 px: the
// product's name has the room left over, a unit picker holds "Thùng", a
// quantity "1.250,5", a price shown as text "12.500.000".
const PRODUCT_PX = 200
const UNIT_PX = 100
const QUANTITY_PX = 120
const FIXED_PRICE_PX = 120

/** The lot of a line: a customer's return picks among the lots the order sold, a supplier's among those its warehouse holds. */
function lotCell(o: ReturnColumnsInput, l: ReturnLine, name: string) {
  const { kind, readOnly } = o
  if (!l.track_lot) return text(readOnly && l.lot_serial ? l.lot_serial : '—')
  const marked = !l.lot_serial && !readOnly ? 'rounded-lg ring-2 ring-warning' : ''
  if (kind === 'sale') {
    // A customer brings back goods of the lots the order sold; a lot the order does not name may be typed.
    const opts = l.lots.map((x) => ({ value: x, label: x }))
    if (l.lot_serial && !l.lots.includes(l.lot_serial)) opts.unshift({ value: l.lot_serial, label: l.lot_serial })
    const typed = (raw: string) => {
      const lot = raw.trim()
      o.setLine(l.key, (x) => ({ ...x, lot_serial: lot, lots: x.lots.includes(lot) ? x.lots : [...x.lots, lot] }))
      return lot
    }
    return (
      <SelectField
        ariaLabel={name}
        options={opts}
        value={l.lot_serial}
        disabled={readOnly}
        placeholder={t('returns.chooseLot')}
        className={marked}
        onChange={(v) => o.setLine(l.key, { lot_serial: v })}
        onCreate={readOnly ? undefined : typed}
        createLabel={(s) => t('docs.frame.addQuoted', { name: s })}
      />
    )
  }
  // Goods going back to a supplier leave a lot the warehouse holds.
  const w = o.warehouseOf(l)
  const f = o.factorOf(l)
  const opts = (w ? o.lotsOf(l.product_id, w) : []).map((x) => ({
    value: x.lot_serial ?? '',
    label: lotLabel(x, f, l.unit, o.baseUnitOf(l)),
  }))
  if (l.lot_serial && !opts.some((x) => x.value === l.lot_serial))
    opts.unshift({ value: l.lot_serial, label: l.lot_serial })
  return (
    <SelectField
      ariaLabel={name}
      options={opts}
      value={l.lot_serial}
      disabled={readOnly || !w}
      placeholder={t('returns.chooseLot')}
      className={marked}
      onChange={(v) => o.setLine(l.key, { lot_serial: v })}
    />
  )
}
/** The price of a line: shown only, typed under the cost it may not pass, or typed freely. */
function priceCell(o: ReturnColumnsInput, l: ReturnLine, name: string) {
  const { readOnly } = o
  if (o.priceMode === 'fixed') return text(formatNumber(l.unit_price, 2))
  if (o.priceMode === 'capped') {
    const ceiling = l.cost_base !== undefined ? l.cost_base * o.factorOf(l) : undefined
    return (
      <div className="min-w-32">
        <NumberField
          ariaLabel={name}
          value={l.unit_price}
          min={0}
          max={ceiling}
          decimals={2}
          onChange={(v) =>
            o.setLine(l.key, { unit_price: ceiling !== undefined ? Math.min(Math.max(0, v), ceiling) : v })
          }
        />
        {ceiling !== undefined && l.unit_price < ceiling - 0.005 && (
          <p className="mt-0.5 text-xs text-warning">{t('returns.belowCost')}</p>
        )}
      </div>
    )
  }
  return (
    <NumberField
      ariaLabel={name}
      value={l.unit_price}
      min={0}
      decimals={2}
      disabled={readOnly}
      onChange={(v) => o.setLine(l.key, { unit_price: v })}
    />
  )
}
/** The quantity of a line, held to what may still be returned; a supplier return shows the warehouse's stock under it. */
function quantityCell(o: ReturnColumnsInput, l: ReturnLine, name: string) {
  const { readOnly } = o
  const f = o.factorOf(l)
  const max = maxInUnit(l, f)
  const onHand = o.onHandOf(l)
  const over = onHand !== undefined && l.quantity > onHand / f
  return (
    <div>
      <NumberField
        ariaLabel={name}
        value={l.quantity}
        min={0}
        max={max}
        decimals={o.mustRound.has(normUnit(l.unit)) ? 0 : 2}
        disabled={readOnly || nothingLeft(l)}
        onChange={(q) => o.setLine(l.key, { quantity: max !== undefined && q > max ? max : q })}
      />
      {onHand !== undefined && (
        <p
          className={`mt-0.5 text-xs ${over ? 'text-warning' : 'text-muted-foreground'}`}
        >{`${t('docs.lines.stock')} ${mixedUnits(onHand, f, l.unit, o.baseUnitOf(l))}${over ? ` ⚠ ${t('docs.lines.overStock')}` : ''}`}</p>
      )}
    </div>
  )
}

/** A column of a figure the source order holds in base units (sold, returned, returnable), shown in the line's unit. */
function figureColumn(
  o: ReturnColumnsInput,
  key: string,
  label: string,
  of: (l: ReturnLine) => number | undefined,
  width: number,
  fold?: number,
): LineColumn<ReturnLine> {
  const inUnit = (l: ReturnLine, base: number | undefined) => formatNumber((base ?? 0) / o.factorOf(l), 3)
  return {
    key,
    label,
    width,
    fold,
    align: 'right',
    render: (l) => text(inUnit(l, of(l))),
  }
}

export function returnColumns(o: ReturnColumnsInput): LineColumn<ReturnLine>[] {
  const { kind, standalone, readOnly } = o
  const figure = (
    key: string,
    label: string,
    of: (l: ReturnLine) => number | undefined,
    width: number,
    fold?: number,
  ) => figureColumn(o, key, label, of, width, fold)
  const columns: (LineColumn<ReturnLine> | false)[] = [
    {
      key: 'product',
      label: t('returns.colProduct'),
      width: PRODUCT_PX,
      grow: true,
      render: (l, c) =>
        standalone && !readOnly ? (
          <SelectField
            compact
            ariaLabel={c.name}
            options={o.productOptions}
            value={l.product_id}
            placeholder={t('returns.choose')}
            onChange={(v) => o.chooseProduct(l, v)}
            onSearchChange={o.searchProducts}
            {...o.productList}
          />
        ) : (
          <span className="block py-2">{o.nameOf(l)}</span>
        ),
    },
    standalone && {
      key: 'warehouse',
      label: t('returns.colWarehouseLine'),
      width: WIDTH.warehouse,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          options={o.warehouseOptions}
          value={l.warehouse_id}
          disabled={readOnly}
          placeholder={t('returns.choose')}
          onChange={(v) => o.setLine(l.key, { warehouse_id: v, lot_serial: '' })}
          onCreate={readOnly ? undefined : o.createWarehouse}
          {...o.warehouseList}
        />
      ),
    },
    {
      key: 'unit',
      label: t('returns.colUnit'),
      width: UNIT_PX,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          searchable={false}
          options={o.unitsOf(l).map((u) => ({ value: u, label: u }))}
          value={l.unit}
          disabled={readOnly || nothingLeft(l) || !l.product_id}
          onChange={(u) => o.setLine(l.key, (x) => changeUnit(x, o.factorOf(x), o.factorOf(x, u), u))}
        />
      ),
    },
    // What was sold and returned already go under the line first when the form is narrow.
    !standalone && figure('done', t(`returns.${kind}.colDone`), (l) => l.done_base, 96, 1),
    !standalone && figure('returned', t('returns.colReturned'), (l) => l.returned_base, 96, 1),
    !standalone && figure('returnable', t('returns.colReturnable'), (l) => l.returnable_base, 120),
    {
      key: 'quantity',
      label: t('returns.colQty'),
      width: QUANTITY_PX,
      enterAdds: true,
      render: (l, c) => quantityCell(o, l, c.name),
    },
    {
      key: 'price',
      label: t('returns.colPrice'),
      width: o.priceMode === 'fixed' ? FIXED_PRICE_PX : WIDTH.money,
      align: 'right',
      enterAdds: o.priceMode === 'typed',
      render: (l, c) => priceCell(o, l, c.name),
    },
    standalone && {
      key: 'vat',
      label: t('returns.colVat'),
      width: WIDTH.pct,
      render: (l, c) => (
        <NumberField
          ariaLabel={c.name}
          value={l.vat_pct}
          min={0}
          max={100}
          decimals={2}
          disabled={readOnly}
          onChange={(v) => o.setLine(l.key, { vat_pct: v })}
        />
      ),
    },
    o.anyLot && { key: 'lot', label: t('returns.colLot'), width: WIDTH.lot, render: (l, c) => lotCell(o, l, c.name) },
    {
      key: 'amount',
      label: t('returns.colAmount'),
      width: WIDTH.amount + 16,
      align: 'right',
      render: (l) => (
        <span className="block whitespace-nowrap leading-9 tabular-nums">{formatMoney(returnLineTotal(l))}</span>
      ),
    },
    standalone &&
      !readOnly &&
      removeColumn<ReturnLine>({ label: t('returns.deleteLine'), onRemove: (l) => o.removeLine(l.key) }),
  ]
  return columns.filter(Boolean) as LineColumn<ReturnLine>[]
}
