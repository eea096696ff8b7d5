import { describe, expect, it } from 'vitest'
import {
  addFeeRow,
  blankPurchaseForm,
  consumedOf,
  emptyPurchaseLine,
  feeFields,
  feeRowsFromStored,
  formFromPurchase,
  generatedLot,
  hintPatch,
  paidFromField,
  payAllAmount,
  projectedDebt,
  purchaseBody,
  purchasePayment,
  relabel,
  slotLabels,
  supplierLimit,
  togglePayNow,
  validatePurchase,
  viewFees,
  type PurchaseForm,
  type PurchaseLine,
  type PurchaseRow,
  type Supplier,
} from './model'
import { t } from '../../i18n'

describe('fee slots', () => {
  it.each([
    [undefined, ['Phí ship', 'Phí khác']],
    ['  ', ['Phí ship', 'Phí khác']],
    [' | |', ['Phí khác']],
    ['Bốc xếp | Vận chuyển|Kiểm định|Thừa', ['Bốc xếp', 'Vận chuyển', 'Kiểm định']],
  ])('setting %j gives %j', (setting, labels) => {
    expect(slotLabels(setting)).toEqual(labels)
  })

  it('three clicks fill the slots in order; a deleted slot comes back with its own label', () => {
    const labels = slotLabels('Bốc xếp|Vận chuyển|Kiểm định')
    let rows = addFeeRow(addFeeRow(addFeeRow([], labels), labels), labels)
    expect(rows.map((r) => [r.slot, r.label])).toEqual([
      [1, 'Bốc xếp'],
      [2, 'Vận chuyển'],
      [3, 'Kiểm định'],
    ])
    expect(addFeeRow(rows, labels)).toBe(rows)
    rows = rows.filter((r) => r.slot !== 2)
    rows = addFeeRow(rows, labels)
    expect(rows.map((r) => [r.slot, r.label])).toEqual([
      [1, 'Bốc xếp'],
      [2, 'Vận chuyển'],
      [3, 'Kiểm định'],
    ])
  })

  it('a slot beyond the labels takes the first; typed labels stay when the settings change', () => {
    const rows = addFeeRow(addFeeRow([], ['Phí khác']), ['Phí khác'])
    expect(rows.map((r) => r.label)).toEqual(['Phí khác', 'Phí khác'])
    const typed = [{ ...rows[0], label: 'Cầu đường', auto: false }, rows[1]]
    expect(relabel(typed, ['Ship', 'Bốc']).map((r) => r.label)).toEqual(['Cầu đường', 'Bốc'])
  })

  it('stored slots: one row per amount above 0, blank labels become automatic', () => {
    const rows = feeRowsFromStored([10_000, 0, 5_000], ['', 'Bỏ', 'Kiểm định'], ['Phí ship', 'Phí khác'])
    expect(rows.map((r) => [r.slot, r.label, r.amount, r.auto])).toEqual([
      [1, 'Phí ship', 10_000, true],
      [3, 'Kiểm định', 5_000, false],
    ])
  })

  it('the body carries per-slot sums and the labels of charged slots only', () => {
    const rows = [
      { key: 1, slot: 1 as const, label: ' Ship ', amount: 20_000, auto: false },
      { key: 2, slot: 2 as const, label: 'Bốc', amount: 0, auto: false },
    ]
    expect(feeFields(rows)).toEqual({
      extra_fee_1: 20_000,
      extra_fee_2: 0,
      extra_fee_3: 0,
      fee_labels: ['Ship', '', ''],
    })
  })
})

