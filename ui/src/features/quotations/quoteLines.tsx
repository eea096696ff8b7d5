import type { PickerSelectState } from '../../api/pickers'
import type { LineColumn } from '../../components/document/LineGrid'
import {
  amountColumn,
  moneyColumn,
  percentColumn,
  productColumn,
  quantityColumn,
  removeColumn,
  unitColumn,
  type ProductLookup,
} from '../../components/document/columns'
import { lineAmounts } from '../../components/document/lines'
import type { QuoteLine } from './model'

// The columns of a quotation line: product, unit, quantity (whole where the
// unit must be), price, discount and VAT percent, the line's amount and delete.

type Tx = (k: string) => string

export interface QuoteLineActions {
  readOnly: boolean
  options: { value: string; label: string }[]
  products: ProductLookup
  mustRound: Set<string>
  /** Lines whose quantity breaks a whole unit, marked under their quantity. */
  wholeKeys: number[]
  setLine: (key: number, patch: Partial<QuoteLine>) => void
  chooseProduct: (l: QuoteLine, id: string) => void
  chooseUnit: (l: QuoteLine, unit: string) => void
  quick: (l: QuoteLine, name: string) => void
  search: (text: string) => void
  /** The product list's load, shown by every line's picker. */
  list?: PickerSelectState
  remove: (l: QuoteLine) => void
}

export function quoteLineColumns(t: Tx, a: QuoteLineActions): (LineColumn<QuoteLine> | false)[] {
  const { readOnly, setLine } = a
  const off = () => readOnly
  return [
    productColumn<QuoteLine>({
      label: t('quotations.lineProduct'),
      options: a.options,
      products: a.products,
      placeholder: t('quotations.chooseProduct'),
      disabled: off,
      onChoose: a.chooseProduct,
      onQuick: readOnly ? undefined : a.quick,
      onSearch: a.search,
      list: a.list,
    }),
    unitColumn<QuoteLine>({
      label: t('quotations.lineUnit'),
      products: a.products,
      onChange: a.chooseUnit,
      disabled: off,
    }),
    quantityColumn<QuoteLine>({
      label: t('quotations.lineQty'),
      products: a.products,
      mustRound: a.mustRound,
      wholeBy: 'line',
      decimals: 3,
      liveWhole: false,
      disabled: off,
      min: () => 0.001,
      onChange: (l, q) => setLine(l.key, { quantity: q }),
      below: (l) =>
        a.wholeKeys.includes(l.key) && <p className="mt-0.5 text-xs text-destructive">{t('docs.lines.mustWhole')}</p>,
    }),
    moneyColumn<QuoteLine>({
      key: 'price',
      label: t('quotations.linePrice'),
      value: (l) => l.unit_price,
      onChange: (l, v) => setLine(l.key, { unit_price: v }),
      enterAdds: true,
      disabled: off,
    }),
    percentColumn<QuoteLine>({
      key: 'discountPct',
      label: t('quotations.lineDiscount'),
      value: (l) => l.discount_pct,
      onChange: (l, v) => setLine(l.key, { discount_pct: v }),
      disabled: off,
    }),
    percentColumn<QuoteLine>({
      key: 'vatPct',
      label: t('quotations.lineVat'),
      value: (l) => l.vat_pct,
      onChange: (l, v) => setLine(l.key, { vat_pct: v }),
      disabled: off,
    }),
    amountColumn<QuoteLine>({
      key: 'amount',
      label: t('quotations.lineTotal'),
      value: (l) => lineAmounts(l).line_total,
      strong: true,
    }),
    !readOnly && removeColumn<QuoteLine>({ label: t('quotations.deleteLine'), onRemove: a.remove }),
  ]
}
