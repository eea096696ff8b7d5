import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { QuotationsPage } from './QuotationsPage'
import { emptyQuoteLine, faultCell, quotationBody, validateQuotation, type QuoteForm } from './model'

const milk = {
  id: 'p1',
  code: 'SU01',
  name: 'Sữa bột',
  unit: 'lon',
  track_lot_serial: true,
  default_price: 100000,
  units: [{ unit_name: 'Hộp', conversion_factor: 1 }],
}
const quote = {
  id: 'q1',
  quote_no: 'BG2401-0001',
  quote_date: Date.UTC(2024, 0, 5) / 1000,
  customer_id: 'c1',
  customer_name: 'Chị Lan',
  employee_id: null,
  warehouse_id: 'w1',
  warehouse_name: 'Kho A',
  subtotal: 1000000,
  discount_total: 0,
  vat_total: 0,
  total: 1000000,
  valid_until: null,
  converted_sale_no: null,
  note: null,
  status: 'open',
  updated_at: 1704400000,
  items: [
    {
      product_id: 'p1',
      product_code: 'SU01',
      product_name: 'Sữa bột',
      unit: 'Hộp',
      quantity: 10,
      unit_price: 100000,
      discount_pct: 0,
      vat_pct: 0,
      line_total: 1000000,
    },
  ],
}

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/quotations').reply(200, { data: [quote], total: 1 })
  mock.onGet('/quotations/q1').reply(200, { data: quote })
  mock.onGet('/customers').reply(200, { data: [{ id: 'c1', name: 'Chị Lan' }], total: 1 })
  mock.onGet('/products').reply(200, { data: [milk], total: 1 })
  mock.onGet('/employees').reply(200, { data: [], total: 0 })
  mock.onGet('/warehouses').reply(200, { data: [{ id: 'w1', name: 'Kho A' }], total: 1 })
  mock.onGet('/units-must-round').reply(200, { data: [] })
  mock.onGet('/inventory/lots').reply(200, {
    data: [
      { lot_serial: 'L1', quantity: 8, expires_at: null },
      { lot_serial: 'L2', quantity: 5, expires_at: null },
    ],
  })
})
afterEach(() => mock.restore())

