import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import type { SelectOption } from '../../components/SelectField'
import type { PickerSelectState } from '../../api/pickers'
import type { CellContext, LineColumn } from '../../components/document/LineGrid'
import {
  amountColumn,
  moneyColumn,
  percentColumn,
  productColumn,
  quantityColumn,
  removeColumn,
  unitColumn,
  warehouseColumn,
  WIDTH,
  type ProductLookup,
} from '../../components/document/columns'
import { consumedText, discountFromAmount, lineAmounts } from '../../components/document/lines'
import { formatDate, formatNumber } from '../../lib/format'
import { t } from '../../i18n'
import { generatedLot, type PurchaseLine } from './model'

/** What the purchase line columns read and change; the form gives it. */
export interface PurchaseColumnsInput {
  products: ProductLookup & { search: (q: string) => void }
  productOptions: SelectOption[]
  warehouseOptions: SelectOption[]
  /** The loads of the product and warehouse lists, shown by every line's pickers. */
  productList?: PickerSelectState
  warehouseList?: PickerSelectState
  createWarehouse: (name: string) => Promise<string | null>
  mustRound: Set<string>
  /** Goods of the line already taken out by later documents. */
  consumed: (l: PurchaseLine) => number
  /** The line's stored lot has movements already. */
  lotLocked: (l: PurchaseLine) => boolean
  showLot: boolean
  showExpiry: boolean
  setLine: (key: number, patch: Partial<PurchaseLine>) => void
  chooseProduct: (key: number, id: string) => void
  changeUnit: (key: number, unit: string) => void
  quickProduct: (key: number, name: string) => void
  removeLine: (key: number) => void
}

const LOCKED = 1e-9

// The width of the next column (WIDTH.amount) added, written out for the style sheet's build.
const HINT = 'relative mt-0.5 w-[calc(100%+104px)] truncate text-xs text-muted-foreground'

/** The price suggestion under a line's price: the last purchase, or that there was none. */
function priceHint(l: PurchaseLine) {
  // One line under the price, however narrow the column: it runs on under
  // the line's amount (nothing stands there), and the whole text (and the
  // order it comes from) is the pointer's.
  if (l.hint) {
    const h = l.hint
    const text = t('purchases.lastPrice', {
      price: formatNumber(h.source_price ?? h.price ?? 0, 0),
      unit: h.source_unit ?? l.unit,
      supplier: h.source_supplier ?? '',
      date: formatDate(h.date),
    })
    return (
      <p className={HINT} title={h.order_no ? `${text} · ${h.order_no}` : text}>
        {text}
      </p>
    )
  }
  return l.hint === null && !l.id ? (
    <p className={HINT} title={t('purchases.noLastPrice')}>
      {t('purchases.noLastPrice')}
    </p>
  ) : null
}

/** The lot of a line, typed or made by the button; a lot whose goods moved already is fixed. */
function lotColumnOf(o: PurchaseColumnsInput, locked: (l: PurchaseLine) => boolean): LineColumn<PurchaseLine> {
  return {
    key: 'lot',
    label: t('purchases.colLot'),
    width: 230,
    render: (l: PurchaseLine, c: CellContext) => {
      const tracked = !!o.products.get(l.product_id)?.track_lot_serial
      const fixed = locked(l) || o.lotLocked(l)
      return (
        <div className="flex items-center gap-1">
          <input
            aria-label={c.name}
            className="h-9 w-full min-w-0 rounded-lg border px-3 disabled:opacity-60"
            value={l.lot_serial}
            disabled={fixed}
            title={fixed ? t('purchases.lotLocked') : undefined}
            placeholder={tracked ? t('purchases.lotRequired') : t('purchases.lotOptional')}
            onChange={(e) => o.setLine(l.key, { lot_serial: e.target.value })}
          />
          {tracked && !fixed && (
            <Button
              variant="outline"
              size="sm"
              // A typed lot is the usual case: Tab goes on past the button.
              tabIndex={-1}
              className="shrink-0 whitespace-nowrap"
              onClick={() => o.setLine(l.key, { lot_serial: generatedLot(c.n) })}
            >
              {t('purchases.autoLot')}
            </Button>
          )}
        </div>
      )
    },
  }
}

