import { describe, expect, it } from 'vitest'
import { t } from '../../i18n'
import {
  blankReturnForm,
  changeUnit,
  emptyReturnLine,
  lineFromReturnable,
  sourceLines,
  priceMode,
  productDetailOf,
  returnBody,
  storedLines,
  validateReturn,
  type ProductDetail,
  type ReturnForm,
  type ReturnLine,
  type ReturnRules,
  type StoredReturn,
} from './model'

// 1 Hộp = 6 viên. The order sold 2 Hộp; a stored return took back 1 Hộp.
const pill: ProductDetail = {
  unit: 'viên',
  units: [{ unit_name: 'Hộp', conversion_factor: 6 }],
  track_lot_serial: false,
}
const details = new Map([['p1', pill]])
const entry = {
  product_id: 'p1',
  product_name: 'Thuốc ho',
  unit: 'Hộp',
  unit_price: 60000,
  cost_price: 42000,
  sold: 2,
  bought: 2,
  returned: 1,
  returnable: 1,
}
const stored: StoredReturn = {
  id: 'r1',
  return_no: 'TH-1',
  return_date: 0,
  sale_order_id: 's1',
  warehouse_id: 'w1',
  items: [{ product_id: 'p1', unit: 'viên', quantity: 6, unit_price: 10000, lot_serial: 'L9' }],
}

describe('a stored return opened again', () => {
  it('an edit shows its own quantity given back to the order and keeps its price and lot', () => {
    const [l] = storedLines('sale', stored, details, [entry], false)
    expect([l.unit, l.quantity, l.unit_price, l.lot_serial, l.returned_base, l.returnable_base]).toEqual([
      'viên',
      6,
      10000,
      'L9',
      0,
      12,
    ])
  })

  it('a copy starts from the order again: no lot, and the source price in the copied unit', () => {
    const [l] = storedLines('sale', stored, details, [entry], true)
    expect([l.unit, l.quantity, l.unit_price, l.lot_serial, l.returned_base, l.returnable_base]).toEqual([
      'viên',
      6,
      10000,
      '',
      6,
      6,
    ])
    const purchase = storedLines(
      'purchase',
      { ...stored, items: [{ product_id: 'p1', unit: 'Hộp', quantity: 1, cost_price: 40000 }] },
      details,
      [entry],
      true,
    )
    expect(purchase[0].unit_price).toBe(42000)
  })

  it('an order line the return left out shows empty for an edit and is left out of a copy', () => {
    const other = { ...entry, product_id: 'p2', product_name: 'Siro' }
    expect(storedLines('sale', stored, details, [entry, other], false).map((l) => [l.product_id, l.quantity])).toEqual([
      ['p1', 6],
      ['p2', 0],
    ])
    expect(storedLines('sale', stored, details, [entry, other], true).map((l) => l.product_id)).toEqual(['p1'])
  })

  it('without a source order the stored lines come back as typed', () => {
    const own = {
      ...stored,
      sale_order_id: null,
      items: [{ product_id: 'p1', quantity: 3, unit_price: 9000, vat_pct: 8, warehouse_id: null }],
    }
    expect(storedLines('sale', own, details, null, false)).toMatchObject([
      { unit: 'viên', quantity: 3, unit_price: 9000, vat_pct: 8, warehouse_id: 'w1', source: false },
    ])
  })
})