describe('purchase form', () => {
  const stored: PurchaseRow = {
    id: 'p1',
    order_no: 'MH-1',
    order_date: Date.UTC(2026, 2, 5) / 1000,
    supplier_id: 's1',
    warehouse_id: 'w1',
    total: 515_000,
    paid: 0,
    remaining: 515_000,
    status: 'pending',
    vat_total: 45_000,
    extra_fee_1: 20_000,
    fee_labels: [''],
    items: [
      {
        id: 'i1',
        product_id: 'x',
        unit: 'thùng',
        quantity: 10,
        unit_price: 50_000,
        line_total: 495_000,
        vat_amount: 45_000,
        vat_pct: 10,
        lot_serial: 'L1',
        expires_at: Date.UTC(2027, 0, 1) / 1000,
      },
    ],
  }

  it('a stored line opens with its discount derived back from its totals', () => {
    const f = formFromPurchase(stored, false, ['Phí ship'])
    expect(f.items[0]).toMatchObject({
      discount_pct: 10,
      quantity: 10,
      unit_price: 50_000,
      lot_serial: 'L1',
      expires_at: '2027-01-01',
      warehouse_id: 'w1',
    })
    const body = purchaseBody(f, 0, 'w1')
    expect((body.items as Record<string, unknown>[])[0]).toMatchObject({
      discount_amount: 50_000,
      discount_pct: 10,
      expires_at: Date.UTC(2027, 0, 1) / 1000,
    })
    expect(body).toMatchObject({ extra_fee_1: 20_000, fee_labels: ['Phí ship', '', ''], warehouse_id: 'w1' })
    expect(body).not.toHaveProperty('supplier_invoice_no')
  })

  it('a copy has no lots, expiry, invoice or payment', () => {
    const f = formFromPurchase({ ...stored, supplier_invoice_no: 'HD1', paid: 100 }, true, ['Phí ship'])
    expect(f.items[0]).toMatchObject({ lot_serial: '', expires_at: '', priceTyped: true })
    expect(f.items[0].id).toBeUndefined()
    expect([f.supplier_invoice_no, f.paid]).toEqual(['', 0])
  })

  it.each([
    [
      'every positive slot labelled: the slots',
      { extra_fee_1: 20_000, fee_labels: ['Ship'] },
      [{ label: 'Ship', amount: 20_000 }],
    ],
    [
      'an unlabelled slot: one "Phí khác" for what the totals leave',
      { extra_fee_1: 20_000, fee_labels: [''] },
      [{ label: 'Phí khác', amount: 20_000 }],
    ],
  ])('view fees, %s', (_n, over, fees) => {
    expect(viewFees({ ...stored, ...over }, t)).toEqual(fees)
  })

  it.each([
    ['new order', 1_000, 500, 200, null, 1_300],
    ['new order paid beyond its total', 1_000, 500, 900, null, 1_000],
    ['edited order swaps its stored total', 1_000, 500, 0, 400, 1_100],
  ])('projected debt, %s', (_n, debt, total, paid, storedTotal, projected) => {
    expect(projectedDebt(debt, total, paid, storedTotal)).toBe(projected)
  })

  it('a generated lot names the local date, time and line position', () => {
    expect(generatedLot(3, new Date(2026, 0, 9, 7, 5, 4))).toBe('MH_20260109_070504_3')
  })
})

describe('purchase checks before sending', () => {
  const milk = { id: 'm', name: 'Sữa hộp', unit: 'hộp', track_lot_serial: true }
  const nails = { id: 'n', name: 'Đinh', unit: 'cái', units: [{ unit_name: 'hộp', conversion_factor: 0.5 }] }
  const products = { get: (id: string) => [milk, nails].find((p) => p.id === id) }
  const line = (over: Partial<PurchaseLine>): PurchaseLine => ({
    ...emptyPurchaseLine('w1'),
    product_id: 'm',
    lot_serial: 'L1',
    ...over,
  })
  const form = (items: PurchaseLine[], over: Partial<PurchaseForm> = {}): PurchaseForm => ({
    ...blankPurchaseForm(),
    supplier_id: 's1',
    items,
    ...over,
  })

  it.each<[string, Partial<PurchaseLine>, string, string]>([
    ['a line without a product', { product_id: '', lot_serial: '' }, 'Chọn sản phẩm cho tất cả dòng', 'product'],
    ['a line without a warehouse', { warehouse_id: '' }, 'Chọn kho cho tất cả dòng hàng', 'warehouse'],
    [
      'a lot-tracked line without a lot',
      { lot_serial: '  ' },
      'Hàng "Sữa hộp" quản lý theo lô — hãy chọn hoặc nhập số lô.',
      'lot',
    ],
    [
      'half a unit that must be whole',
      { product_id: 'n', unit: 'hộp', quantity: 3, lot_serial: '' },
      'Đơn vị này phải nhập số nguyên',
      'quantity',
    ],
  ])('%s is refused at its own cell', (_n, over, text, col) => {
    const bad = line(over)
    const e = validatePurchase(form([line({}), bad]), products, new Set(['cái']), true, 0, t)
    expect(e.lines).toBe(text)
    expect(e.fault).toEqual({ key: bad.key, col })
  })

  it('money paid now needs an account only where the settings ask for one', () => {
    const f = form([line({})])
    expect(validatePurchase(f, products, new Set(), true, 1_000, t).account).toBe(
      'Có thanh toán ngay thì phải chọn tài khoản (tiền mặt hay ngân hàng).',
    )
    expect(validatePurchase(f, products, new Set(), false, 1_000, t)).toEqual({})
    expect(validatePurchase(f, products, new Set(), true, 0, t)).toEqual({})
  })
})

