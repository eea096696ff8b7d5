// The rules of a return, apart from the screen, for both kinds: goods a
// customer brings back against a sale order and goods sent back to a
// supplier against a purchase order, or either without a source order. One
// kind descriptor names what differs (paths, keys, the price field); the
// quantities are held in base units so that a change of unit never changes
// what may still be returned.
import { toSeconds } from '../../lib/format'
import { breaksWholeUnit, mixedUnits, roundHalfUp, type ProductUnitRow } from '../../components/document/lines'

type T = (k: string, v?: Record<string, unknown>) => string

export type ReturnKind = 'sale' | 'purchase'

export interface KindConfig {
  path: string
  orderPath: string
  orderKey: 'sale_order_id' | 'purchase_order_id'
  orderNoKey: 'sale_order_no' | 'purchase_order_no'
  partyKey: 'customer_id' | 'supplier_id'
  partyNameKey: 'customer_name' | 'supplier_name'
  partyPath: string
  priceKey: 'unit_price' | 'cost_price'
  doneKey: 'sold' | 'bought'
  docType: string
  /** The page's own address. */
  pagePath: string
}

export const KINDS: Record<ReturnKind, KindConfig> = {
  sale: {
    path: '/sale-returns',
    orderPath: '/sales',
    orderKey: 'sale_order_id',
    orderNoKey: 'sale_order_no',
    partyKey: 'customer_id',
    partyNameKey: 'customer_name',
    partyPath: '/customers',
    priceKey: 'unit_price',
    doneKey: 'sold',
    docType: 'sale_return',
    pagePath: '/sales-returns',
  },
  purchase: {
    path: '/purchase-returns',
    orderPath: '/purchases',
    orderKey: 'purchase_order_id',
    orderNoKey: 'purchase_order_no',
    partyKey: 'supplier_id',
    partyNameKey: 'supplier_name',
    partyPath: '/suppliers',
    priceKey: 'cost_price',
    doneKey: 'bought',
    docType: 'purchase_return',
    pagePath: '/purchase-returns',
  },
}

/** What the page knows of a product: its base unit, its units and whether it tracks lots. */
export interface ProductDetail {
  unit: string
  units: ProductUnitRow[]
  track_lot_serial: boolean
}

/** A product record as the server answers it, bare or wrapped with its units. */
export function productDetailOf(d: Record<string, unknown> | null | undefined): ProductDetail {
  const r = d ?? {}
  const prod = (r.product && typeof r.product === 'object' ? r.product : r) as Record<string, unknown>
  return {
    unit: String(r.unit ?? prod.unit ?? ''),
    units: Array.isArray(r.units)
      ? (r.units as ProductUnitRow[])
      : Array.isArray(prod.units)
        ? (prod.units as ProductUnitRow[])
        : [],
    track_lot_serial: !!(r.track_lot_serial ?? prod.track_lot_serial),
  }
}

/** Base units in one `unit`; unknown details, a missing unit and a non-positive factor count as 1. */
export function detailFactor(d: ProductDetail | undefined, unit: string | undefined): number {
  if (!d || !unit || unit === d.unit) return 1
  const f = d.units.find((u) => u.unit_name === unit)?.conversion_factor
  return typeof f === 'number' && Number.isFinite(f) && f > 0 ? f : 1
}

/** The units a line may take: the line's own first when the product no longer has it, then the base unit and the others. */
export function unitsOfDetail(d: ProductDetail | undefined, lineUnit: string): string[] {
  const out: string[] = []
  for (const u of [d?.unit, ...(d?.units ?? []).map((x) => x.unit_name)]) if (u && !out.includes(u)) out.push(u)
  if (lineUnit && !out.includes(lineUnit)) out.unshift(lineUnit)
  return out
}

/** What the order traded of a product in one unit, at the terms of those lines. */
export interface ReturnableUnit {
  unit: string
  unit_price?: number
  cost_price?: number
  sold?: number
  bought?: number
  returned: number
  returnable: number
  discount_pct?: number
  vat_pct?: number
}

