import { beforeEach, afterEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { t } from '../../i18n'
import { PaymentsPage, ReceiptsPage } from './VoucherPage'
import {
  formFromStored,
  linesFromStored,
  listQuery,
  newLine,
  offeredOrders,
  printedLines,
  tickOrder,
  untickOrder,
  validateVoucher,
  voucherBody,
  type StoredLine,
  type VoucherForm,
} from './model'
import { todayIso } from '../../lib/format'

let mock: MockAdapter
const customers = [{ id: 'k1', code: 'KH01', name: 'Cô Ba' }]
const suppliers = [{ id: 's1', code: 'NCC01', name: 'Nhà máy Giấy' }]
const accounts = [{ id: 'a1', name: 'Tiền mặt', is_active: true }]
const codes = [{ id: 'e1', code: 'CP01', name: 'Điện nước', is_active: true }]

beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/customers').reply(200, { data: customers, total: 1 })
  mock.onGet('/suppliers').reply(200, { data: suppliers, total: 1 })
  mock.onGet('/accounts').reply(200, { data: accounts, total: 1 })
  mock.onGet('/expense-codes').reply(200, { data: codes, total: 1 })
  mock.onGet('/receipts').reply(200, { data: [], total: 0, page: 1, limit: 20 })
  mock.onGet('/payments').reply(200, { data: [], total: 0, page: 1, limit: 20 })
  mock.onGet('/reports/customer-debt').reply(200, { data: [{ closing_balance: 1_000_000 }] })
  mock.onGet('/reports/supplier-debt').reply(200, { data: [{ closing_balance: 100_000 }] })
})
afterEach(() => mock.restore())