describe('paying a purchase', () => {
  // [case, stored, stored paid, form paid, pay now, total] → paid now, field value and ceiling, after the pay-now button
  it.each<
    [
      string,
      boolean,
      number,
      number,
      boolean,
      number,
      number,
      { value: number; max: number },
      { payNow: boolean; paid: number },
    ]
  >([
    [
      'a new order on credit, button on: all of it',
      false,
      0,
      0,
      false,
      500_000,
      0,
      { value: 0, max: 500_000 },
      { payNow: true, paid: 500_000 },
    ],
    [
      'a new order paid in part, button off: nothing',
      false,
      0,
      200_000,
      true,
      500_000,
      200_000,
      { value: 200_000, max: 500_000 },
      { payNow: false, paid: 0 },
    ],
    [
      'an order paid 300.000, button on: the rest on top',
      true,
      300_000,
      300_000,
      false,
      500_000,
      0,
      { value: 0, max: 200_000 },
      { payNow: true, paid: 500_000 },
    ],
    [
      'an order paid 300.000 paying 50.000 more, button off: back to 300.000',
      true,
      300_000,
      350_000,
      true,
      500_000,
      50_000,
      { value: 50_000, max: 200_000 },
      { payNow: false, paid: 300_000 },
    ],
    [
      'a stored order paid nothing counts as new',
      true,
      0,
      0,
      false,
      500_000,
      0,
      { value: 0, max: 500_000 },
      { payNow: true, paid: 500_000 },
    ],
  ])('%s', (_n, stored, storedPaid, paid, payNow, total, paidNow, field, toggled) => {
    const p = purchasePayment(paid, total, stored, storedPaid)
    expect([p.paidNow, p.field, p.remaining]).toEqual([paidNow, field, total - paid])
    expect(togglePayNow({ ...blankPurchaseForm(), paid, payNow }, p, total)).toMatchObject(toggled)
  })

  it('the paid-now field of an order paid in part types the extra amount', () => {
    const p = purchasePayment(300_000, 500_000, true, 300_000)
    expect([paidFromField(p, 80_000), payAllAmount(p, 500_000)]).toEqual([380_000, 500_000])
  })

  it.each<[string, Supplier | undefined, number, boolean]>([
    ['no limit', { id: 's', name: 'A', credit_limit: 0, current_debt: 9_000_000 }, 1_000_000, false],
    ['within the limit', { id: 's', name: 'A', credit_limit: 2_000_000, current_debt: 1_000_000 }, 1_000_000, false],
    ['above the limit', { id: 's', name: 'A', credit_limit: 2_000_000, current_debt: 1_000_001 }, 1_000_000, true],
    ['no supplier', undefined, 1_000_000, false],
  ])('credit limit, %s', (_n, s, total, over) => {
    expect(supplierLimit(s, total, 0, null).over).toBe(over)
  })
})

describe('a line of a purchase', () => {
  it.each<[string, Partial<PurchaseLine>, { productId: string; unit: string }, Partial<PurchaseLine> | null]>([
    ['a new line takes the suggested price', {}, { productId: 'm', unit: 'hộp' }, { unit_price: 21_000 }],
    [
      'a typed price stays',
      { priceTyped: true, unit_price: 19_000 },
      { productId: 'm', unit: 'hộp' },
      { unit_price: 19_000 },
    ],
    [
      'a stored line keeps its price',
      { id: 'i1', unit_price: 18_000 },
      { productId: 'm', unit: 'hộp' },
      { unit_price: 18_000 },
    ],
    ['an answer for another unit is dropped', { unit: 'thùng' }, { productId: 'm', unit: 'hộp' }, null],
  ])('price suggestion: %s', (_n, over, asked, want) => {
    const now: PurchaseLine = { ...emptyPurchaseLine(), product_id: 'm', unit: 'hộp', ...over }
    const patch = hintPatch(now, asked, { price: 21_000 })
    if (want === null) return expect(patch).toBeNull()
    expect({ ...now, ...patch }).toMatchObject({ ...want, hint: { price: 21_000 } })
  })

  it('a product never bought before gets price 0 and says so', () => {
    const now: PurchaseLine = { ...emptyPurchaseLine(), product_id: 'm', unit: 'hộp', unit_price: 5 }
    expect(hintPatch(now, { productId: 'm', unit: 'hộp' }, null)).toEqual({ hint: null, unit_price: 0 })
  })

  it('goods sold from a stored line count against it, never against its copy', () => {
    const lines = [
      { item_id: 'i1', consumed: 2 },
      { item_id: 'i1', consumed: 3 },
      { item_id: 'i2', consumed: 7 },
    ]
    const stored: PurchaseLine = { ...emptyPurchaseLine(), id: 'i1' }
    expect([
      consumedOf(lines, stored, false),
      consumedOf(lines, stored, true),
      consumedOf(lines, emptyPurchaseLine(), false),
    ]).toEqual([5, 0, 0])
  })
})