export interface ReturnableEntry extends ReturnableUnit {
  product_id: string
  product_name?: string
  track_lot?: boolean
  lots?: string[]
  /** One row per unit the order used, its first unit first; absent from older answers. */
  units?: ReturnableUnit[]
}

/** The terms a unit of the order was traded at. */
export interface UnitTerms {
  unit: string
  price: number
  discount_pct: number
  vat_pct: number
}

export interface ReturnLine {
  key: number
  product_id: string
  product_name: string
  unit: string
  quantity: number
  unit_price: number
  lot_serial: string
  warehouse_id: string
  vat_pct: number
  discount_pct: number
  track_lot: boolean
  lots: string[]
  source: boolean
  done_base?: number
  returned_base?: number
  returnable_base?: number
  /** Supplier returns: the source cost per base unit, the ceiling of the price. */
  cost_base?: number
  /** The units the order used, each at its own price, discount and VAT. */
  terms?: UnitTerms[]
  /** What the order took per base unit over all its lines: the price of a unit it did not use. */
  paid_base?: number
}

export interface StoredReturnItem {
  product_id: string
  product_name?: string
  unit?: string
  quantity: number
  unit_price?: number
  cost_price?: number
  lot_serial?: string | null
  warehouse_id?: string | null
  vat_pct?: number | null
  line_total?: number
}

export interface StoredReturn {
  [k: string]: unknown
  id: string
  return_no: string
  return_date: number
  warehouse_id?: string | null
  warehouse_name?: string | null
  note?: string | null
  total?: number | null
  updated_at?: number | null
  items?: StoredReturnItem[]
}

export interface ReturnForm {
  date: string
  /** Without a source order: the party is chosen and the goods typed line by line, each from its own warehouse. */
  standalone: boolean
  orderId: string
  partyId: string
  warehouseId: string
  note: string
  lines: ReturnLine[]
}

let seq = 0
export const emptyReturnLine = (): ReturnLine => ({
  key: ++seq,
  product_id: '',
  product_name: '',
  unit: '',
  quantity: 0,
  unit_price: 0,
  lot_serial: '',
  warehouse_id: '',
  vat_pct: 0,
  discount_pct: 0,
  track_lot: false,
  lots: [],
  source: false,
})

export const blankReturnForm = (date: string): ReturnForm => ({
  date,
  standalone: false,
  orderId: '',
  partyId: '',
  warehouseId: '',
  note: '',
  lines: [],
})

const round6 = (x: number) => Math.round(x * 1e6) / 1e6

const rowsOf = (e: ReturnableEntry): ReturnableUnit[] => (e.units && e.units.length > 0 ? e.units : [e])
const rowPrice = (kind: ReturnKind, u: ReturnableUnit) => Number(kind === 'sale' ? u.unit_price : u.cost_price) || 0
const rowDone = (kind: ReturnKind, u: ReturnableUnit) => Number(kind === 'sale' ? u.sold : u.bought) || 0

/** Each unit's terms, and what the order took per base unit over all of them. */
function orderTerms(
  e: ReturnableEntry,
  kind: ReturnKind,
  d: ProductDetail | undefined,
): { terms: UnitTerms[]; paid_base: number } {
  let amount = 0
  let base = 0
  const terms = rowsOf(e).map((u) => {
    amount += rowDone(kind, u) * rowPrice(kind, u)
    base += rowDone(kind, u) * detailFactor(d, u.unit)
    return {
      unit: u.unit,
      price: rowPrice(kind, u),
      discount_pct: Number(u.discount_pct) || 0,
      vat_pct: Number(u.vat_pct) || 0,
    }
  })
  return { terms, paid_base: base > 0 ? amount / base : 0 }
}

/**
 * A source line of one unit the order used (its first unit by default):
 * what was traded, returned and may still be returned in that unit, held in
 * base units, at the price, discount and VAT of those lines.
 */