function renderPage(node: React.ReactNode) {
  return render(
    <MemoryRouter>
      {node}
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

const form = (p: Partial<VoucherForm> = {}): VoucherForm => ({
  date: '2026-01-10',
  type: 'customer',
  entity_id: 'k1',
  account_id: 'a1',
  payee: '',
  description: '',
  is_opening_balance: false,
  lines: [newLine('debt')],
  ...p,
})

describe('earlier allocations added back on edit', () => {
  const cases: {
    name: string
    stored: StoredLine[]
    open: { id: string; remaining: number }[]
    settled?: { id: string; remaining: number }[]
    want: Record<string, number>
  }[] = [
    {
      name: 'an allocation raises the open remaining',
      stored: [
        { line_kind: 'debt', amount: 300_000, allocations: [{ order_id: 'o1', order_no: 'DH1', amount: 300_000 }] },
      ],
      open: [{ id: 'o1', remaining: 200_000 }],
      want: { o1: 500_000 },
    },
    {
      name: 'a direct order without allocations adds its own amount',
      stored: [{ line_kind: 'debt', amount: 150_000, sale_order_id: 'o1', order_no: 'DH1' }],
      open: [{ id: 'o1', remaining: 50_000 }],
      want: { o1: 200_000 },
    },
    {
      name: 'a direct order with allocations counts only the allocations',
      stored: [
        { line_kind: 'debt', amount: 150_000, sale_order_id: 'o1', allocations: [{ order_id: 'o1', amount: 100_000 }] },
      ],
      open: [{ id: 'o1', remaining: 0 }],
      settled: [{ id: 'o1', remaining: 0 }],
      want: { o1: 100_000 },
    },
    {
      name: 'an order paid in full by this voucher is offered again',
      stored: [{ line_kind: 'debt', amount: 400_000, allocations: [{ order_id: 'o2', amount: 400_000 }] }],
      open: [{ id: 'o1', remaining: 90_000 }],
      settled: [{ id: 'o2', remaining: 0 }],
      want: { o1: 90_000, o2: 400_000 },
    },
    {
      name: 'two lines on one order add up',
      stored: [
        { line_kind: 'debt', amount: 100_000, sale_order_id: 'o1' },
        { line_kind: 'debt', amount: 60_000, sale_order_id: 'o1' },
      ],
      open: [{ id: 'o1', remaining: 40_000 }],
      want: { o1: 200_000 },
    },
    {
      name: 'an order with nothing left and no share is not offered',
      stored: [{ line_kind: 'income', amount: 5_000 }],
      open: [{ id: 'o1', remaining: 0.005 }],
      want: {},
    },
  ]
  it.each(cases)('$name', ({ stored, open, settled, want }) => {
    const { previous } = linesFromStored('receipt', 'customer', stored)
    const orders = (rows: { id: string; remaining: number }[]) =>
      rows.map((o, i) => ({ ...o, order_no: `DH${i}`, order_date: i }))
    const got = offeredOrders(orders(open), previous, orders(settled ?? []))
    expect(Object.fromEntries(got.map((o) => [o.id, o.remaining]))).toEqual(want)
  })

  it('reads kinds and allocation lists of stored lines', () => {
    const { lines, orderNos } = linesFromStored('payment', 'supplier', [
      {
        line_kind: 'payment',
        affects_debt: true,
        amount: 10,
        allocations: [{ order_id: 'p1', order_no: 'DM1', amount: 10 }],
      },
      { line_kind: 'other', amount: 5 },
      { line_kind: 'expense', expense_code_id: 'e1', amount: 7 },
    ])
    expect(lines.map((l) => [l.line_kind, l.order_id, l.allocate_to_orders])).toEqual([
      ['debt', '', ['p1']],
      ['other', '', undefined],
      ['expense', '', undefined],
    ])
    expect(orderNos).toEqual({ p1: 'DM1' })
  })

  it('editing a receipt that paid 300,000 of an order open for 200,000 lets the line reach 500,000', () => {
    const { lines, previous } = linesFromStored('receipt', 'customer', [
      { line_kind: 'debt', amount: 300_000, sale_order_id: 'o1' },
    ])
    const offered = offeredOrders([{ id: 'o1', order_no: 'DH1', order_date: 1, remaining: 200_000 }], previous)
    const at = (amount: number) =>
      validateVoucher('receipt', form({ lines: [{ ...lines[0], amount }] }), offered, t).lines
    expect(at(500_000)).toEqual({})
    expect(Object.values(at(500_001))).toEqual(['Dòng 1: vượt số còn nợ của đơn (500.000\u00a0₫)'])
  })
})

describe('form rules', () => {
  it('a receipt of type "other" sends a line of kind "other" without a code', () => {
    const f = form({ type: 'other', entity_id: '', lines: [newLine('other', { amount: 50_000 })] })
    expect(validateVoucher('receipt', f, [], t)).toEqual({ lines: {} })
    expect(voucherBody('receipt', f).lines).toEqual([{ line_kind: 'other', amount: 50_000 }])
  })

  it('a payment of type "expense" refuses a line without a code', () => {
    const f = form({ type: 'expense', entity_id: '', lines: [newLine('expense', { amount: 50_000 })] })
    expect(Object.values(validateVoucher('payment', f, [], t).lines)).toEqual(['Dòng 1: chọn mã phí/thu'])
  })

  it('the opening-debt flag sends neither an order nor an allocation list', () => {
    const f = form({
      is_opening_balance: true,
      lines: [newLine('debt', { amount: 10, order_id: 'o1', allocate_to_orders: ['o2'] })],
    })
    expect(voucherBody('receipt', f).lines).toEqual([{ line_kind: 'debt', amount: 10 }])
    const g = form({
      lines: [
        newLine('debt', { amount: 10, order_id: 'o1' }),
        newLine('debt', { amount: 4, allocate_to_orders: ['o2'] }),
      ],
    })
    expect(voucherBody('receipt', g, 1700).lines).toEqual([
      { line_kind: 'debt', amount: 10, sale_order_id: 'o1' },
      { line_kind: 'debt', amount: 4, allocate_to_orders: ['o2'] },
    ])
    expect(voucherBody('receipt', g, 1700)).toMatchObject({
      amount: 14,
      expected_updated_at: 1700,
      entity_id: 'k1',
      receipt_date: Date.UTC(2026, 0, 10) / 1000,
    })
  })

  it.each([
    { lines: [newLine('debt')], errs: { general: 'Nhập ít nhất một dòng có số tiền' } },
    { lines: [newLine('debt', { note: 'x' })], errs: { line: 'Dòng 1: số tiền phải lớn hơn 0' } },
    { lines: [newLine('debt'), newLine('income', { amount: 5 })], errs: { line: 'Dòng 2: chọn mã phí/thu' } },
  ])('checks: $errs', ({ lines, errs }) => {
    const e = validateVoucher('receipt', form({ lines, account_id: '' }), [], t)
    if (errs.general) expect(e.general).toBe(errs.general)
    if (errs.line) expect(Object.values(e.lines)).toEqual([errs.line])
    expect(e.account).toBe('Chọn tài khoản')
  })

  it('ticking replaces a lone blank line; unticking the last leaves one empty line', () => {
    const o = { id: 'o1', order_no: 'DH1', order_date: 0, remaining: 70_000 }
    const f = form()
    const ticked = tickOrder('receipt', f, o)
    expect(ticked.map((l) => [l.order_id, l.amount])).toEqual([['o1', 70_000]])
    const left = untickOrder('receipt', { ...f, lines: ticked }, 'o1')
    expect(left.map((l) => [l.line_kind, l.order_id, l.amount])).toEqual([['debt', '', 0]])
  })
})

async function choose(label: string | RegExp, option: string) {
  const dialog = screen.queryByRole('dialog')
  await userEvent.click((dialog ? within(dialog) : screen).getByRole('combobox', { name: label }))
  await userEvent.click(await screen.findByRole('option', { name: option }))
}

describe('the printed sheet and the list query', () => {
  it('prints each line with its kind in words, its code and the number of the order it settled', () => {
    const d = {
      id: 'v1',
      payment_type: 'supplier',
      lines: [
        { line_kind: 'debt', amount: 300_000, purchase_order_id: 'p9', order_no: 'DM-0009' },
        { line_kind: 'debt', amount: 50_000, allocations: [{ order_id: 'p1', order_no: 'DM-0001', amount: 50_000 }] },
        { line_kind: 'expense', expense_code_id: 'e1', amount: 20_000, note: 'Phí bốc xếp' },
        { line_kind: 'expense', expense_code_id: 'gone', amount: 1_000 },
      ],
    }
    expect(printedLines('payment', d, codes, t)).toEqual([
      { kind: 'Trả nợ', code: '', order_no: 'DM-0009', amount: 300_000, note: '' },
      { kind: 'Trả nợ', code: '', order_no: '', amount: 50_000, note: '' },
      { kind: 'Chi phí', code: 'CP01 - Điện nước', order_no: '', amount: 20_000, note: 'Phí bốc xếp' },
      { kind: 'Chi phí', code: '', order_no: '', amount: 1_000, note: '' },
    ])
  })

  it.each([
    {
      kind: 'receipt' as const,
      f: { from: '', to: '', type: '', account: '' },
      want: { from_date: undefined, to_date: undefined, receipt_type: undefined, account_id: undefined },
    },
    {
      kind: 'receipt' as const,
      f: { from: '2026-03-01', to: '2026-03-31', type: 'supplier', account: 'a1' },
      want: { from_date: 1, to_date: 2, receipt_type: 'supplier', account_id: 'a1' },
    },
    {
      kind: 'payment' as const,
      f: { from: '', to: '2026-03-31', type: 'expense', account: '' },
      want: { from_date: undefined, to_date: 2, payment_type: 'expense', account_id: undefined },
    },
  ])('filters of the $kind list: $f', ({ kind, f, want }) => {
    expect(
      listQuery(
        kind,
        f,
        () => 1,
        () => 2,
      ),
    ).toEqual(want)
  })
})

describe('receipt page', () => {
  it("asks for the party's waiting and partly paid orders, oldest first, and ticks one into a line", async () => {
    mock.onGet('/sales').reply((cfg) => {
      const rows =
        cfg.params.status === 'pending'
          ? [{ id: 'o1', order_no: 'DH2601-0001', order_date: Date.UTC(2026, 0, 2) / 1000, remaining: 250_000 }]
          : [{ id: 'o2', order_no: 'DH2512-0009', order_date: Date.UTC(2025, 11, 2) / 1000, remaining: 80_000 }]
      return [200, { data: rows, total: rows.length }]
    })
    mock.onPost('/receipts').reply(200, { data: { id: 'r1' } })
    renderPage(<ReceiptsPage />)
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu thu' }))
    await choose('Đối tượng', 'KH01 - Cô Ba')
    const picker = await screen.findByRole('region', { name: /Đơn còn nợ/ })
    await within(picker).findByText('DH2512-0009')
    const asked = mock.history.get.filter((r) => r.url === '/sales').map((r) => r.params)
    expect(asked).toEqual(
      expect.arrayContaining([
        expect.objectContaining({ customer_id: 'k1', status: 'pending', sort_by: 'order_date', sort_dir: 'asc' }),
        expect.objectContaining({ customer_id: 'k1', status: 'partial', sort_by: 'order_date', sort_dir: 'asc' }),
      ]),
    )
    expect(
      within(picker)
        .getAllByRole('checkbox')
        .map((c) => c.closest('label')?.textContent),
    ).toEqual([expect.stringContaining('DH2512-0009'), expect.stringContaining('DH2601-0001')])
    expect(screen.getByRole('status')).toHaveTextContent('Công nợ hiện tại 1.000.000 ₫')
    await userEvent.click(within(picker).getAllByRole('checkbox')[0])
    await choose('Tài khoản', 'Tiền mặt')
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post.length).toBe(1))
    expect(JSON.parse(mock.history.post[0].data)).toMatchObject({
      receipt_type: 'customer',
      entity_id: 'k1',
      account_id: 'a1',
      amount: 80_000,
      lines: [{ line_kind: 'debt', amount: 80_000, sale_order_id: 'o2' }],
    })
  })

  it('a refusal "Cần xác nhận: …" is asked without the prefix and sent again with the flag', async () => {
    mock
      .onPost('/receipts')
      .replyOnce(409, { error: 'Cần xác nhận: Tài khoản Tiền mặt sẽ âm 50.000 ₫ (thấu chi)' })
      .onPost('/receipts')
      .reply(200, { data: { id: 'r1' } })
    renderPage(<ReceiptsPage />)
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu thu' }))
    await choose('Loại', 'Thu khác')
    await choose('Tài khoản', 'Tiền mặt')
    await userEvent.type(screen.getByRole('textbox', { name: 'Số tiền 1' }), '50000')
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    const ask = await screen.findByRole('alertdialog')
    expect(within(ask).getByText('Tài khoản Tiền mặt sẽ âm 50.000 ₫ (thấu chi)')).toBeInTheDocument()
    expect(within(ask).queryByText(/Cần xác nhận/)).not.toBeInTheDocument()
    await userEvent.click(within(ask).getByRole('button', { name: 'Đồng ý' }))
    await waitFor(() => expect(mock.history.post.length).toBe(2))
    expect(JSON.parse(mock.history.post[0].data).confirm_negative_balance).toBeUndefined()
    expect(JSON.parse(mock.history.post[1].data)).toMatchObject({
      confirm_negative_balance: true,
      lines: [{ line_kind: 'other', amount: 50_000 }],
    })
  })

  it('deletes through the negative-balance question with the query flag', async () => {
    mock.onGet('/receipts').reply(200, {
      data: [
        {
          id: 'r9',
          receipt_no: 'PT2601-0009',
          receipt_date: 1767225600,
          receipt_type: 'customer',
          amount: 10,
          account_name: 'Tiền mặt',
        },
      ],
      total: 1,
    })
    mock
      .onDelete('/receipts/r9')
      .replyOnce(409, { error: 'Quỹ Tiền mặt sẽ âm', code: 'negative_balance' })
      .onDelete('/receipts/r9')
      .reply(200, { data: { ok: true } })
    renderPage(<ReceiptsPage />)
    await userEvent.click(await screen.findByRole('button', { name: 'Xoá: PT2601-0009' }))
    await userEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: /Đồng ý|Xoá/ }))
    const second = await screen.findByRole('alertdialog')
    expect(within(second).getByText('Quỹ Tiền mặt sẽ âm')).toBeInTheDocument()
    await userEvent.click(within(second).getByRole('button', { name: 'Đồng ý' }))
    await waitFor(() => expect(mock.history.delete.length).toBe(2))
    expect(mock.history.delete[0].params).toBeUndefined()
    expect(mock.history.delete[1].params).toEqual({ confirm_negative_balance: true })
  })
})