describe('checks before a return is sent', () => {
  const rules = (over: Partial<ReturnRules> = {}): ReturnRules => ({
    kind: 'purchase',
    mustRound: new Set(['viên']),
    allowNegative: false,
    factorOf: (l) => (l.unit === 'Hộp' ? 6 : 1),
    baseUnitOf: () => 'viên',
    nameOf: (l) => l.product_name,
    onHandOf: () => 12,
    ...over,
  })
  const src = (over: Partial<ReturnLine> = {}): ReturnLine => ({
    ...lineFromReturnable(entry, 'purchase', pill),
    quantity: 1,
    ...over,
  })
  const form = (lines: ReturnLine[], over: Partial<ReturnForm> = {}): ReturnForm => ({
    ...blankReturnForm('2026-03-01'),
    orderId: 'o1',
    warehouseId: 'w1',
    lines,
    ...over,
  })

  it.each<[string, ReturnForm, Partial<ReturnRules>, string, string, string | null]>([
    ['no warehouse', form([src()], { warehouseId: '' }), {}, 'Chọn kho', 'warehouse', null],
    [
      'no quantity on any line: at the first line that may still return',
      form([src({ returnable_base: 0, quantity: 0 }), src({ quantity: 0 })]),
      {},
      'Nhập số lượng trả',
      'lines',
      'quantity@1',
    ],
    [
      'a lot-tracked line without its lot',
      form([src({ track_lot: true })]),
      {},
      'Hàng "Thuốc ho" quản lý theo lô — hãy chọn hoặc nhập số lô.',
      'lines',
      'lot@0',
    ],
    [
      'half a pill',
      form([src({ unit: 'viên', quantity: 1.5 })]),
      {},
      'Đơn vị này phải nhập số nguyên',
      'lines',
      'quantity@0',
    ],
    [
      'more than the warehouse holds',
      form([src({ quantity: 3 })]),
      {},
      'Sản phẩm Thuốc ho vượt tồn kho (còn 2 Hộp). Bật "Cho phép tồn kho âm" trong Cài đặt nếu muốn tạo.',
      'lines',
      'quantity@0',
    ],
    [
      'without an order: no supplier',
      form([emptyReturnLine()], { standalone: true, orderId: '' }),
      {},
      'Chọn nhà cung cấp',
      'party',
      null,
    ],
    [
      'without an order: no product',
      form([emptyReturnLine()], { standalone: true, orderId: '', partyId: 's1' }),
      {},
      'Thêm ít nhất 1 sản phẩm có số lượng > 0',
      'lines',
      'product@0',
    ],
    [
      'without an order: a line without its warehouse',
      form([{ ...emptyReturnLine(), product_id: 'p1', quantity: 2 }], { standalone: true, orderId: '', partyId: 's1' }),
      {},
      'Chọn kho cho tất cả dòng hàng',
      'lines',
      'warehouse@0',
    ],
  ])('%s', (_n, f, over, text, field, cell) => {
    const e = validateReturn(f, rules(over), t)
    expect(e && [e.text, e.field]).toEqual([text, field])
    expect(e?.line ? `${e.line.col}@${f.lines.findIndex((l) => l.key === e.line!.key)}` : null).toBe(cell)
  })

  it('a supplier return above the stock passes where negative stock is allowed, and a customer return never checks stock', () => {
    expect(validateReturn(form([src({ quantity: 3 })]), rules({ allowNegative: true }), t)).toBeNull()
    expect(validateReturn(form([src({ quantity: 3 })]), rules({ kind: 'sale' }), t)).toBeNull()
  })
})

describe('the body of a return', () => {
  it('against an order: the order and its warehouse, only lines with a quantity, lots only where tracked', () => {
    const lines = [
      { ...lineFromReturnable(entry, 'purchase', pill), quantity: 1, lot_serial: ' L1 ', track_lot: true },
      { ...lineFromReturnable(entry, 'purchase', pill), quantity: 0 },
    ]
    expect(
      returnBody('purchase', { ...blankReturnForm('2026-03-01'), orderId: 'o1', warehouseId: 'w1', lines }),
    ).toEqual({
      return_date: expect.any(Number),
      warehouse_id: 'w1',
      note: '',
      purchase_order_id: 'o1',
      items: [{ product_id: 'p1', unit: 'Hộp', quantity: 1, cost_price: 42000, lot_serial: 'L1' }],
    })
  })

  it("without an order: the party, and each line its warehouse and VAT; the header takes the first line's warehouse", () => {
    const lines = [
      emptyReturnLine(),
      {
        ...emptyReturnLine(),
        product_id: 'p1',
        unit: 'viên',
        quantity: 2,
        unit_price: 5000,
        warehouse_id: 'w2',
        vat_pct: 8,
      },
    ]
    expect(
      returnBody('sale', { ...blankReturnForm('2026-03-01'), standalone: true, partyId: 'c1', lines }),
    ).toMatchObject({
      customer_id: 'c1',
      warehouse_id: 'w2',
      items: [{ product_id: 'p1', unit: 'viên', quantity: 2, unit_price: 5000, warehouse_id: 'w2', vat_pct: 8 }],
    })
  })
})

