import type { ReactNode } from 'react'
import { Trash2 } from 'lucide-react'
import { NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import type { PickerSelectState } from '../../api/pickers'
import type { LineCaches } from '../../components/document/caches'
import type { LineColumn } from '../../components/document/LineGrid'
import { WIDTH } from '../../components/document/columns'
import { removeLine, unitChoices } from '../../components/document/columns'
import {
  consumedText,
  lotLabel,
  normUnit,
  stockHint,
  unitFactor,
  type ProductLite,
} from '../../components/document/lines'
import type { TransferLine } from './model'

// The cells of one transfer line: product, unit, quantity with the source's
// stock, the two warehouses, the lot (a choice of the source's lots for a
// lot-tracked product, free text otherwise) and the delete button. A line
// whose goods already left the destination is locked but for its quantity,
// which may not drop below what left.

type Tx = (k: string, v?: Record<string, unknown>) => string

export interface TransferCellProps {
  line: TransferLine
  index: number
  readOnly: boolean
  products: Map<string, ProductLite>
  productOptions: { value: string; label: string }[]
  warehouseOptions: { value: string; label: string }[]
  /** The loads of the product and warehouse lists: an Enter typed while one loads waits for it. */
  productList: PickerSelectState
  warehouseList: PickerSelectState
  caches: LineCaches
  showLot: boolean
  consumed: number
  onChange: (patch: Partial<TransferLine>) => void
  onRemove: () => void
  onQuickProduct: (name: string) => void
  onQuickWarehouse: (name: string) => Promise<string | null>
  onProductSearch: (q: string) => void
}

/** What the cells of a line read: its product, lock, unit factor, the source's stock hint and its lots. */
function lineFacts(line: TransferLine, products: Map<string, ProductLite>, caches: LineCaches, consumed: number) {
  const p = products.get(line.product_id)
  const locked = consumed > 1e-9
  const factor = unitFactor(p, line.unit)
  const tracked = !!p?.track_lot_serial
  const onHand =
    line.product_id && line.from_warehouse_id ? caches.onHandOf(line.from_warehouse_id, line.product_id) : undefined
  const hint =
    onHand !== undefined && p ? stockHint(onHand, factor, line.unit || p.unit || '', p.unit ?? '', line.quantity) : null
  const lots = tracked && line.from_warehouse_id ? caches.lotsOf(line.product_id, line.from_warehouse_id) : []
  const lotOptions = lots.map((l) => ({
    value: l.lot_serial ?? '',
    label: lotLabel(l, factor, line.unit || p?.unit || '', p?.unit ?? ''),
  }))
  if (line.lot_serial && !lotOptions.some((o) => o.value === line.lot_serial))
    lotOptions.unshift({ value: line.lot_serial, label: line.lot_serial })
  return { p, locked, factor, tracked, hint, lotOptions }
}

type Facts = ReturnType<typeof lineFacts>

/** The cells of the goods moved: product, unit, and the quantity with the source's stock and what already left. */
function goodsCells(t: Tx, o: TransferCellProps, { p, locked, hint }: Facts, n: number) {
  const { line, readOnly, products, productOptions, productList, caches, consumed, onChange, onQuickProduct } = o
  const { onProductSearch } = o
  return {
    product: (
      <>
        <SelectField
          compact
          ariaLabel={`${t('transfers.colProduct')} ${n}`}
          options={productOptions}
          value={line.product_id}
          disabled={readOnly || locked}
          placeholder={t('transfers.chooseProduct')}
          onChange={(v) => onChange({ product_id: v, unit: products.get(v)?.unit ?? '', lot_serial: '' })}
          onCreate={readOnly ? undefined : (text) => onQuickProduct(text)}
          createLabel={(text) => t('docs.quickProduct.option', { name: text })}
          onSearchChange={onProductSearch}
          {...productList}
        />
      </>
    ),
    unit: (
      <>
        <SelectField
          compact
          ariaLabel={`${t('transfers.colUnit')} ${n}`}
          searchable={false}
          {...unitChoices(p, line.unit)}
          value={line.unit}
          disabled={readOnly || locked || !p}
          placeholder="—"
          onChange={(v) => onChange({ unit: v })}
        />
      </>
    ),
    quantity: (
      <>
        <div title={locked ? t('docs.lock.tooltip') : undefined}>
          <NumberField
            value={line.quantity}
            min={locked ? consumed : 0}
            decimals={(line.unit || p?.unit) && caches.mustRound.has(normUnit(line.unit || p?.unit)) ? 0 : 2}
            disabled={readOnly}
            ariaLabel={`${t('transfers.colQty')} ${n}`}
            placeholder="0"
            onChange={(q) => onChange({ quantity: q })}
          />
        </div>
        {hint && (
          <p className={`mt-0.5 text-xs ${hint.over ? 'text-warning' : 'text-muted-foreground'}`}>{hint.text}</p>
        )}
        {locked && (
          <p className="mt-0.5 text-xs text-warning" title={t('docs.lock.tooltip')}>
            {consumedText(consumed)}
          </p>
        )}
      </>
    ),
  }
}

/** The cells of where the goods go: the two warehouses, the lot and the delete button. */
function placeCells(t: Tx, o: TransferCellProps, { locked, tracked, lotOptions }: Facts, n: number) {
  const { line, readOnly, products, warehouseOptions, warehouseList, showLot, onChange, onRemove } = o
  const { onQuickWarehouse } = o
  return {
    from: (
      <>
        <SelectField
          compact
          ariaLabel={`${t('transfers.colFrom')} ${n}`}
          options={warehouseOptions}
          value={line.from_warehouse_id}
          disabled={readOnly || locked}
          placeholder={t('transfers.chooseWarehouse')}
          onChange={(v) =>
            onChange({
              from_warehouse_id: v,
              lot_serial: '',
              to_warehouse_id: line.to_warehouse_id === v ? '' : line.to_warehouse_id,
            })
          }
          onCreate={readOnly ? undefined : onQuickWarehouse}
          {...warehouseList}
        />
      </>
    ),
    to: (
      <>
        <SelectField
          compact
          ariaLabel={`${t('transfers.colTo')} ${n}`}
          options={warehouseOptions.filter((w) => w.value !== line.from_warehouse_id)}
          value={line.to_warehouse_id}
          disabled={readOnly || locked}
          placeholder={t('transfers.chooseWarehouse')}
          onChange={(v) => onChange({ to_warehouse_id: v })}
          onCreate={readOnly ? undefined : onQuickWarehouse}
          {...warehouseList}
        />
      </>
    ),
    lot: showLot ? (
      <>
        {tracked ? (
          <SelectField
            compact
            ariaLabel={`${t('transfers.colLot')} ${n}`}
            options={lotOptions}
            value={line.lot_serial}
            disabled={readOnly || locked || !line.from_warehouse_id}
            placeholder={t('transfers.chooseLot')}
            className={!line.lot_serial && !readOnly ? 'rounded-lg ring-2 ring-warning' : ''}
            onChange={(v) => onChange({ lot_serial: v })}
          />
        ) : (
          <input
            aria-label={`${t('transfers.colLot')} ${n}`}
            value={line.lot_serial}
            disabled={readOnly || locked}
            placeholder={t('transfers.lotPlaceholder')}
            onChange={(e) => onChange({ lot_serial: e.target.value })}
            className="h-9 w-full rounded-lg border px-3"
          />
        )}
      </>
    ) : null,
    remove: (
      <>
        {!readOnly && !locked && (
          <button
            type="button"
            aria-label={`${t('transfers.deleteLine')} ${n}`}
            className="rounded p-1 text-destructive hover:bg-accent"
            title={`${t('transfers.deleteLine')} (Ctrl+Delete)`}
            onClick={(e) =>
              void removeLine(
                line,
                { button: e.currentTarget, n, byKeyboard: e.detail === 0, name: products.get(line.product_id)?.name },
                () => onRemove(),
              )
            }
          >
            <Trash2 className="h-4 w-4" />
          </button>
        )}
      </>
    ),
  }
}

export function lineCells(t: Tx, props: TransferCellProps): Record<string, ReactNode> {
  const facts = lineFacts(props.line, props.products, props.caches, props.consumed)
  const n = props.index + 1
  return { ...goodsCells(t, props, facts, n), ...placeCells(t, props, facts, n) }
}

/** The grid's columns; the lot column shows only when some line has or needs a lot. */
export function transferColumns(
  t: Tx,
  showLot: boolean,
  readOnly: boolean,
  cellsOf: (l: TransferLine, index: number) => Record<string, ReactNode>,
): (LineColumn<TransferLine> | false)[] {
  return [
    {
      key: 'product',
      label: t('transfers.colProduct'),
      width: WIDTH.product,
      grow: true,
      render: (l, c) => cellsOf(l, c.index).product,
    },
    { key: 'unit', label: t('transfers.colUnit'), width: WIDTH.unit, render: (l, c) => cellsOf(l, c.index).unit },
    {
      key: 'quantity',
      label: t('transfers.colQty'),
      width: WIDTH.quantity + 16,
      enterAdds: !readOnly,
      render: (l, c) => cellsOf(l, c.index).quantity,
    },
    {
      key: 'from',
      label: t('transfers.colFrom'),
      width: WIDTH.warehouse + 10,
      render: (l, c) => cellsOf(l, c.index).from,
    },
    { key: 'to', label: t('transfers.colTo'), width: WIDTH.warehouse + 10, render: (l, c) => cellsOf(l, c.index).to },
    // The lot's choice reads "LO-2401 — Tồn 6 hộp — HSD 30/06/2027": wide enough to show it whole.
    showLot && {
      key: 'lot',
      label: t('transfers.colLot'),
      width: WIDTH.lot + 80,
      render: (l, c) => cellsOf(l, c.index).lot,
    },
    {
      key: 'remove',
      label: t('transfers.deleteLine'),
      width: WIDTH.remove,
      bare: true,
      render: (l, c) => cellsOf(l, c.index).remove,
    },
  ]
}