export function lineFromReturnable(
  e: ReturnableEntry,
  kind: ReturnKind,
  d: ProductDetail | undefined,
  own = 0,
  row: ReturnableUnit = rowsOf(e)[0],
): ReturnLine {
  const f = detailFactor(d, row.unit)
  const price = rowPrice(kind, row)
  return {
    ...emptyReturnLine(),
    product_id: e.product_id,
    product_name: e.product_name ?? '',
    unit: row.unit,
    unit_price: price,
    vat_pct: Number(row.vat_pct) || 0,
    discount_pct: Number(row.discount_pct) || 0,
    track_lot: !!(e.track_lot ?? d?.track_lot_serial),
    lots: Array.isArray(e.lots) ? e.lots.filter(Boolean) : [],
    source: true,
    done_base: rowDone(kind, row) * f,
    // An edited return gives its own quantity back to what may still be returned.
    returned_base: Math.max(0, (Number(row.returned) || 0) * f - own),
    returnable_base: (Number(row.returnable) || 0) * f + own,
    cost_base: price / f,
    ...orderTerms(e, kind, d),
  }
}

/** One source line per unit of the order that may still be returned, and the names of the products returned in full already. */
export function sourceLines(
  list: ReturnableEntry[],
  kind: ReturnKind,
  details: Map<string, ProductDetail>,
): { lines: ReturnLine[]; done: string[] } {
  return {
    lines: list.flatMap((e) =>
      rowsOf(e)
        .filter((u) => u.returnable > 0)
        .map((u) => lineFromReturnable(e, kind, details.get(e.product_id), 0, u)),
    ),
    done: list.filter((e) => !rowsOf(e).some((u) => u.returnable > 0)).map((e) => e.product_name ?? ''),
  }
}

const storedPrice = (kind: ReturnKind, i: StoredReturnItem) =>
  Number(kind === 'sale' ? i.unit_price : i.cost_price) || 0

/**
 * The lines of a stored return opened for viewing, editing or copying.
 * Without a source order they are its stored lines. With one, every line of
 * the order shows with what may still be returned, the return's own
 * quantities given back to it; an order line the return left out shows
 * empty (a copy leaves it out). A copy takes no lots and the source price in
 * the copied line's unit; an edit keeps its stored prices.
 */
export function storedLines(
  kind: ReturnKind,
  d: StoredReturn,
  details: Map<string, ProductDetail>,
  returnable: ReturnableEntry[] | null,
  copy: boolean,
): ReturnLine[] {
  const items = d.items ?? []
  if (returnable === null) {
    return items.map((i) => ({
      ...emptyReturnLine(),
      product_id: i.product_id,
      product_name: i.product_name ?? '',
      unit: i.unit ?? details.get(i.product_id)?.unit ?? '',
      quantity: Number(i.quantity) || 0,
      unit_price: storedPrice(kind, i),
      lot_serial: copy ? '' : (i.lot_serial ?? ''),
      warehouse_id: i.warehouse_id ?? d.warehouse_id ?? '',
      vat_pct: Number(i.vat_pct) || 0,
      track_lot: !!details.get(i.product_id)?.track_lot_serial,
    }))
  }
  const out: ReturnLine[] = []
  for (const e of returnable) {
    const det = details.get(e.product_id)
    const rows = rowsOf(e)
    const mine = items.filter((i) => i.product_id === e.product_id)
    // A stored line in a unit the order used belongs to that unit's row; one
    // in another unit to the product's first row.
    const rowOf = (i: StoredReturnItem) => rows.find((u) => u.unit === (i.unit ?? e.unit)) ?? rows[0]
    for (const row of rows) {
      const ownItems = mine.filter((i) => rowOf(i) === row)
      const own = copy ? 0 : ownItems.reduce((s, i) => s + (Number(i.quantity) || 0) * detailFactor(det, i.unit), 0)
      const base = lineFromReturnable(e, kind, det, own, row)
      if (ownItems.length === 0) {
        if (!copy) out.push(base)
        continue
      }
      for (const i of ownItems) {
        const unit = i.unit ?? row.unit
        const price = copy ? unitPrice(base, unit, detailFactor(det, unit)) : storedPrice(kind, i)
        out.push({
          ...base,
          key: ++seq,
          unit,
          quantity: Number(i.quantity) || 0,
          unit_price: price,
          lot_serial: copy ? '' : (i.lot_serial ?? ''),
        })
      }
    }
  }
  return out
}