describe('rules of the return form', () => {
  it.each([
    ['sale', false, true, false, 'fixed'],
    ['purchase', false, false, false, 'fixed'],
    ['purchase', false, true, false, 'capped'],
    ['purchase', false, true, true, 'fixed'],
    ['sale', true, false, false, 'typed'],
  ] as const)(
    'a %s return (standalone %s, editable %s, viewed %s) takes its price %s',
    (kind, standalone, editable, viewed, mode) => {
      expect(priceMode(kind, standalone, editable, viewed)).toBe(mode)
    },
  )

  it('reads a product bare or wrapped with its units', () => {
    const want = { unit: 'viên', units: [{ unit_name: 'Hộp', conversion_factor: 6 }], track_lot_serial: true }
    expect(productDetailOf({ unit: 'viên', units: want.units, track_lot_serial: true })).toEqual(want)
    expect(productDetailOf({ product: { unit: 'viên', track_lot_serial: true }, units: want.units })).toEqual(want)
    expect(productDetailOf(null)).toEqual({ unit: '', units: [], track_lot_serial: false })
  })
})

describe('an order that used two units of a product', () => {
  // 1 Thùng = 24 lon, 1 Lốc = 6 lon: sold 1 Thùng at 340.000 and 6 lon at 15.000 less 10 %.
  const beer: ProductDetail = {
    unit: 'lon',
    units: [
      { unit_name: 'Thùng', conversion_factor: 24 },
      { unit_name: 'Lốc', conversion_factor: 6 },
    ],
    track_lot_serial: false,
  }
  const rows = [
    { unit: 'Thùng', unit_price: 340000, sold: 1, returned: 0, returnable: 1, discount_pct: 0, vat_pct: 0 },
    { unit: 'lon', unit_price: 15000, sold: 6, returned: 0, returnable: 6, discount_pct: 10, vat_pct: 0 },
  ]
  const bia = { product_id: 'b1', product_name: 'Bia', ...rows[0], sold: 1.25, returnable: 1.25, units: rows }
  const beerDetails = new Map([['b1', beer]])

  it('offers one line per unit, each at its own price and terms', () => {
    const { lines } = sourceLines([bia], 'sale', beerDetails)
    expect(lines.map((l) => [l.unit, l.unit_price, l.discount_pct, l.returnable_base])).toEqual([
      ['Thùng', 340000, 0, 24],
      ['lon', 15000, 10, 6],
    ])
  })

  it("a changed unit takes the order's price of that unit, or what it took per can times the cans", () => {
    const [, cans] = sourceLines([bia], 'sale', beerDetails).lines
    const carton = changeUnit({ ...cans, quantity: 0 }, 1, 24, 'Thùng')
    expect([carton.unit_price, carton.discount_pct]).toEqual([340000, 0])
    // 430.000 for 30 cans: 14.333,33 a can, 86.000 a six-pack.
    const pack = changeUnit({ ...cans, quantity: 6 }, 1, 6, 'Lốc')
    expect([pack.unit, pack.quantity, pack.unit_price, pack.discount_pct]).toEqual(['Lốc', 1, 86000, 10])
  })
})