describe('the voucher lines from the keyboard', () => {
  async function otherReceipt() {
    renderPage(<ReceiptsPage />)
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu thu' }))
    await choose('Loại', 'Thu khác')
  }

  it.each([
    ['Enter in the amount goes to the note', 'Số tiền 1', '{Enter}', { role: 'textbox', name: 'Ghi chú 1' }],
    ['Tab in the amount goes to the note', 'Số tiền 1', '{Tab}', { role: 'textbox', name: 'Ghi chú 1' }],
    [
      'Enter in the last note starts a line at its kind',
      'Ghi chú 1',
      '{Enter}',
      { role: 'combobox', name: 'Nghiệp vụ 2' },
    ],
    // Tab past the last cell leaves the table forward, to the button that adds a line.
    ['Tab in the last note leaves the table', 'Ghi chú 1', '{Tab}', { role: 'button', name: 'Thêm dòng' }],
  ] as const)('%s', async (_name, from, key, to) => {
    await otherReceipt()
    await userEvent.click(screen.getByRole('textbox', { name: from }))
    await userEvent.keyboard(key)
    await waitFor(() => expect(screen.getByRole(to.role, { name: to.name })).toHaveFocus())
  })

  it('a voucher typed from the keyboard is saved with Ctrl+S, its untouched last line left out', async () => {
    mock.onPost('/receipts').reply(200, { data: { id: 'r1' } })
    await otherReceipt()
    await choose('Tài khoản', 'Tiền mặt')
    await userEvent.click(screen.getByRole('textbox', { name: 'Số tiền 1' }))
    await userEvent.keyboard('75000{Enter}tiền ve chai{Enter}')
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Nghiệp vụ 2' })).toHaveFocus())
    await userEvent.keyboard('{Control>}s{/Control}')
    await waitFor(() => expect(mock.history.post.length).toBe(1))
    expect(JSON.parse(mock.history.post[0].data)).toMatchObject({
      receipt_type: 'other',
      amount: 75_000,
      lines: [{ line_kind: 'other', amount: 75_000, note: 'tiền ve chai' }],
    })
  })

  it('a refused save names the fault under its field and puts the focus there', async () => {
    await otherReceipt()
    await userEvent.type(screen.getByRole('textbox', { name: 'Số tiền 1' }), '1000')
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    const dialog = screen.getByRole('dialog')
    expect(within(dialog).getByText('Chọn tài khoản')).toBeInTheDocument()
    expect(within(dialog).getByRole('combobox', { name: 'Tài khoản' })).toHaveFocus()
    expect(mock.history.post).toHaveLength(0)
    await choose('Tài khoản', 'Tiền mặt')
    expect(within(dialog).queryByText('Chọn tài khoản')).toBeNull()
  })
})

