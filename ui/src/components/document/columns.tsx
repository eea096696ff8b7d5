import type { ReactNode } from 'react'
import { Trash2 } from 'lucide-react'
import { MoneyField, NumberField } from '../NumberField'
import { ProductThumb } from '../ProductThumb'
import { SelectField, type SelectOption } from '../SelectField'
import type { PickerSelectState } from '../../api/pickers'
import { formatNumber } from '../../lib/format'
import { t } from '../../i18n'
import { confirmAsk } from '../../stores/dialogs'
import { markEdited } from '../../lib/edits'
import type { LineColumn } from './LineGrid'
import { breaksWholeUnit, normUnit, stockHint, unitFactor, unitOptions, type ProductLite } from './lines'

// The columns document forms share, as descriptors for `LineGrid`. Widths
// are what the cell needs (its field and the grid's narrow cell padding) to
// show its whole value at the form's font: a money field holds
// "12.500.000 ₫", a quantity "1.250,5", a unit "Thùng". A sale line with all
// its columns, the lot's among them, fits one row of a 1366 px window.

export const WIDTH = {
  product: 188,
  warehouse: 124,
  unit: 92,
  quantity: 84,
  money: 120,
  pct: 56,
  amount: 104,
  lot: 160,
  expiry: 132,
  remove: 32,
}

export interface ProductLookup {
  get: (id: string) => ProductLite | undefined
}

interface Lined {
  key: number
  product_id: string
}

export function productColumn<L extends Lined>(o: {
  label: string
  options: SelectOption[]
  products: ProductLookup
  placeholder: string
  onChoose: (line: L, id: string) => void
  onQuick?: (line: L, name: string) => void
  onSearch?: (q: string) => void
  disabled?: (line: L) => boolean
  /** The product list's load: each line's picker waits for it, or says it failed and offers to try again. */
  list?: PickerSelectState
}): LineColumn<L> {
  return {
    key: 'product',
    label: o.label,
    width: WIDTH.product,
    grow: true,
    render: (l, c) => {
      const p = o.products.get(l.product_id)
      return (
        <div className="flex min-w-0 items-center gap-2">
          <ProductThumb filename={p?.image_filename as string | undefined} size={36} alt={p?.name ?? ''} />
          <div className="min-w-0 flex-1">
            <SelectField
              compact
              ariaLabel={c.name}
              options={o.options}
              value={l.product_id}
              disabled={o.disabled?.(l)}
              placeholder={o.placeholder}
              onChange={(v) => o.onChoose(l, v)}
              onCreate={o.onQuick ? (text) => o.onQuick?.(l, text) : undefined}
              createLabel={(text) => t('docs.quickProduct.option', { name: text })}
              onSearchChange={o.onSearch}
              {...o.list}
              // The name tells two beers apart; the code stays in the list and the tooltip.
              shownText={p?.name}
            />
          </div>
        </div>
      )
    },
  }
}

export function warehouseColumn<L extends Lined & { warehouse_id: string }>(o: {
  label: string
  options: SelectOption[]
  placeholder: string
  onChange: (line: L, id: string) => void
  onCreate?: (name: string) => Promise<string | null>
  disabled?: (line: L) => boolean
  /** The warehouse list's load, as for the product column. */
  list?: PickerSelectState
}): LineColumn<L> {
  return {
    key: 'warehouse',
    label: o.label,
    width: WIDTH.warehouse,
    render: (l, c) => (
      <SelectField
        compact
        ariaLabel={c.name}
        options={o.options}
        value={l.warehouse_id}
        disabled={o.disabled?.(l)}
        placeholder={o.placeholder}
        onChange={(v) => o.onChange(l, v)}
        onCreate={o.onCreate}
        createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
        passedWhenFilled
        {...o.list}
      />
    ),
  }
}

/**
 * The options of a line's unit picker. A product sold in one unit leaves
 * nothing to choose: the pick of the product goes on past it to the
 * quantity (Tab still stops there).
 */
export function unitChoices(
  p: ProductLite | undefined,
  lineUnit: string,
): { options: SelectOption[]; passedWhenFilled: boolean } {
  const units = unitOptions(p, lineUnit)
  return { options: units.map((u) => ({ value: u, label: u })), passedWhenFilled: units.length <= 1 }
}