function renderPage() {
  return render(
    <MemoryRouter>
      <QuotationsPage />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

async function pick(scope: HTMLElement, name: string, option: string) {
  await userEvent.click(within(scope).getByRole('combobox', { name }))
  await userEvent.click(await within(scope).findByRole('option', { name: option }))
}

async function typeNumber(scope: HTMLElement, name: string, text: string) {
  const box = within(scope).getByRole('textbox', { name })
  await userEvent.clear(box)
  await userEvent.type(box, text)
  await userEvent.tab()
}

describe('quotation body', () => {
  const form: QuoteForm = {
    customer_id: 'c1',
    employee_id: '',
    warehouse_id: '',
    quote_date: '2024-01-05',
    valid_until: '',
    note: ' ',
    lines: [],
  }
  it('leaves an unchanged date out of an edit and sends blanks as null', () => {
    const b = quotationBody(form, { quote_date: '2024-01-05', updated_at: 77 })
    expect(b.quote_date).toBeUndefined()
    expect(b).toMatchObject({
      employee_id: null,
      warehouse_id: null,
      valid_until: null,
      note: null,
      expected_updated_at: 77,
    })
    expect(
      quotationBody({ ...form, quote_date: '2024-01-06' }, { quote_date: '2024-01-05', updated_at: 77 }).quote_date,
    ).toBe(Date.UTC(2024, 0, 6) / 1000)
    expect(quotationBody(form, null).quote_date).toBe(Date.UTC(2024, 0, 5) / 1000)
  })
})

describe('a refused quotation points at the line at fault', () => {
  const t = (k: string) => k
  const line = (p: Partial<ReturnType<typeof emptyQuoteLine>>) => ({
    ...emptyQuoteLine(),
    product_id: 'p1',
    unit: 'lon',
    quantity: 2,
    ...p,
  })
  it.each([
    {
      name: 'a half in a whole unit points at its quantity',
      lines: [line({}), line({ unit: 'cái', quantity: 1.5 })],
      errs: { lines: 'docs.lines.mustWhole' },
      at: [1, 'quantity'],
    },
    {
      name: 'a missing product, whose text is shown, wins over an earlier half in a whole unit',
      lines: [line({ unit: 'cái', quantity: 1.5 }), line({ product_id: '' })],
      errs: { lines: 'quotations.errLines' },
      at: [1, 'product'],
    },
    {
      name: 'the first line at fault is the one pointed at',
      lines: [line({ quantity: 0 }), line({ product_id: '' })],
      errs: { lines: 'quotations.errLines' },
      at: [0, 'quantity'],
    },
    {
      name: 'a line without quantity points at its quantity',
      lines: [line({}), line({ quantity: 0 })],
      errs: { lines: 'quotations.errLines' },
      at: [1, 'quantity'],
    },
    {
      name: 'no customer refuses the customer alone',
      lines: [line({})],
      customer: '',
      errs: { customer: 'quotations.errCustomer' },
      at: null,
    },
  ])('$name', ({ lines, customer, errs, at }) => {
    const f: QuoteForm = {
      customer_id: customer ?? 'c1',
      employee_id: '',
      warehouse_id: '',
      quote_date: '2024-01-05',
      valid_until: '',
      note: '',
      lines,
    }
    const { wholeKeys, ...got } = validateQuotation(f, new Set(['cái']), t)
    expect(got).toEqual(errs)
    const cell = got.lines ? faultCell(lines, wholeKeys) : null
    expect(cell && [lines.findIndex((l) => l.key === cell.line), cell.column]).toEqual(at)
  })
})

describe('quotations page', () => {
  it('converts 10 Hộp split into lots of 6 and 4 under the key 0, and refuses a split of 6 and 3', async () => {
    mock.onPost('/quotations/q1/convert').reply(200, { data: { order_no: 'BH2401-0009' } })
    renderPage()
    await userEvent.click(await screen.findByText('Chị Lan'))
    const drawer = await screen.findByRole('dialog', { name: 'Xem BG2401-0001' })
    await userEvent.click(await within(drawer).findByRole('button', { name: 'Chuyển sang đơn bán' }))
    const dialog = await screen.findByRole('dialog', { name: 'Chuyển báo giá BG2401-0001 sang đơn bán' })
    const go = within(dialog).getByRole('button', { name: 'Chuyển sang đơn bán' })
    expect(
      within(dialog).getByText('Báo giá có hàng theo dõi theo lô — chọn kho xuất và lô cho từng mặt hàng.'),
    ).toBeInTheDocument()
    await pick(dialog, 'Lô SU01 1', 'L1 — Tồn 8 Hộp')
    await typeNumber(dialog, 'Số lượng SU01 1', '6')
    expect(within(dialog).getByText('Tổng số lượng các lô phải bằng 10 Hộp.')).toBeInTheDocument()
    await userEvent.click(within(dialog).getByRole('button', { name: 'Thêm lô' }))
    expect(within(dialog).getByRole('textbox', { name: 'Số lượng SU01 2' })).toHaveValue('4')
    await pick(dialog, 'Lô SU01 2', 'L2 — Tồn 5 Hộp')
    await typeNumber(dialog, 'Số lượng SU01 2', '3')
    expect(within(dialog).getByText('Tổng số lượng các lô phải bằng 10 Hộp.')).toBeInTheDocument()
    expect(go).toBeDisabled()
    await typeNumber(dialog, 'Số lượng SU01 2', '4')
    expect(within(dialog).getByText('Đã chia 10 / 10 Hộp')).toBeInTheDocument()
    expect(go).toBeEnabled()
    await userEvent.click(go)
    expect(await screen.findByText('Đã tạo đơn bán BH2401-0009')).toBeInTheDocument()
    expect(JSON.parse(mock.history.post[0].data)).toEqual({
      warehouse_id: 'w1',
      line_lots: {
        '0': [
          { lot_serial: 'L1', quantity: 6 },
          { lot_serial: 'L2', quantity: 4 },
        ],
      },
    })
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Xem BG2401-0001' })).toBeNull())
    // A long walk through two dialogs; a loaded machine needs more than the default allowance.
  }, 40_000)

  it('converts an expired quotation only after the server’s question, with confirm_expired', async () => {
    const expired = {
      ...quote,
      status: 'expired',
      items: [{ ...quote.items[0], product_id: 'p2', product_code: 'BU02', product_name: 'Bút' }],
    }
    mock.onGet('/quotations/q1').reply(200, { data: expired })
    mock.onGet('/products').reply(200, {
      data: [{ id: 'p2', code: 'BU02', name: 'Bút', unit: 'cây', track_lot_serial: false, units: [] }],
      total: 1,
    })
    mock
      .onPost('/quotations/q1/convert')
      .reply((c) =>
        JSON.parse(c.data).confirm_expired
          ? [200, { data: { order_no: 'BH2401-0010' } }]
          : [409, { error: 'Báo giá đã hết hạn ngày 01/01/2024', code: 'quotation_expired' }],
      )
    renderPage()
    await userEvent.click(await screen.findByText('Chị Lan'))
    const drawer = await screen.findByRole('dialog', { name: 'Xem BG2401-0001' })
    await userEvent.click(await within(drawer).findByRole('button', { name: 'Chuyển sang đơn bán' }))
    const ask = await screen.findByRole('alertdialog')
    expect(ask).toHaveTextContent('Báo giá đã hết hạn ngày 01/01/2024')
    expect(ask).toHaveTextContent('Vẫn chuyển thành đơn bán theo giá trên báo giá cũ?')
    await userEvent.click(within(ask).getByRole('button', { name: 'Đồng ý' }))
    expect(await screen.findByText('Đã tạo đơn bán BH2401-0010')).toBeInTheDocument()
    expect(mock.history.post.map((p) => JSON.parse(p.data))).toEqual([{}, { confirm_expired: true }])
  })

  it('shows a failed list as a failure, not as an empty list', async () => {
    mock.onGet('/quotations').reply(503, { error: 'Cơ sở dữ liệu đang khởi động' })
    renderPage()
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent('Lỗi tải dữ liệu')
    expect(alert).toHaveTextContent('Cơ sở dữ liệu đang khởi động')
    expect(within(alert).getByRole('button', { name: 'Thử lại' })).toBeInTheDocument()
    expect(screen.queryByText('Chưa có dữ liệu')).toBeNull()
    expect(mock.history.get.find((r) => r.url === '/quotations')?.params).toMatchObject({ page: 1, limit: 50 })
  })

  it('a new quotation: Enter in the last price adds a line with the focus on its product; that untouched line is not sent, a missing customer is refused in sight', async () => {
    mock.onPost('/quotations').reply(200, { data: { id: 'q2' } })
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo báo giá' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo báo giá mới' })
    await pick(drawer, 'Sản phẩm 1', 'SU01 - Sữa bột')
    const price = within(drawer).getByRole('textbox', { name: 'Đơn giá 1' })
    await userEvent.clear(price)
    await userEvent.type(price, '120000{Enter}')
    await waitFor(() => expect(within(drawer).getByRole('combobox', { name: 'Sản phẩm 2' })).toHaveFocus())
    expect(within(drawer).getByLabelText('Thành tiền 1')).toHaveTextContent('120.000')
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu báo giá' }))
    expect(await within(drawer).findByText('Chọn khách hàng')).toBeInTheDocument()
    expect(mock.history.post).toHaveLength(0)
    await pick(drawer, 'Khách hàng', 'Chị Lan')
    await waitFor(() => expect(within(drawer).queryByText('Chọn khách hàng')).toBeNull())
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu báo giá' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data).items).toEqual([
      { product_id: 'p1', unit: 'lon', quantity: 1, unit_price: 120000, discount_pct: 0, vat_pct: 0 },
    ])
  })

  it('a product and a salesperson made on the spot take their places on the new quotation and go with it', async () => {
    const biscuit = { id: 'p9', code: 'BQ01', name: 'Bánh quy', unit: 'gói', default_price: 5000 }
    mock.onPost('/products').reply(200, { data: biscuit })
    mock.onPost('/employees').reply(200, { data: { id: 'e9' } })
    mock.onPost('/quotations').reply(200, { data: { id: 'q2' } })
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo báo giá' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo báo giá mới' })

    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Sản phẩm 1' }))
    await userEvent.keyboard('Bánh quy')
    await userEvent.click(await screen.findByRole('button', { name: 'Thêm SP "Bánh quy"' }))
    const product = await screen.findByRole('dialog', { name: 'Thêm sản phẩm nhanh' })
    expect(within(product).getByRole('textbox', { name: /Tên sản phẩm/ })).toHaveValue('Bánh quy')
    mock.onGet('/products').reply(200, { data: [milk, biscuit], total: 2 })
    await userEvent.click(within(product).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Thêm sản phẩm nhanh' })).toBeNull())

    await userEvent.click(within(drawer).getByRole('combobox', { name: 'NV Sales' }))
    await userEvent.keyboard('Anh Minh')
    await userEvent.click(await screen.findByRole('button', { name: 'Thêm NV sale "Anh Minh"' }))
    const employee = await screen.findByRole('dialog', { name: 'Thêm nhân viên sale' })
    expect(within(employee).getByRole('textbox', { name: /Họ tên/ })).toHaveValue('Anh Minh')
    await userEvent.type(within(employee).getByRole('textbox', { name: /Email/ }), 'minh@shop.vn')
    await userEvent.type(within(employee).getByLabelText(/Mật khẩu/), 'bimat123')
    mock.onGet('/employees').reply(200, { data: [{ id: 'e9', full_name: 'Anh Minh' }], total: 1 })
    await userEvent.click(within(employee).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Thêm nhân viên sale' })).toBeNull())

    await pick(drawer, 'Khách hàng', 'Chị Lan')
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu báo giá' }))
    await waitFor(() => expect(mock.history.post.filter((r) => r.url === '/quotations')).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ name: 'Bánh quy', unit: 'cái', default_price: 0 })
    expect(JSON.parse(mock.history.post[1].data)).toEqual({
      full_name: 'Anh Minh',
      email: 'minh@shop.vn',
      password: 'bimat123',
      role: 'sales',
    })
    const body = JSON.parse(mock.history.post[2].data)
    expect(body.employee_id).toBe('e9')
    expect(body.items).toEqual([
      { product_id: 'p9', unit: 'gói', quantity: 1, unit_price: 5000, discount_pct: 0, vat_pct: 0 },
    ])
  })
})