describe('a stored voucher in the form', () => {
  const stored = {
    id: 'r1',
    receipt_no: 'PT1',
    receipt_date: 1767225600,
    receipt_type: 'customer',
    entity_id: 'k1',
    account_id: 'a1',
    amount: 300,
    updated_at: 99,
    lines: [{ line_kind: 'debt', amount: 300, sale_order_id: 'o1', order_no: 'DH1' }],
  }
  it("an edit keeps its date and orders; a copy is today's and names none", () => {
    const edit = formFromStored('receipt', stored, false)
    expect([edit.form.date, edit.form.lines.map((l) => [l.order_id, l.amount]), edit.previous]).toEqual([
      '2026-01-01',
      [['o1', 300]],
      { o1: 300 },
    ])
    const copy = formFromStored('receipt', stored, true)
    expect([copy.form.date, copy.form.lines.map((l) => [l.order_id, l.amount]), copy.previous]).toEqual([
      todayIso(),
      [['', 300]],
      {},
    ])
  })
})

describe('payment page', () => {
  it('chains "supplier_overpay" then "negative_balance": the third request carries both flags', async () => {
    mock.onGet('/purchases').reply(200, { data: [], total: 0 })
    mock
      .onPost('/payments')
      .replyOnce(409, { error: 'Số tiền chi vượt công nợ NCC', code: 'supplier_overpay' })
      .onPost('/payments')
      .replyOnce(409, { error: 'Quỹ sẽ âm [negative_balance]' })
      .onPost('/payments')
      .reply(200, { data: { id: 'p1' } })
    renderPage(<PaymentsPage />)
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu chi' }))
    await choose('Đối tượng', 'NCC01 - Nhà máy Giấy')
    await choose('Tài khoản', 'Tiền mặt')
    await screen.findByText('NCC không có đơn mua còn nợ')
    await userEvent.type(screen.getByRole('textbox', { name: 'Số tiền 1' }), '300000')
    expect(
      screen.getByText('Số tiền chi vượt công nợ hiện tại — phần dư sẽ ghi thành số dư trả trước cho NCC'),
    ).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    for (const text of ['Số tiền chi vượt công nợ NCC', 'Quỹ sẽ âm']) {
      const ask = await screen.findByRole('alertdialog', { name: 'Xác nhận lưu phiếu' })
      expect(within(ask).getByText(text)).toBeInTheDocument()
      await userEvent.click(within(ask).getByRole('button', { name: 'Đồng ý' }))
    }
    await waitFor(() => expect(mock.history.post.length).toBe(3))
    const sent = mock.history.post.map((r) => JSON.parse(r.data))
    expect([sent[0].confirm_overpay, sent[0].confirm_negative_balance]).toEqual([undefined, undefined])
    expect([sent[1].confirm_overpay, sent[1].confirm_negative_balance]).toEqual([true, undefined])
    expect(sent[2]).toMatchObject({
      confirm_overpay: true,
      confirm_negative_balance: true,
      payment_type: 'supplier',
      entity_id: 's1',
      amount: 300_000,
    })
  })

  it('a second refusal of the same kind ends the save with its text', async () => {
    mock.onPost('/payments').reply(409, { error: 'Quỹ sẽ âm', code: 'negative_balance' })
    renderPage(<PaymentsPage />)
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu chi' }))
    await choose('Loại', 'Chi khác')
    await choose('Tài khoản', 'Tiền mặt')
    await userEvent.type(screen.getByRole('textbox', { name: 'Số tiền 1' }), '1000')
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    await userEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Đồng ý' }))
    await waitFor(() => expect(mock.history.post.length).toBe(2))
    expect(await screen.findByText('Quỹ sẽ âm', { selector: 'p, div, span' })).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Lưu' })).toBeInTheDocument()
  })
})

