import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { t } from '../../i18n'
import { copiedDepositForm, withoutTrailingBlankGoods } from './model'
import { DepositsPage } from './DepositsPage'
import {
  canCancel,
  canRefund,
  defaultHoldDays,
  depositFaultCell,
  emptyDepositForm,
  emptyDepositLine,
  goodsValue,
  refundBody,
  validateDeposit,
} from './model'

let mock: MockAdapter
const contract = {
  id: 'd1',
  deposit_no: 'DC2601-0001',
  deposit_date: Date.UTC(2026, 0, 2) / 1000,
  direction: 'received',
  entity_id: 'k1',
  entity_name: 'Cô Ba',
  account_id: 'a1',
  total_value: 1_000_000,
  paid_amount: 500_000,
  used_amount: 200_000,
  remaining: 300_000,
  price_hold_until: Date.UTC(2026, 2, 2) / 1000,
  status: 'active',
  items: [
    {
      id: 'i1',
      product_id: 'p1',
      product_name: 'Bút bi',
      unit: 'hộp',
      quantity: 10,
      unit_price: 100_000,
      used_qty: 2,
      remaining_qty: 8,
    },
  ],
  orders: [],
  refunds: [],
}
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/customers').reply(200, { data: [{ id: 'k1', code: 'KH01', name: 'Cô Ba' }], total: 1 })
  mock.onGet('/suppliers').reply(200, { data: [], total: 0 })
  mock.onGet('/products').reply(200, {
    data: [{ id: 'p1', code: 'SP01', name: 'Bút bi', unit: 'hộp', default_price: 120_000, units: [] }],
    total: 1,
  })
  mock.onGet('/accounts').reply(200, { data: [{ id: 'a1', name: 'Tiền mặt' }], total: 1 })
  mock.onGet('/settings').reply(200, { data: { deposit_price_hold_days: '45' } })
  mock.onGet('/deposits').reply(200, { data: [contract], total: 1 })
  mock.onGet('/deposits/d1').reply(200, { data: contract })
  mock.onGet(/\/attachments/).reply(200, { data: [] })
})
afterEach(() => mock.restore())

const renderPage = () =>
  render(
    <MemoryRouter>
      <DepositsPage />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )

describe('deposit rules', () => {
  it.each([
    [undefined, 60],
    ['', 60],
    ['0', 60],
    ['abc', 60],
    ['0.5', 1],
    ['45', 45],
  ])('the setting %j proposes %i days', (setting, days) => {
    expect(defaultHoldDays(setting)).toBe(days)
  })

  it('a deposit without money needs no account; with money it does', () => {
    const f = {
      ...emptyDepositForm(60),
      entity_id: 'k1',
      items: [{ ...emptyDepositLine(), product_id: 'p1', quantity: 1, unit_price: 0 }],
    }
    expect(validateDeposit(f, t)).toBeNull()
    expect(validateDeposit({ ...f, paid_amount: 5 }, t)).toBe('Có tiền cọc thì phải chọn tài khoản')
    expect(validateDeposit({ ...f, price_hold_days: 0 }, t)).toBe('Số ngày giữ giá phải từ 1 trở lên')
    expect(validateDeposit({ ...f, items: [{ ...f.items[0], quantity: 0 }] }, t)).toBe(
      'Mỗi dòng phải có hàng, số lượng > 0 và giá không âm',
    )
    expect(validateDeposit({ ...f, entity_id: '' }, t)).toBe('Chọn đối tác')
  })

  it('rounds each line to whole dong before adding', () => {
    expect(
      goodsValue([
        { ...emptyDepositLine(), quantity: 1.5, unit_price: 333 },
        { ...emptyDepositLine(), quantity: 0.5, unit_price: 3 },
      ]),
    ).toBe(500 + 2)
  })

  it.each([
    { status: 'active', remaining: 10, refund: true, cancel: true },
    { status: 'completed', remaining: 0, refund: false, cancel: true },
    { status: 'refunded', remaining: 10, refund: false, cancel: false },
    { status: 'cancelled', remaining: 10, refund: false, cancel: false },
  ])('status $status with $remaining left: refund $refund, cancel $cancel', ({ status, remaining, refund, cancel }) => {
    expect(canRefund({ status, remaining })).toBe(refund)
    expect(canCancel({ status })).toBe(cancel)
  })
})

