// The rules of a stock transfer form, apart from the screen: the form of a
// stored transfer, the lines that count, the consumption that locks a line,
// the checks before saving and the body sent.
import { isoDateOf, todayIso, toSeconds } from '../../lib/format'
import { breaksWholeUnit, unitFactor, type ProductLite } from '../../components/document/lines'

export interface TransferRow {
  id: string
  transfer_no: string
  transfer_date: number
  from_warehouse_id?: string
  from_warehouse_name?: string | null
  to_warehouse_id?: string
  to_warehouse_name?: string | null
  note?: string | null
  updated_at?: number | null
  items?: StoredItem[] | null
  [k: string]: unknown
}

interface StoredItem {
  id?: string
  product_id: string
  unit: string
  quantity: number
  lot_serial?: string | null
  from_warehouse_id?: string | null
  to_warehouse_id?: string | null
}

export interface TransferLine {
  key: number
  id?: string
  product_id: string
  unit: string
  quantity: number
  lot_serial: string
  from_warehouse_id: string
  to_warehouse_id: string
}

export interface TransferForm {
  transfer_date: string
  from_warehouse_id: string
  to_warehouse_id: string
  note: string
  items: TransferLine[]
}

export interface ConsumptionLine {
  product_id: string
  warehouse_id: string
  lot_serial?: string | null
  consumed: number
}

let lineSeq = 0
/** A new line; after `above` it takes that line's warehouses, as most lines of a transfer share them. */
export const emptyLine = (above?: TransferLine): TransferLine => ({
  key: ++lineSeq,
  product_id: '',
  unit: '',
  quantity: 1,
  lot_serial: '',
  from_warehouse_id: above?.from_warehouse_id ?? '',
  to_warehouse_id: above?.to_warehouse_id ?? '',
})

export const blankTransfer = (): TransferForm => ({
  transfer_date: todayIso(),
  from_warehouse_id: '',
  to_warehouse_id: '',
  note: '',
  items: [emptyLine()],
})

/** A line nobody touched: no product, no lot typed, no warehouse chosen. */
/** Nothing typed in the line: no product, no lot, and no warehouse but those it took from the line above. */
export const isUntouchedLine = (l: TransferLine, above?: TransferLine) =>
  !l.product_id &&
  !l.lot_serial.trim() &&
  ((!l.from_warehouse_id && !l.to_warehouse_id) ||
    (!!above && l.from_warehouse_id === above.from_warehouse_id && l.to_warehouse_id === above.to_warehouse_id))

/** The lines to save: untouched empty lines left at the end are dropped, not refused (one line always stays). */
export function withoutUntouchedEnd(items: TransferLine[]): TransferLine[] {
  let end = items.length
  while (end > 1 && isUntouchedLine(items[end - 1], items[end - 2])) end--
  return end === items.length ? items : items.slice(0, end)
}

/** The form of a stored transfer; a line without warehouses takes the header's. */
export function formFromTransfer(
  d: TransferRow,
  mode: 'edit' | 'view' | 'duplicate',
  products: Map<string, ProductLite>,
): TransferForm {
  const items = (d.items ?? []).map<TransferLine>((it) => {
    const tracked = !!products.get(it.product_id)?.track_lot_serial
    return {
      key: ++lineSeq,
      id: mode === 'duplicate' ? undefined : it.id,
      product_id: it.product_id,
      unit: it.unit ?? '',
      quantity: Number(it.quantity) || 0,
      // A copy must pick its lots again, but a free lot text of an untracked product is kept.
      lot_serial: mode === 'duplicate' && tracked ? '' : (it.lot_serial ?? ''),
      from_warehouse_id: it.from_warehouse_id || d.from_warehouse_id || '',
      to_warehouse_id: it.to_warehouse_id || d.to_warehouse_id || '',
    }
  })
  return {
    transfer_date: mode === 'duplicate' ? todayIso() : isoDateOf(d.transfer_date) || todayIso(),
    from_warehouse_id: d.from_warehouse_id ?? '',
    to_warehouse_id: d.to_warehouse_id ?? '',
    note: d.note ?? '',
    items: items.length ? items : [emptyLine()],
  }
}

/** Consumed quantity of a line: same product, its destination and the same lot. */
export function lineConsumption(line: TransferLine, consumption: ConsumptionLine[]): number {
  const lot = line.lot_serial.trim()
  return consumption
    .filter(
      (c) =>
        c.product_id === line.product_id &&
        c.warehouse_id === line.to_warehouse_id &&
        (c.lot_serial ?? '').trim() === lot,
    )
    .reduce((s, c) => s + (Number(c.consumed) || 0), 0)
}

export interface TransferErrors {
  above?: string
  under?: string
}

/** The browser's checks before saving; later rules of one place replace earlier ones. */
export function validateTransfer(
  f: TransferForm,
  products: Map<string, ProductLite>,
  mustRound: Set<string>,
  t: (k: string, v?: Record<string, unknown>) => string,
): TransferErrors {
  const e: TransferErrors = {}
  const withProduct = f.items.filter((l) => l.product_id)
  if (
    !withProduct.some((l) => l.quantity > 0) ||
    f.items.some((l) => !l.product_id) ||
    withProduct.some((l) => l.quantity <= 0)
  )
    e.under = t('transfers.errProducts')
  if (withProduct.some((l) => !l.from_warehouse_id)) e.above = t('transfers.errFrom')
  if (withProduct.some((l) => !l.to_warehouse_id)) e.above = t('transfers.errTo')
  if (withProduct.some((l) => l.from_warehouse_id && l.from_warehouse_id === l.to_warehouse_id))
    e.above = t('transfers.errSame')
  const noLot = withProduct.find((l) => products.get(l.product_id)?.track_lot_serial && !l.lot_serial.trim())
  if (noLot) e.under = t('docs.lines.lotRequired', { code: products.get(noLot.product_id)?.name ?? '' })
  if (
    withProduct.some((l) => {
      const p = products.get(l.product_id)
      return breaksWholeUnit(p?.unit, l.quantity, unitFactor(p, l.unit), mustRound)
    })
  )
    e.under = t('docs.lines.mustWhole')
  return e
}

export function transferBody(f: TransferForm): Record<string, unknown> {
  return {
    transfer_date: toSeconds(f.transfer_date),
    from_warehouse_id: f.from_warehouse_id,
    to_warehouse_id: f.to_warehouse_id,
    note: f.note,
    items: f.items
      .filter((l) => l.product_id)
      .map((l) => ({
        product_id: l.product_id,
        unit: l.unit,
        quantity: l.quantity,
        lot_serial: l.lot_serial.trim(),
        from_warehouse_id: l.from_warehouse_id,
        to_warehouse_id: l.to_warehouse_id,
      })),
  }
}
