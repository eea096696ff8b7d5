import { describe, expect, it } from 'vitest'
import { t } from '../../i18n'
import type { ProductLite } from '../../components/document/lines'
import {
  blankSale,
  formFromSale,
  openDeposits,
  receiptsOfOrder,
  saleBody,
  salePrintRecord,
  togglePayNow,
  validateSale,
  type SaleCheckContext,
  type SaleForm,
  type SaleRow,
} from './model'
import type { SaleLine } from './saleMath'

const catalogue: Record<string, ProductLite> = {
  milk: {
    id: 'milk',
    code: 'SUA',
    name: 'Sữa tươi 1L',
    unit: 'hộp',
    units: [{ unit_name: 'Thùng', conversion_factor: 12 }],
  },
  egg: { id: 'egg', code: 'TRUNG', name: 'Trứng gà', unit: 'vỉ', track_lot_serial: true },
  rice: { id: 'rice', code: 'GAO', name: 'Gạo', unit: 'bao' },
}

const line = (key: number, over: Partial<SaleLine> = {}): SaleLine => ({
  key,
  product_id: 'milk',
  product_code: 'SUA',
  product_name: 'Sữa tươi 1L',
  unit: 'hộp',
  quantity: 1,
  unit_price: 420_000,
  discount_pct: 0,
  vat_pct: 0,
  lot_serial: '',
  note: '',
  warehouse_id: 'w1',
  priceTyped: false,
  ...over,
})

const form = (over: Partial<SaleForm> = {}): SaleForm => ({
  order_date: '2026-03-05',
  customer_id: 'c1',
  employee_id: '',
  note: '',
  items: [line(1)],
  fees: [],
  paid: 0,
  payNow: false,
  account_id: '',
  ...over,
})

const context = (over: Partial<SaleCheckContext> = {}): SaleCheckContext => ({
  products: { get: (id) => catalogue[id] },
  mustRound: new Set(['bao']),
  allowNegativeStock: true,
  onHandOf: () => 24,
  requireAccount: true,
  paidNow: 0,
  depositsUnknown: false,
  t,
  ...over,
})

describe('the checks before a sale is saved', () => {
  it.each<[string, Partial<SaleForm>, Partial<SaleCheckContext>, Record<string, unknown>]>([
    ['a complete order on credit passes', {}, {}, {}],
    ['no customer', { customer_id: '' }, {}, { customer: 'Chọn khách hàng' }],
    ['no lines at all', { items: [] }, {}, { lines: 'Cần ít nhất 1 sản phẩm' }],
    [
      'a line without product',
      { items: [line(1), line(2, { product_id: '' })] },
      {},
      { lines: 'Chọn sản phẩm cho tất cả dòng', fault: { key: 2, col: 'product' } },
    ],
    [
      'a line without warehouse',
      { items: [line(1, { warehouse_id: '' })] },
      {},
      { lines: 'Chọn kho cho tất cả dòng hàng', fault: { key: 1, col: 'warehouse' } },
    ],
    [
      'a lot product without its lot (blank counts as none)',
      { items: [line(1), line(2, { product_id: 'egg', lot_serial: '  ' })] },
      {},
      { lines: 'Hàng "Trứng gà" quản lý theo lô — hãy chọn hoặc nhập số lô.', fault: { key: 2, col: 'lot' } },
    ],
    [
      'half a sack where sacks are whole',
      { items: [line(1, { product_id: 'rice', unit: 'bao', quantity: 1.5 })] },
      {},
      { lines: 'Đơn vị này phải nhập số nguyên', fault: { key: 1, col: 'quantity' } },
    ],
    // 3 cartons are 36 boxes against 24 on hand: refused only when negative stock is not allowed.
    ['more than on hand, negative stock allowed', { items: [line(1, { unit: 'Thùng', quantity: 3 })] }, {}, {}],
    [
      'more than on hand, negative stock blocked',
      { items: [line(1, { unit: 'Thùng', quantity: 3 })] },
      { allowNegativeStock: false },
      {
        lines: 'Sản phẩm SUA vượt tồn kho (còn 2 Thùng). Bật "Cho phép tồn kho âm" trong Cài đặt nếu muốn tạo.',
        fault: { key: 1, col: 'quantity' },
      },
    ],
    [
      'exactly what is on hand, negative stock blocked',
      { items: [line(1, { unit: 'Thùng', quantity: 2 })] },
      { allowNegativeStock: false },
      {},
    ],
    [
      'paying now before the deposits are known',
      { account_id: 'a1' },
      { paidNow: 100_000, depositsUnknown: true },
      {
        payNow: 'Chưa biết tiền cọc của khách nên chưa thu tiền ngay được. Bấm "Thử lại" để tải tiền cọc, hoặc bán nợ.',
      },
    ],
    [
      'paying now without an account when one is required',
      {},
      { paidNow: 100_000 },
      { account: 'Có thanh toán ngay thì phải chọn tài khoản (tiền mặt hay ngân hàng).' },
    ],
    ['paying now without an account when none is required', {}, { paidNow: 100_000, requireAccount: false }, {}],
  ])('%s', (_name, f, c, expected) => {
    expect(validateSale(form(f), context(c))).toEqual(expected)
  })

  it('names the last line at fault when several rules fail in the lines', () => {
    const e = validateSale(
      form({ customer_id: '', items: [line(1, { product_id: '' }), line(2, { warehouse_id: '' })] }),
      context(),
    )
    expect(e).toEqual({
      customer: 'Chọn khách hàng',
      lines: 'Chọn kho cho tất cả dòng hàng',
      fault: { key: 2, col: 'warehouse' },
    })
  })
})