export function unitColumn<L extends Lined & { unit: string }>(o: {
  label: string
  products: ProductLookup
  onChange: (line: L, unit: string) => void
  disabled?: (line: L) => boolean
}): LineColumn<L> {
  return {
    key: 'unit',
    label: o.label,
    width: WIDTH.unit,
    render: (l, c) => {
      const p = o.products.get(l.product_id)
      return (
        <SelectField
          compact
          ariaLabel={c.name}
          searchable={false}
          {...unitChoices(p, l.unit)}
          value={l.unit}
          disabled={!p || o.disabled?.(l)}
          placeholder="—"
          onChange={(u) => o.onChange(l, u)}
        />
      )
    },
  }
}

/**
 * The quantity, with the whole-unit rule (0 decimals while the unit that
 * counts must be whole, and the message under it when broken) and, where the
 * page gives the stock, the stock hint under it.
 */
export function quantityColumn<L extends Lined & { unit: string; quantity: number }>(o: {
  label: string
  products: ProductLookup
  mustRound: Set<string>
  onChange: (line: L, q: number) => void
  /** On-hand in base units of the line's product in its warehouse; undefined hides the hint. */
  stockOf?: (line: L) => number | undefined
  min?: (line: L) => number
  /** Decimals 0 when the line unit is the base unit and must be whole ("base"), or whenever the line unit must be whole ("line"). */
  wholeBy?: 'base' | 'line'
  below?: (line: L) => ReactNode
  title?: (line: L) => string | undefined
  /** Decimals while the unit need not be whole (2 by default). */
  decimals?: number
  /** False: the page checks whole units itself on saving, so no message shows while typing. */
  liveWhole?: boolean
  disabled?: (line: L) => boolean
}): LineColumn<L> {
  return {
    key: 'quantity',
    label: o.label,
    width: WIDTH.quantity,
    enterAdds: true,
    render: (l, c) => {
      const p = o.products.get(l.product_id)
      const factor = unitFactor(p, l.unit)
      const whole =
        !!p &&
        (o.wholeBy === 'line'
          ? o.mustRound.has(normUnit(l.unit || p.unit))
          : (!l.unit || l.unit === p.unit) && o.mustRound.has(normUnit(p.unit)))
      const breaks = o.liveWhole !== false && !!p && breaksWholeUnit(p.unit, l.quantity, factor, o.mustRound)
      const onHand = p ? o.stockOf?.(l) : undefined
      const hint =
        onHand !== undefined && p ? stockHint(onHand, factor, l.unit || p.unit || '', p.unit ?? '', l.quantity) : null
      return (
        <div title={o.title?.(l)}>
          <NumberField
            ariaLabel={c.name}
            value={l.quantity}
            min={o.min?.(l) ?? 0}
            decimals={whole ? 0 : (o.decimals ?? 2)}
            disabled={o.disabled?.(l)}
            onChange={(q) => o.onChange(l, q)}
          />
          {hint && (
            <p
              className={`whitespace-nowrap text-[11px] leading-3 ${hint.over ? 'text-warning' : 'text-muted-foreground'}`}
            >
              {hint.text}
            </p>
          )}
          {breaks && <p className="mt-0.5 text-xs text-destructive">{t('docs.lines.mustWhole')}</p>}
          {o.below?.(l)}
        </div>
      )
    },
  }
}

export function moneyColumn<L extends Lined>(o: {
  key: string
  label: string
  value: (line: L) => number
  onChange: (line: L, v: number) => void
  enterAdds?: boolean
  fold?: number
  below?: (line: L) => ReactNode
  disabled?: (line: L) => boolean
}): LineColumn<L> {
  return {
    key: o.key,
    label: o.label,
    width: WIDTH.money,
    enterAdds: o.enterAdds,
    fold: o.fold,
    render: (l, c) => (
      <div>
        <MoneyField
          ariaLabel={c.name}
          value={o.value(l)}
          min={0}
          disabled={o.disabled?.(l)}
          onChange={(v) => o.onChange(l, v)}
        />
        {o.below?.(l)}
      </div>
    ),
  }
}