/** The expiry date of a line whose product has one. */
function expiryColumnOf(o: PurchaseColumnsInput): LineColumn<PurchaseLine> {
  return {
    key: 'expiry',
    label: t('purchases.colExpiry'),
    width: WIDTH.expiry,
    fold: 2,
    enterAdds: true,
    render: (l: PurchaseLine, c: CellContext) =>
      o.products.get(l.product_id)?.has_expiry ? (
        <DateField ariaLabel={c.name} value={l.expires_at} onChange={(v) => o.setLine(l.key, { expires_at: v })} />
      ) : (
        <span className="block leading-9">—</span>
      ),
  }
}

/**
 * The columns of a purchase line. A line whose goods were partly sold keeps
 * its product, warehouse, unit and lot, and its quantity cannot go below
 * what left the warehouse.
 */
export function purchaseColumns(o: PurchaseColumnsInput): LineColumn<PurchaseLine>[] {
  const locked = (l: PurchaseLine) => o.consumed(l) > LOCKED
  const lotColumn = lotColumnOf(o, locked)
  const expiryColumn = expiryColumnOf(o)
  return [
    productColumn<PurchaseLine>({
      label: t('purchases.colProduct'),
      options: o.productOptions,
      products: o.products,
      placeholder: t('purchases.chooseProduct'),
      onChoose: (l, id) => o.chooseProduct(l.key, id),
      onQuick: (l, name) => o.quickProduct(l.key, name),
      onSearch: o.products.search,
      disabled: locked,
      list: o.productList,
    }),
    warehouseColumn<PurchaseLine>({
      label: t('purchases.colWarehouse'),
      options: o.warehouseOptions,
      placeholder: t('purchases.warehousePlaceholder'),
      onChange: (l, v) => o.setLine(l.key, { warehouse_id: v }),
      list: o.warehouseList,
      onCreate: o.createWarehouse,
      disabled: locked,
    }),
    unitColumn<PurchaseLine>({
      label: t('purchases.colUnit'),
      products: o.products,
      onChange: (l, u) => o.changeUnit(l.key, u),
      disabled: locked,
    }),
    quantityColumn<PurchaseLine>({
      label: t('purchases.colQty'),
      products: o.products,
      mustRound: o.mustRound,
      onChange: (l, q) => o.setLine(l.key, { quantity: q }),
      min: (l) => (locked(l) ? o.consumed(l) : 0),
      title: (l) => (locked(l) ? t('docs.lock.tooltip') : undefined),
      below: (l) =>
        locked(l) ? (
          <p className="mt-0.5 text-xs text-warning" title={t('docs.lock.tooltip')}>
            {consumedText(o.consumed(l))}
          </p>
        ) : null,
    }),
    moneyColumn<PurchaseLine>({
      key: 'price',
      label: t('purchases.colPrice'),
      value: (l) => l.unit_price,
      onChange: (l, v) => o.setLine(l.key, { unit_price: v, priceTyped: true }),
      enterAdds: true,
      below: priceHint,
    }),
    percentColumn<PurchaseLine>({
      key: 'discountPct',
      label: t('purchases.colDiscountPct'),
      value: (l) => l.discount_pct,
      onChange: (l, v) => o.setLine(l.key, { discount_pct: v }),
      fold: 1,
    }),
    moneyColumn<PurchaseLine>({
      key: 'discountAmount',
      label: t('purchases.colDiscountAmount'),
      value: (l) => lineAmounts(l).discount_amount,
      onChange: (l, v) => o.setLine(l.key, { discount_pct: discountFromAmount(l, v).discount_pct }),
      fold: 1,
    }),
    percentColumn<PurchaseLine>({
      key: 'vatPct',
      label: t('purchases.colVatPct'),
      value: (l) => l.vat_pct,
      onChange: (l, v) => o.setLine(l.key, { vat_pct: v }),
      fold: 1,
    }),
    amountColumn<PurchaseLine>({
      key: 'amount',
      label: t('purchases.colTotal'),
      value: (l) => lineAmounts(l).line_total,
      strong: true,
    }),
    ...(o.showLot ? [lotColumn] : []),
    ...(o.showExpiry ? [expiryColumn] : []),
    removeColumn<PurchaseLine>({
      label: t('purchases.deleteLine'),
      hidden: locked,
      onRemove: (l) => o.removeLine(l.key),
    }),
  ]
}