/** A line's price in a unit: the order's own price in that unit, else what it took per base unit times the factor. */
function unitPrice(l: ReturnLine, unit: string, factor: number): number {
  const own = l.terms?.find((x) => x.unit === unit)
  if (own) return own.price
  return (l.paid_base ?? 0) * factor
}

/** The most a line may return in its own unit. */
export const maxInUnit = (l: ReturnLine, factor: number) =>
  l.returnable_base === undefined ? undefined : l.returnable_base / factor

/** A source line with nothing left to return: shown, faded, and not editable. */
export const nothingLeft = (l: ReturnLine) => l.source && (l.returnable_base ?? 0) < 1e-9

/**
 * A new unit keeps the same goods: the quantity is divided by the ratio. A
 * line of a source order takes the order's price, discount and VAT of that
 * unit, or for a unit the order did not use what it took per base unit times
 * the factor; any other line keeps the same money (price times the ratio).
 */
export function changeUnit(l: ReturnLine, oldFactor: number, newFactor: number, unit: string): ReturnLine {
  const ratio = newFactor / oldFactor
  let q = l.quantity / ratio
  const max = maxInUnit(l, newFactor)
  if (max !== undefined && q > max) q = max
  const moved = { ...l, unit, quantity: round6(q) }
  if (!l.source || !l.terms) return { ...moved, unit_price: l.unit_price * ratio }
  const own = l.terms.find((x) => x.unit === unit)
  const price = unitPrice(l, unit, newFactor)
  // A unit the order did not use is cut as the whole product is: its largest discount and VAT.
  const rates = own ?? {
    discount_pct: Math.max(...l.terms.map((x) => x.discount_pct)),
    vat_pct: Math.max(...l.terms.map((x) => x.vat_pct)),
  }
  return {
    ...moved,
    unit_price: price,
    cost_base: price / newFactor,
    discount_pct: rates.discount_pct,
    vat_pct: rates.vat_pct,
  }
}

export function returnLineTotal(l: {
  quantity: number
  unit_price: number
  discount_pct: number
  vat_pct: number
}): number {
  const gross = roundHalfUp(l.quantity * l.unit_price)
  const net = gross - roundHalfUp((gross * (l.discount_pct || 0)) / 100)
  return net + roundHalfUp((net * (l.vat_pct || 0)) / 100)
}

/** The goods before discount and tax, and the return's total (a viewed return shows its stored total). */
export function returnTotals(lines: ReturnLine[], storedTotal?: number): { goods: number; total: number } {
  const goods = lines.reduce((s, l) => s + roundHalfUp(l.quantity * l.unit_price), 0)
  return { goods, total: storedTotal ?? lines.reduce((s, l) => s + returnLineTotal(l), 0) }
}

/**
 * How a line's price is given: a customer return against an order refunds
 * the order's price; a supplier return against an order takes the source
 * cost, lowered by hand only where the settings allow and never above it;
 * without an order the price is typed.
 */
export type PriceMode = 'fixed' | 'capped' | 'typed'
export function priceMode(kind: ReturnKind, standalone: boolean, priceEditable: boolean, readOnly: boolean): PriceMode {
  if (standalone) return 'typed'
  return kind === 'purchase' && priceEditable && !readOnly ? 'capped' : 'fixed'
}

/** What the checks need to know beyond the form. */
export interface ReturnRules {
  kind: ReturnKind
  mustRound: Set<string>
  /** Supplier returns: false refuses a return above the stock of the issuing warehouse. */
  allowNegative: boolean
  factorOf: (l: ReturnLine) => number
  baseUnitOf: (l: ReturnLine) => string
  nameOf: (l: ReturnLine) => string
  /** On-hand in base units of a product in a warehouse; undefined while unknown. */
  onHandOf: (warehouseId: string, productId: string) => number | undefined
}

