import { useTranslation } from 'react-i18next'
import { SelectField, type SelectOption } from '../../components/SelectField'
import type { PickerSelectState } from '../../api/pickers'
import type { LineCaches } from '../../components/document/caches'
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
} from '../../components/document/columns'
import { discountFromAmount, lineAmounts, lotExpired, lotLabel, unitFactor } from '../../components/document/lines'
import { formatDate } from '../../lib/format'
import type { ProductLookup } from './model'
import type { SaleLine } from './saleMath'

/** The lot of a sale line: the lots of its product in its warehouse, with expiry marks. */
function LotCell({
  line,
  name,
  products,
  caches,
  onChange,
}: {
  line: SaleLine
  name: string
  products: ProductLookup
  caches: LineCaches
  onChange: (lot: string) => void
}) {
  const { t } = useTranslation()
  const p = products.get(line.product_id)
  if (!p?.track_lot_serial) return <span className="block leading-9 text-muted-foreground">—</span>
  const factor = unitFactor(p, line.unit)
  const lots = line.warehouse_id ? caches.lotsOf(line.product_id, line.warehouse_id) : []
  const lotOptions = lots.map((l) => ({
    value: l.lot_serial ?? '',
    label: lotLabel(l, factor, line.unit || p.unit || '', p.unit ?? ''),
  }))
  if (line.lot_serial && !lotOptions.some((o) => o.value === line.lot_serial))
    lotOptions.unshift({ value: line.lot_serial, label: line.lot_serial })
  const chosenLot = lots.find((l) => l.lot_serial === line.lot_serial)
  const expired = !!chosenLot && lotExpired(chosenLot.expires_at)
  return (
    <>
      <SelectField
        compact
        ariaLabel={name}
        options={lotOptions}
        value={line.lot_serial}
        disabled={!line.warehouse_id}
        placeholder={t('sales.chooseLot')}
        // The cell is narrow: the chosen lot shows its code and expiry, the stock only in the list.
        shownText={
          chosenLot?.expires_at ? (
            <>
              <span className="code-word">{line.lot_serial}</span> — {t('docs.lines.expiry')}{' '}
              {formatDate(chosenLot.expires_at)}
            </>
          ) : undefined
        }
        className={
          expired ? 'rounded-lg ring-2 ring-destructive' : !line.lot_serial ? 'rounded-lg ring-2 ring-warning' : ''
        }
        onChange={onChange}
      />
      {expired && (
        <p className="mt-0.5 text-xs text-destructive">
          {t('docs.lines.lotExpiredSale', { lot: line.lot_serial, date: formatDate(chosenLot?.expires_at) })}
        </p>
      )}
    </>
  )
}

export interface SaleColumnsConfig {
  t: (k: string) => string
  products: ProductLookup
  productOptions: SelectOption[]
  warehouseOptions: SelectOption[]
  caches: LineCaches
  /** Some line's product keeps lots: the lot column shows. */
  showLot: boolean
  onProduct: (line: SaleLine, id: string) => void
  /** Absent for a role that may not add products. */
  onQuickProduct?: (line: SaleLine, name: string) => void
  onSearchProduct: (q: string) => void
  /** The loads of the product and warehouse lists, shown by every line's pickers. */
  productList?: PickerSelectState
  warehouseList?: PickerSelectState
  /** Absent for a role that may not add warehouses. */
  onCreateWarehouse?: (name: string) => Promise<string | null>
  onUnit: (line: SaleLine, unit: string) => void
  /** A change typed into one line. */
  onLine: (line: SaleLine, patch: Partial<SaleLine>) => void
  onRemove: (line: SaleLine) => void
}

/**
 * The columns of a sale line, in the one order every line is filled in:
 * product, warehouse, lot (lines of lot-kept goods), unit, quantity, price.
 * Enter in the last line's quantity or price adds a line; the discount and VAT columns fold under the line first when
 * the form is narrow. A typed price is the clerk's: no suggestion replaces it.
 */
export function saleColumns(c: SaleColumnsConfig): LineColumn<SaleLine>[] {
  const { t } = c
  return [
    productColumn<SaleLine>({
      label: t('sales.colProduct'),
      options: c.productOptions,
      products: c.products,
      placeholder: t('sales.chooseProduct'),
      onChoose: c.onProduct,
      onQuick: c.onQuickProduct,
      onSearch: c.onSearchProduct,
      list: c.productList,
    }),
    warehouseColumn<SaleLine>({
      label: t('sales.colWarehouse'),
      options: c.warehouseOptions,
      placeholder: t('sales.warehousePlaceholder'),
      onChange: (l, v) => c.onLine(l, { warehouse_id: v }),
      onCreate: c.onCreateWarehouse,
      list: c.warehouseList,
    }),
    // The lot is chosen among the warehouse's lots, right after the warehouse: every line keeps one order of fields.
    ...(c.showLot
      ? [
          {
            key: 'lot',
            label: t('sales.colLot'),
            width: WIDTH.lot,
            render: (l: SaleLine, cell: CellContext) => (
              <LotCell
                line={l}
                name={cell.name}
                products={c.products}
                caches={c.caches}
                onChange={(v) => c.onLine(l, { lot_serial: v })}
              />
            ),
          },
        ]
      : []),
    unitColumn<SaleLine>({ label: t('sales.colUnit'), products: c.products, onChange: c.onUnit }),
    quantityColumn<SaleLine>({
      label: t('sales.colQty'),
      products: c.products,
      mustRound: c.caches.mustRound,
      onChange: (l, q) => c.onLine(l, { quantity: q }),
      stockOf: (l) => (l.product_id && l.warehouse_id ? c.caches.onHandOf(l.warehouse_id, l.product_id) : undefined),
    }),
    moneyColumn<SaleLine>({
      key: 'price',
      label: t('sales.colPrice'),
      value: (l) => l.unit_price,
      onChange: (l, v) => c.onLine(l, { unit_price: v, priceTyped: true }),
      enterAdds: true,
    }),
    percentColumn<SaleLine>({
      key: 'discountPct',
      label: t('sales.colDiscountPct'),
      value: (l) => l.discount_pct,
      onChange: (l, v) => c.onLine(l, { discount_pct: v }),
      fold: 1,
    }),
    moneyColumn<SaleLine>({
      key: 'discountAmount',
      label: t('sales.colDiscountAmount'),
      value: (l) => lineAmounts(l).discount_amount,
      onChange: (l, v) => c.onLine(l, { discount_pct: discountFromAmount(l, v).discount_pct }),
      fold: 1,
    }),
    percentColumn<SaleLine>({
      key: 'vatPct',
      label: t('sales.colVatPct'),
      value: (l) => l.vat_pct,
      onChange: (l, v) => c.onLine(l, { vat_pct: v }),
      fold: 1,
    }),
    amountColumn<SaleLine>({
      key: 'vatAmount',
      label: t('sales.colVatAmount'),
      value: (l) => lineAmounts(l).vat_amount,
      fold: 1,
    }),
    amountColumn<SaleLine>({
      key: 'amount',
      label: t('sales.colTotal'),
      value: (l) => lineAmounts(l).line_total,
      strong: true,
    }),
    removeColumn<SaleLine>({ label: t('sales.deleteLine'), onRemove: c.onRemove }),
  ]
}