describe('deposit page', () => {
  it('a refund cannot be typed above the remaining amount and asks before overdrawing', async () => {
    mock
      .onPost('/deposits/d1/refund')
      .replyOnce(409, { error: 'Tài khoản Tiền mặt sẽ âm', code: 'negative_balance' })
      .onPost('/deposits/d1/refund')
      .reply(200, { data: { ok: true } })
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Xem chi tiết: DC2601-0001' }))
    const detail = await screen.findByRole('dialog', { name: 'Hợp đồng cọc DC2601-0001' })
    await userEvent.click(within(detail).getByRole('button', { name: 'Hoàn cọc' }))
    const form = await screen.findByRole('dialog', { name: 'Hoàn tiền cọc' })
    const amount = within(form).getByRole('textbox', { name: /Số tiền hoàn/ })
    expect(amount).toHaveValue('300.000')
    await userEvent.clear(amount)
    await userEvent.type(amount, '900000')
    await userEvent.tab()
    expect(amount).toHaveValue('300.000')
    await userEvent.click(within(form).getByRole('button', { name: 'Hoàn cọc' }))
    await userEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Đồng ý' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(2))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ amount: 300_000, account_id: 'a1' })
    expect(JSON.parse(mock.history.post[1].data)).toEqual({
      amount: 300_000,
      account_id: 'a1',
      confirm_negative_balance: true,
    })
  })

  it('creates a contract without money and without an account, with the hold days of the setting', async () => {
    mock.onPost('/deposits').reply(200, { data: { id: 'd2' } })
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu cọc' }))
    const form = await screen.findByRole('dialog', { name: 'Tạo phiếu cọc' })
    await userEvent.click(within(form).getByRole('combobox', { name: 'Khách hàng' }))
    await userEvent.click(await screen.findByRole('option', { name: 'KH01 - Cô Ba' }))
    await userEvent.click(within(form).getByRole('combobox', { name: 'Hàng hoá 1' }))
    await userEvent.click(await screen.findByRole('option', { name: 'SP01 - Bút bi' }))
    await userEvent.type(within(form).getByRole('textbox', { name: 'SL cọc 1' }), '2')
    expect(within(form).getByText('240.000 ₫')).toBeInTheDocument()
    await userEvent.click(within(form).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    const body = JSON.parse(mock.history.post[0].data)
    expect(body).toMatchObject({
      direction: 'received',
      entity_id: 'k1',
      price_hold_days: 45,
      paid_amount: 0,
      items: [{ product_id: 'p1', unit: 'hộp', quantity: 2, unit_price: 120_000 }],
    })
    expect(body.account_id).toBeUndefined()
  })

  it('goods typed from the keyboard: Enter in the last price starts a line at its product, Ctrl+S saves without the untouched one', async () => {
    mock.onPost('/deposits').reply(200, { data: { id: 'd2' } })
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu cọc' }))
    const form = await screen.findByRole('dialog', { name: 'Tạo phiếu cọc' })
    await userEvent.click(within(form).getByRole('combobox', { name: 'Khách hàng' }))
    await userEvent.click(await screen.findByRole('option', { name: 'KH01 - Cô Ba' }))
    within(form).getByRole('combobox', { name: 'Hàng hoá 1' }).focus()
    await userEvent.keyboard('but{Enter}')
    await waitFor(() => expect(within(form).getByRole('combobox', { name: 'Đơn vị 1' })).toHaveFocus())
    await userEvent.click(within(form).getByRole('textbox', { name: 'SL cọc 1' }))
    await userEvent.keyboard('3{Tab}{Control>}a{/Control}110000{Enter}')
    await waitFor(() => expect(within(form).getByRole('combobox', { name: 'Hàng hoá 2' })).toHaveFocus())
    await userEvent.keyboard('{Control>}s{/Control}')
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data).items).toEqual([
      { product_id: 'p1', unit: 'hộp', quantity: 3, unit_price: 110_000 },
    ])
  })
})

describe('deposit forms', () => {
  it('a copy takes kind, party, account, note and goods, with the date and hold days afresh', () => {
    const f = copiedDepositForm({ ...contract, direction: 'paid', note: 'giữ giá' }, 45)
    expect(f).toMatchObject({
      direction: 'paid',
      entity_id: 'k1',
      account_id: 'a1',
      note: 'giữ giá',
      price_hold_days: 45,
      paid_amount: 0,
    })
    expect(f.items.map((l) => [l.product_id, l.unit, l.quantity, l.unit_price])).toEqual([['p1', 'hộp', 10, 100_000]])
  })

  it.each([
    [
      'an untouched last line goes',
      [
        ['p1', 1, 5],
        ['', 0, 0],
      ],
      1,
    ],
    [
      'a last line with a quantity typed stays (and is refused)',
      [
        ['p1', 1, 5],
        ['', 2, 0],
      ],
      2,
    ],
    ['a lone untouched line stays', [['', 0, 0]], 1],
  ] as const)('%s', (_name, rows, kept) => {
    const items = rows.map(([product_id, quantity, unit_price]) => ({
      ...emptyDepositLine(),
      product_id,
      quantity,
      unit_price,
    }))
    expect(withoutTrailingBlankGoods(items)).toHaveLength(kept)
  })
})

describe('the goods line a refusal points at, and a refund body', () => {
  const line = (p: Partial<ReturnType<typeof emptyDepositLine>>) => ({
    ...emptyDepositLine(),
    product_id: 'p1',
    quantity: 2,
    unit_price: 1000,
    ...p,
  })
  it.each([
    { name: 'all lines sound', items: [line({})], want: null },
    { name: 'a line without product', items: [line({}), line({ product_id: '' })], want: [1, 'product'] },
    {
      name: 'a line without quantity',
      items: [line({ quantity: 0 }), line({ product_id: '' })],
      want: [0, 'quantity'],
    },
    { name: 'a negative price', items: [line({ unit_price: -1 })], want: [0, 'price'] },
  ])('$name', ({ items, want }) => {
    const got = depositFaultCell(items)
    expect(got && [items.findIndex((l) => l.key === got.line), got.column]).toEqual(want)
  })

  it.each([
    [0, '', '  ', {}],
    [150_000, 'a2', 'Trả lại cọc', { amount: 150_000, account_id: 'a2', note: 'Trả lại cọc' }],
  ])('refund of %s to "%s" noting "%s"', (amount, account, note, want) => {
    expect(refundBody(amount, account, note)).toEqual(want)
  })
})