/** A refusal: its text and either a field of the header or the cell of a line. */
export interface ReturnFault {
  text: string
  field: 'party' | 'order' | 'warehouse' | 'lines'
  line?: { key: number; col: string }
}

/** The lines a return sends: those with a product and a quantity. */
export const savedLines = (lines: ReturnLine[]) => lines.filter((l) => l.product_id && l.quantity !== 0)

export function validateReturn(f: ReturnForm, r: ReturnRules, t: T): ReturnFault | null {
  const tk = (k: string) => t(`returns.${r.kind}.${k}`)
  const withQty = savedLines(f.lines)
  const atLine = (text: string, l: ReturnLine | undefined, col: string): ReturnFault => ({
    text,
    field: 'lines',
    line: l ? { key: l.key, col } : undefined,
  })
  if (f.standalone) {
    if (!f.partyId) return { text: tk('errParty'), field: 'party' }
    if (!f.lines.some((l) => l.product_id && l.quantity > 0)) {
      const noProduct = f.lines.find((l) => !l.product_id)
      return atLine(t('returns.errNoLines'), noProduct ?? f.lines[0], noProduct ? 'product' : 'quantity')
    }
    const noWarehouse = withQty.find((l) => !l.warehouse_id)
    if (noWarehouse) return atLine(t('returns.errWarehouseLines'), noWarehouse, 'warehouse')
  } else {
    if (!f.warehouseId) return { text: tk('errWarehouse'), field: 'warehouse' }
    if (!f.orderId) return { text: tk('errOrder'), field: 'order' }
    if (withQty.length === 0)
      return atLine(
        tk('errQty'),
        f.lines.find((l) => !nothingLeft(l)),
        'quantity',
      )
  }
  const noLot = withQty.find((l) => l.track_lot && !l.lot_serial.trim())
  if (noLot) return atLine(t('docs.lines.lotRequired', { code: r.nameOf(noLot) }), noLot, 'lot')
  const broken = withQty.find((l) => breaksWholeUnit(r.baseUnitOf(l), l.quantity, r.factorOf(l), r.mustRound))
  if (broken) return atLine(t('docs.lines.mustWhole'), broken, 'quantity')
  if (r.kind === 'purchase' && !f.standalone && !r.allowNegative) {
    for (const l of withQty) {
      const onHand = r.onHandOf(f.warehouseId, l.product_id)
      if (onHand !== undefined && l.quantity > onHand / r.factorOf(l)) {
        return atLine(
          t('docs.lines.overStockBlock', {
            code: l.product_name,
            stock: mixedUnits(onHand, r.factorOf(l), l.unit, r.baseUnitOf(l)),
          }),
          l,
          'quantity',
        )
      }
    }
  }
  return null
}

/**
 * The body of a save. Against an order it names the order and the
 * warehouse the goods come back to or leave; without one it names the party
 * and each line carries its own warehouse and VAT, the header taking the
 * first line's warehouse.
 */
export function returnBody(kind: ReturnKind, f: ReturnForm): Record<string, unknown> {
  const k = KINDS[kind]
  const saved = savedLines(f.lines)
  const body: Record<string, unknown> = {
    return_date: toSeconds(f.date),
    warehouse_id: f.standalone ? (saved.find((l) => l.warehouse_id)?.warehouse_id ?? f.warehouseId) : f.warehouseId,
    note: f.note,
    items: saved.map((l) => {
      const it: Record<string, unknown> = {
        product_id: l.product_id,
        unit: l.unit,
        quantity: l.quantity,
        [k.priceKey]: l.unit_price,
      }
      if (f.standalone) {
        it.warehouse_id = l.warehouse_id
        it.vat_pct = l.vat_pct
      }
      if (l.track_lot && l.lot_serial.trim()) it.lot_serial = l.lot_serial.trim()
      return it
    }),
  }
  if (f.standalone) body[k.partyKey] = f.partyId
  else body[k.orderKey] = f.orderId
  return body
}