describe('open orders of the chosen party', () => {
  it('never offers the late answer of a party chosen before', async () => {
    const { usePickerList } = await import('../../api/pickers')
    function Orders({ party }: { party: string }) {
      const list = usePickerList<{ id: string; order_no: string }>(
        '/sales',
        { customer_id: party, status: 'pending' },
        500,
        !!party,
      )
      return <output aria-label="orders">{list.rows.map((r) => r.order_no).join(',')}</output>
    }
    mock
      .onGet('/sales')
      .reply((cfg) =>
        cfg.params.customer_id === 'slow'
          ? new Promise((resolve) =>
              setTimeout(() => resolve([200, { data: [{ id: 'a', order_no: 'DH-CU' }], total: 1 }]), 300),
            )
          : [200, { data: [{ id: 'b', order_no: 'DH-MOI' }], total: 1 }],
      )
    const view = render(<Orders party="slow" />)
    view.rerender(<Orders party="fast" />)
    await waitFor(() => expect(screen.getByLabelText('orders')).toHaveTextContent('DH-MOI'))
    await new Promise((r) => setTimeout(r, 400))
    expect(screen.getByLabelText('orders')).toHaveTextContent(/^DH-MOI$/)
    view.rerender(<Orders party="" />)
    await waitFor(() => expect(screen.getByLabelText('orders')).toHaveTextContent(/^$/))
    expect(mock.history.get.filter((r) => r.url === '/sales')).toHaveLength(2)
  })
})