describe('the request body of a sale', () => {
  const f = form({
    employee_id: 'e1',
    note: 'Giao chiều',
    paid: 500_000,
    account_id: 'a1',
    items: [
      line(1, {
        quantity: 2,
        unit_price: 100_000,
        discount_pct: 10,
        vat_pct: 8,
        lot_serial: ' L01 ',
        warehouse_id: '',
      }),
      line(2, { product_id: 'rice', unit: 'bao', unit_price: 50_000 }),
    ],
    fees: [
      { key: 9, label: ' Phí ship ', amount: 30_000 },
      { key: 10, label: '   ', amount: 10_000 },
      { key: 11, label: 'Phí khác', amount: 0 },
    ],
  })

  it('sends the lines in order, with their discount amount, trimmed lot and the stored warehouse for a line without one', () => {
    expect(saleBody(f, 500_000, 'w9')).toEqual({
      order_date: Date.UTC(2026, 2, 5) / 1000,
      customer_id: 'c1',
      note: 'Giao chiều',
      paid: 500_000,
      fees: [{ label: 'Phí ship', amount: 30_000 }],
      items: [
        {
          product_id: 'milk',
          unit: 'hộp',
          quantity: 2,
          unit_price: 100_000,
          discount_pct: 10,
          discount_amount: 20_000,
          vat_pct: 8,
          lot_serial: 'L01',
          note: '',
          sort_order: 0,
          warehouse_id: 'w9',
        },
        {
          product_id: 'rice',
          unit: 'bao',
          quantity: 1,
          unit_price: 50_000,
          discount_pct: 0,
          discount_amount: 0,
          vat_pct: 0,
          lot_serial: '',
          note: '',
          sort_order: 1,
          warehouse_id: 'w1',
        },
      ],
      employee_id: 'e1',
      warehouse_id: 'w9',
      payment_account_id: 'a1',
    })
  })

  it.each<[string, number, string | undefined, string[]]>([
    ['nothing paid now: no account, even one chosen before', 0, 'w9', ['payment_account_id']],
    ['a new order has no warehouse of its own', 500_000, undefined, ['warehouse_id']],
  ])('%s', (_name, paidNow, header, absent) => {
    const body = saleBody(f, paidNow, header)
    for (const k of absent) expect(body).not.toHaveProperty(k)
  })
})