export function percentColumn<L extends Lined>(o: {
  key: string
  label: string
  value: (line: L) => number
  onChange: (line: L, v: number) => void
  fold?: number
  disabled?: (line: L) => boolean
}): LineColumn<L> {
  return {
    key: o.key,
    label: o.label,
    width: WIDTH.pct,
    fold: o.fold,
    render: (l, c) => (
      <NumberField
        ariaLabel={c.name}
        value={o.value(l)}
        min={0}
        max={100}
        disabled={o.disabled?.(l)}
        onChange={(v) => o.onChange(l, v)}
      />
    ),
  }
}

/** A computed amount: read only, its whole figure always shown. */
export function amountColumn<L extends Lined>(o: {
  key: string
  label: string
  value: (line: L) => number
  strong?: boolean
  fold?: number
}): LineColumn<L> {
  return {
    key: o.key,
    label: o.label,
    width: WIDTH.amount,
    align: 'right',
    fold: o.fold,
    render: (l, c) => (
      <span
        aria-label={c.name}
        className={`block whitespace-nowrap leading-9 tabular-nums ${o.strong ? 'font-medium' : ''}`}
      >
        {formatNumber(o.value(l), 0)}
      </span>
    ),
  }
}

/**
 * Removes a line: a click of the mouse at once; from the keyboard (Enter or
 * Space on the button, Ctrl+Delete in the line) a line that holds something
 * is removed only once the question is answered, Cancel being what Enter
 * answers. The focus then goes to the line that took its place.
 */
export async function removeLine<L extends { product_id: string; lot_serial?: string; note?: string }>(
  l: L,
  at: { button: HTMLElement; n: number; byKeyboard: boolean; name?: string },
  onRemove: (line: L) => void,
): Promise<void> {
  const grid = at.button.closest<HTMLElement>('.line-grid')
  const index = at.n - 1
  if (at.byKeyboard && !isBlankLine(l)) {
    const yes = await confirmAsk(t('ui.deleteLine', { n: at.n, what: at.name ? ` (${at.name})` : '' }), {
      title: t('ui.deleteLineTitle'),
      confirmLabel: t('actions.delete'),
      variant: 'destructive',
      cancelFirst: true,
    })
    if (!yes) return
  }
  markEdited(at.button)
  // The grid puts the focus on the line that takes this one's place once it is drawn.
  if (grid) grid.dataset.focusLine = String(index)
  onRemove(l)
}

export function removeColumn<L extends Lined & { lot_serial?: string; note?: string; product_name?: string }>(o: {
  label: string
  onRemove: (line: L) => void
  hidden?: (line: L) => boolean
}): LineColumn<L> {
  return {
    key: 'remove',
    label: o.label,
    width: WIDTH.remove,
    bare: true,
    render: (l, c) =>
      o.hidden?.(l) ? null : (
        <button
          type="button"
          aria-label={c.name}
          title={`${o.label} (Ctrl+Delete)`}
          className="rounded p-1 text-destructive hover:bg-accent"
          // A click of the mouse has a count; Enter, Space and Ctrl+Delete have none.
          onClick={(e) =>
            void removeLine(
              l,
              { button: e.currentTarget, n: c.n, byKeyboard: e.detail === 0, name: l.product_name },
              o.onRemove,
            )
          }
        >
          <Trash2 className="h-4 w-4" />
        </button>
      ),
  }
}

/** True for a line nobody has touched: no product and nothing typed. */
export function isBlankLine(l: { product_id: string; lot_serial?: string; note?: string }): boolean {
  return !l.product_id && !(l.lot_serial ?? '').trim() && !(l.note ?? '').trim()
}

/** The lines to save: an untouched empty line left at the end is dropped, not refused. */
export function withoutTrailingBlank<L extends { product_id: string; lot_serial?: string; note?: string }>(
  lines: L[],
): L[] {
  let end = lines.length
  while (end > 1 && isBlankLine(lines[end - 1])) end--
  return end === lines.length ? lines : lines.slice(0, end)
}