describe('the form of a stored order', () => {
  const stored = {
    id: 's1',
    order_no: 'BH-0001',
    order_date: Date.UTC(2026, 2, 5, 3) / 1000,
    customer_id: 'c1',
    employee_id: 'e1',
    warehouse_id: 'w1',
    note: 'n',
    total: 500_000,
    paid: 200_000,
    remaining: 300_000,
    status: 'partial',
    fees: [{ label: 'Phí ship', amount: 30_000 }],
    items: [
      {
        id: 'i2',
        product_id: 'egg',
        unit: 'vỉ',
        quantity: 2,
        unit_price: 38_000,
        lot_serial: 'L7',
        cost_price: 30_000,
        sort_order: 1,
        warehouse_id: null,
      },
      {
        id: 'i1',
        product_id: 'milk',
        unit: 'hộp',
        quantity: 1,
        unit_price: 420_000,
        sort_order: 0,
        warehouse_id: 'w2',
      },
    ],
  } as SaleRow

  it.each([
    [
      'edit keeps the line ids, lots, costs and payment',
      false,
      { order_date: '2026-03-05', paid: 200_000, ids: ['i1', 'i2'], lots: ['', 'L7'], costs: [undefined, 30_000] },
    ],
    [
      'duplicate starts today, unpaid, without ids, lots or costs',
      true,
      {
        order_date: blankSale().order_date,
        paid: 0,
        ids: [undefined, undefined],
        lots: ['', ''],
        costs: [undefined, undefined],
      },
    ],
  ])('%s', (_name, duplicate, want) => {
    const f = formFromSale(stored, duplicate)
    expect(f.order_date).toBe(want.order_date)
    expect(f.paid).toBe(want.paid)
    expect(f.payNow).toBe(false)
    expect(f.items.map((l) => l.id)).toEqual(want.ids)
    expect(f.items.map((l) => l.lot_serial)).toEqual(want.lots)
    expect(f.items.map((l) => l.cost_price)).toEqual(want.costs)
    // Lines in their stored order; a line without warehouse takes the order's; stored prices count as typed.
    expect(f.items.map((l) => [l.product_id, l.warehouse_id, l.priceTyped])).toEqual([
      ['milk', 'w2', true],
      ['egg', 'w1', true],
    ])
    expect(f.fees.map((x) => [x.label, x.amount])).toEqual([['Phí ship', 30_000]])
  })
})

describe('the pay-now switch', () => {
  const fig = { alreadyReceived: 700_000, stillDue: 300_000, payable: 1_000_000 }
  it.each<[string, boolean, boolean, boolean, number]>([
    ['new order on: the whole payable amount', false, false, true, 1_000_000],
    ['new order off: nothing', true, false, false, 0],
    ['with receipts on: what is still due on top of them', false, true, true, 1_000_000],
    ['with receipts off: back to what was received', true, true, false, 700_000],
  ])('%s', (_name, on, hasReceipts, payNow, paid) => {
    expect(togglePayNow(form({ payNow: on, paid: 123 }), fig, hasReceipts)).toMatchObject({ payNow, paid })
  })
})

describe('answers of the server', () => {
  it('keeps only deposits that still hold money and only this order’s receipts', () => {
    expect(
      openDeposits({
        deposits: [
          { id: 'd1', remaining: 0.01 },
          { id: 'd2', remaining: 5 },
        ],
      }).map((d) => d.id),
    ).toEqual(['d2'])
    expect(openDeposits(null)).toEqual([])
    expect(
      receiptsOfOrder(
        [
          { id: 'r1', sale_order_id: 's1' },
          { id: 'r2', sale_order_id: 's2' },
        ],
        's1',
      ).map((r) => r.id),
    ).toEqual(['r1'])
    expect(receiptsOfOrder({ error: 'x' }, 's1')).toEqual([])
  })

  it('prints an order of several warehouses as such, with the debt before it', () => {
    const r = salePrintRecord(
      {
        id: 's1',
        order_no: 'BH-1',
        order_date: 1,
        total: 10,
        paid: 0,
        remaining: 10,
        status: 'pending',
        multi_warehouse: true,
        warehouse_name: 'Kho A',
      },
      -125_000,
      t,
    )
    expect(r).toMatchObject({ warehouse_name: 'Nhiều kho', debt_before: -125_000, fees: [], items: [] })
  })
})
