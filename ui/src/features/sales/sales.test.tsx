import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter, Route, Routes } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { useAuthStore } from '../../stores/auth'
import { SalesPage } from './SalesPage'
import { automaticDeposit } from './saleMath'

let mock: MockAdapter
const products = [
  { id: 'pA', code: 'A', name: 'Hàng A', unit: 'cái', default_price: 1_200_000 },
  { id: 'pB', code: 'B', name: 'Hàng B', unit: 'cái', default_price: 300_000 },
]
const day = Date.UTC(2026, 2, 5) / 1000

function order(over: Record<string, unknown> = {}) {
  return {
    id: 's1',
    order_no: 'BH-0001',
    order_date: day,
    customer_id: 'c1',
    customer_name: 'Chị Lan',
    warehouse_id: 'w1',
    warehouse_name: 'Kho chính',
    subtotal: 1_500_000,
    total: 1_500_000,
    paid: 0,
    remaining: 1_500_000,
    deposit_applied: 0,
    status: 'pending',
    updated_at: 100,
    fees: [],
    items: [
      {
        id: 'i1',
        product_id: 'pA',
        product_code: 'A',
        product_name: 'Hàng A',
        unit: 'cái',
        quantity: 1,
        unit_price: 1_200_000,
        warehouse_id: 'w1',
        sort_order: 0,
      },
      {
        id: 'i2',
        product_id: 'pB',
        product_code: 'B',
        product_name: 'Hàng B',
        unit: 'cái',
        quantity: 1,
        unit_price: 300_000,
        warehouse_id: 'w1',
        sort_order: 1,
      },
    ],
    ...over,
  }
}

function setup(stored: Record<string, unknown>, deposits: unknown[] | 'fail' = []) {
  mock.onGet('/sales').reply(200, { data: [stored], total: 1 })
  mock.onGet('/sales/s1').reply(200, { data: stored })
  let previewCalls = 0
  mock.onGet('/sales/deposit-preview/c1').reply(() => {
    previewCalls++
    return deposits === 'fail' && previewCalls === 1
      ? [500, { error: 'lỗi' }]
      : [200, { data: { deposits: deposits === 'fail' ? [] : deposits } }]
  })
}

function renderPage(at = '/sales') {
  return render(
    <MemoryRouter initialEntries={[at]}>
      <Routes>
        <Route path="/sales" element={<SalesPage />} />
      </Routes>
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/products').reply(200, { data: products, total: 2 })
  // The list rows carry no units: a line reads them from the product's own record.
  mock.onGet('/products/pA').reply(200, { data: { units: [{ unit_name: 'Thùng', conversion_factor: 12 }] } })
  mock.onGet('/products/pB').reply(200, { data: { units: [] } })
  mock.onGet('/customers').reply(200, { data: [{ id: 'c1', code: 'KH1', name: 'Chị Lan' }], total: 1 })
  mock.onGet('/employees').reply(200, { data: [], total: 0 })
  mock.onGet('/warehouses').reply(200, { data: [{ id: 'w1', name: 'Kho chính' }], total: 1 })
  mock
    .onGet('/accounts')
    .reply(200, { data: [{ id: 'a1', code: '111', name: 'Tiền mặt', type: 'cash', is_active: true }], total: 1 })
  // No require_payment_account key: the account must be chosen on purpose.
  mock.onGet('/settings').reply(200, { data: {} })
  mock.onGet('/units-must-round').reply(200, { data: [] })
  mock.onGet('/inventory/on-hand').reply(200, {
    data: [
      { product_id: 'pA', quantity: 100 },
      { product_id: 'pB', quantity: 100 },
    ],
  })
  mock.onGet(/\/sales\/customer-info\//).reply(200, { data: { overdue_amount: 0 } })
  mock.onGet('/receipts').reply(200, { data: [] })
})
afterEach(() => {
  mock.restore()
  useAuthStore.getState().clear()
})

async function openAs(action: 'Nhân bản' | 'Sửa') {
  renderPage()
  await userEvent.click(await screen.findByRole('button', { name: `${action}: BH-0001` }))
  const drawer = await screen.findByRole('dialog')
  await within(drawer).findByText('Hàng A', { exact: false })
  return drawer
}

const amountOf = (scope: HTMLElement, label: string) => within(scope).getByLabelText(label).textContent

describe('automatic deposit', () => {
  it.each([
    [
      'two deposits covering only A',
      [
        { remaining: 1_000_000, product_ids: ['pA'] },
        { remaining: 500_000, product_ids: ['pA'] },
      ],
      1_200_000,
    ],
    ['a deposit for B only', [{ remaining: 1_000_000, product_ids: ['pB'] }], 300_000],
    ['a spent deposit is skipped', [{ remaining: 0.01, product_ids: ['pA'] }], 0],
    ['a deposit for other goods', [{ remaining: 1_000_000, product_ids: ['pX'] }], 0],
  ])('%s', (_n, deposits, spent) => {
    const lines = [
      { product_id: 'pA', quantity: 1, unit_price: 1_200_000, discount_pct: 0, vat_pct: 0 },
      { product_id: 'pB', quantity: 1, unit_price: 300_000, discount_pct: 0, vat_pct: 0 },
    ]
    expect(automaticDeposit(deposits, lines)).toBe(spent)
  })

  it('spends oldest first on the goods each deposit covers; the hint names the rest due now', async () => {
    setup(order(), [
      { id: 'd1', remaining: 1_000_000, product_ids: ['pA'] },
      { id: 'd2', remaining: 500_000, product_ids: ['pA'] },
    ])
    const drawer = await openAs('Nhân bản')
    await waitFor(() => expect(amountOf(drawer, 'Cọc tự áp (FIFO):')).toBe('- 1.200.000\u00a0₫'))
    expect(amountOf(drawer, 'Tổng phải thu:')).toBe('1.500.000\u00a0₫')
    expect(amountOf(drawer, 'Còn lại:')).toBe('300.000\u00a0₫')
    const hint = within(drawer).getByText(/Phần dư/)
    expect(hint.textContent).toMatch(
      /^Cọc chỉ trừ vào hàng thuộc hợp đồng cọc .* Phần dư 300\.000\u00a0₫ phải thanh toán đủ ngay\.$/,
    )
    expect(hint.querySelector('strong')?.textContent).toBe('300.000\u00a0₫')
    await userEvent.click(within(drawer).getByRole('button', { name: 'Thu tiền ngay' }))
    expect(within(drawer).getByRole('textbox', { name: 'Số tiền thu:' })).toHaveValue('300.000')
    expect(amountOf(drawer, 'Còn lại:')).toBe('0\u00a0₫')
  })
})

describe('pay-now on a stored order', () => {
  const oneLine = (paid: number) =>
    order({
      total: 1_000_000,
      paid,
      remaining: 1_000_000 - paid,
      items: [
        {
          id: 'i1',
          product_id: 'pA',
          product_code: 'A',
          product_name: 'Hàng A',
          unit: 'cái',
          quantity: 1,
          unit_price: 1_000_000,
          warehouse_id: 'w1',
        },
      ],
    })

  it('with 700.000 received offers "Thu thêm" for the 300.000 still due', async () => {
    setup(oneLine(700_000))
    const drawer = await openAs('Sửa')
    expect(within(drawer).getByText('Đã thu:').nextSibling?.textContent).toBe('700.000\u00a0₫')
    await userEvent.click(within(drawer).getByRole('button', { name: 'Thu thêm' }))
    expect(within(drawer).getByRole('button', { name: 'Thu thêm (bấm để bỏ)' })).toBeInTheDocument()
    expect(within(drawer).getByRole('textbox', { name: 'Thu thêm:' })).toHaveValue('300.000')
    expect(within(drawer).getByText(/phiếu thu bổ sung/).textContent).toBe(
      'Hệ thống sẽ tạo phiếu thu bổ sung 300.000\u00a0₫ khi lưu đơn.',
    )
    expect(amountOf(drawer, 'Còn lại:')).toBe('0\u00a0₫')
    let body: Record<string, unknown> = {}
    mock.onPut('/sales/s1').reply((cfg) => {
      body = JSON.parse(cfg.data)
      return [200, { data: { id: 's1' } }]
    })
    await userEvent.click(within(drawer).getByRole('combobox', { name: /TK thu/ }))
    await userEvent.click(await within(drawer).findByRole('option', { name: '111 Tiền mặt' }))
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu đơn hàng' }))
    await waitFor(() => expect(body.paid).toBe(1_000_000))
    expect(body).toMatchObject({ payment_account_id: 'a1', expected_updated_at: 100, warehouse_id: 'w1' })
  })

  it('fully received says so and cannot receive more', async () => {
    setup(oneLine(1_000_000))
    const drawer = await openAs('Sửa')
    expect(within(drawer).getByRole('button', { name: 'Thu thêm' })).toBeDisabled()
    expect(within(drawer).getByText('Đã thu đủ')).toBeInTheDocument()
  })
})

describe('paying now needs an account when the setting is absent', () => {
  it('with two cash accounts preselects none and refuses to save without one', async () => {
    setup(order())
    mock.onGet('/accounts').reply(200, {
      data: [
        { id: 'a1', code: '111', name: 'Tiền mặt', type: 'cash', is_active: true },
        { id: 'a2', code: '112', name: 'Tiền mặt kho', type: 'cash', is_active: true },
      ],
      total: 2,
    })
    let posts = 0
    mock.onPost('/sales').reply(() => {
      posts++
      return [200, { data: { id: 's2' } }]
    })
    const drawer = await openAs('Nhân bản')
    await waitFor(() => expect(within(drawer).getByRole('button', { name: 'Thu tiền ngay' })).toBeEnabled())
    await userEvent.click(within(drawer).getByRole('button', { name: 'Thu tiền ngay' }))
    const select = within(drawer).getByRole('combobox', { name: 'TK thu: *' })
    expect(select).toHaveTextContent('Chọn tài khoản…')
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu đơn hàng' }))
    expect(
      await within(drawer).findByText('Có thanh toán ngay thì phải chọn tài khoản (tiền mặt hay ngân hàng).'),
    ).toBeInTheDocument()
    expect(posts).toBe(0)
  })

  it("the shop's one cash account goes in by itself", async () => {
    setup(order())
    const drawer = await openAs('Nhân bản')
    await waitFor(() => expect(within(drawer).getByRole('button', { name: 'Thu tiền ngay' })).toBeEnabled())
    await userEvent.click(within(drawer).getByRole('button', { name: 'Thu tiền ngay' }))
    await waitFor(() =>
      expect(within(drawer).getByRole('combobox', { name: 'TK thu: *' })).toHaveTextContent('111 Tiền mặt'),
    )
  })
})

describe('the order totals', () => {
  it('an order without discount shows its discount total as 0 ₫, never -0 ₫', async () => {
    setup(order())
    const drawer = await openAs('Nhân bản')
    const totals = within(drawer).getByRole('region', { name: 'Tổng đơn' })
    expect(within(totals).getByText('Tổng chiết khấu:').nextSibling).toHaveTextContent(/^0\s₫$/)
  })
})

describe('a failed deposit preview', () => {
  it('blocks paying now until the deposits answer; selling on credit still saves', async () => {
    setup(order(), 'fail')
    const bodies: Record<string, unknown>[] = []
    mock.onPost('/sales').reply((cfg) => {
      bodies.push(JSON.parse(cfg.data))
      return [200, { data: { id: 's2' } }]
    })
    const drawer = await openAs('Nhân bản')
    expect(await within(drawer).findByText('Không tải được tiền cọc của khách')).toBeInTheDocument()
    expect(within(drawer).getByRole('button', { name: 'Thu tiền ngay' })).toBeDisabled()
    await userEvent.click(within(drawer).getByRole('button', { name: 'Thử lại' }))
    await waitFor(() => expect(within(drawer).queryByText('Không tải được tiền cọc của khách')).toBeNull())
    expect(within(drawer).getByRole('button', { name: 'Thu tiền ngay' })).toBeEnabled()
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu đơn hàng' }))
    await waitFor(() => expect(bodies).toHaveLength(1))
    expect(bodies[0]).toMatchObject({ paid: 0, customer_id: 'c1' })
    expect(bodies[0]).not.toHaveProperty('payment_account_id')
  })

  it('keeps pay-now off while the preview is on its way, then counts its deposits', async () => {
    setup(order())
    let release: () => void = () => undefined
    mock.onGet('/sales/deposit-preview/c1').reply(
      () =>
        new Promise((done) => {
          release = () => done([200, { data: { deposits: [{ id: 'd1', remaining: 500_000, product_ids: ['pA'] }] } }])
        }),
    )
    const drawer = await openAs('Nhân bản')
    expect(within(drawer).getByRole('button', { name: 'Thu tiền ngay' })).toBeDisabled()
    release()
    await waitFor(() => expect(within(drawer).getByRole('button', { name: 'Thu tiền ngay' })).toBeEnabled())
    await userEvent.click(within(drawer).getByRole('button', { name: 'Thu tiền ngay' }))
    expect(within(drawer).getByRole('textbox', { name: 'Số tiền thu:' })).toHaveValue('1.000.000')
  })
})

describe('line units', () => {
  it('offers the units read after the form opened and converts a typed price', async () => {
    setup(order())
    const drawer = await openAs('Sửa')
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'ĐVT 1' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'Thùng' }))
    expect(within(drawer).getByRole('textbox', { name: 'Đơn giá 1' })).toHaveValue('14.400.000')
    expect(amountOf(drawer, 'Thành tiền 1')).toBe('14.400.000')
  })
})

describe('prices of a new order', () => {
  // pA's carton (12) has a price of its own; the suggestion for the
  // chosen customer answers 1.100.000 per cái, for nobody nothing.
  beforeEach(() => {
    mock
      .onGet('/products/pA')
      .reply(200, { data: { units: [{ unit_name: 'Thùng', conversion_factor: 12, unit_price: 13_000_000 }] } })
    mock.onGet('/sales').reply(200, { data: [], total: 0 })
    mock.onGet(/\/sales\/deposit-preview\//).reply(200, { data: { deposits: [] } })
    mock.onGet(/\/products\/p[AB]\/suggested-price/).reply((cfg) => {
      const p = cfg.params as { unit?: string; customer_id?: string }
      if (!p.customer_id || p.unit !== 'cái') return [200, { data: { price: 0, source: 'default' } }]
      return [200, { data: { price: cfg.url?.includes('/pA/') ? 1_100_000 : 280_000, source: 'this_customer' } }]
    })
  })

  async function newOrder() {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo đơn bán' }))
    const drawer = await screen.findByRole('dialog')
    const pick = async (line: number, name: string) => {
      await userEvent.click(within(drawer).getByRole('combobox', { name: `Sản phẩm ${line}` }))
      await userEvent.click(await within(drawer).findByRole('option', { name }))
    }
    return { drawer, pick }
  }

  it('a change of customer re-prices only the lines whose price was not typed, and says which', async () => {
    const { drawer, pick } = await newOrder()
    await pick(1, 'A - Hàng A')
    await userEvent.click(within(drawer).getByRole('button', { name: 'Thêm dòng' }))
    await pick(2, 'B - Hàng B')
    const price2 = within(drawer).getByRole('textbox', { name: 'Đơn giá 2' })
    await userEvent.clear(price2)
    await userEvent.type(price2, '250000')
    await userEvent.tab()
    await userEvent.click(within(drawer).getByRole('combobox', { name: /Khách hàng/ }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'KH1 - Chị Lan' }))
    await waitFor(() => expect(within(drawer).getByRole('textbox', { name: 'Đơn giá 1' })).toHaveValue('1.100.000'))
    expect(within(drawer).getByRole('textbox', { name: 'Đơn giá 2' })).toHaveValue('250.000')
    expect(await within(drawer).findByRole('status')).toHaveTextContent(
      'Đã đổi đơn giá theo khách hàng vừa chọn ở dòng 1.',
    )
  })

  it('a unit with a price of its own takes that price, not the base price times its factor', async () => {
    mock.onGet(/\/products\/pA\/suggested-price/).reply(500, { error: 'lỗi' })
    const { drawer, pick } = await newOrder()
    await pick(1, 'A - Hàng A')
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'ĐVT 1' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'Thùng' }))
    expect(within(drawer).getByRole('textbox', { name: 'Đơn giá 1' })).toHaveValue('13.000.000')
  })
})

describe('an order edited elsewhere meanwhile', () => {
  it('asks whether to reload with "Huỷ" focused, so Enter keeps what was typed', async () => {
    setup(order())
    mock.onPut('/sales/s1').reply(409, { error: 'Đơn đã được người khác sửa' })
    const drawer = await openAs('Sửa')
    const qty = within(drawer).getByRole('textbox', { name: 'Số lượng 1' })
    await userEvent.clear(qty)
    await userEvent.type(qty, '7')
    await userEvent.keyboard('{Control>}s{/Control}')
    const ask = await screen.findByRole('alertdialog')
    expect(within(ask).getByText(/Tải lại đơn mới nhất\? \(Thay đổi chưa lưu của bạn sẽ mất\.\)/)).toBeInTheDocument()
    await waitFor(() => expect(within(ask).getByRole('button', { name: 'Huỷ' })).toHaveFocus())
    await userEvent.keyboard('{Enter}')
    await waitFor(() => expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument())
    expect(screen.getByRole('dialog')).toBe(drawer)
    expect(within(drawer).getByRole('textbox', { name: 'Số lượng 1' })).toHaveValue('7')
    expect(mock.history.put).toHaveLength(1)
  })
})

describe('a save while the server cannot be reached', () => {
  it('says so under the form and keeps it; the next save that gets through closes it', async () => {
    setup(order())
    mock.onPut('/sales/s1').networkErrorOnce()
    const drawer = await openAs('Sửa')
    const qty = within(drawer).getByRole('textbox', { name: 'Số lượng 1' })
    await userEvent.clear(qty)
    await userEvent.type(qty, '7')
    await userEvent.keyboard('{Control>}s{/Control}')
    const said = 'Không kết nối được máy chủ — dữ liệu đang nhập vẫn được giữ nguyên trên màn hình.'
    expect(await within(drawer).findByText(said)).toBeInTheDocument()
    expect(within(drawer).queryByText('Lỗi lưu đơn hàng')).not.toBeInTheDocument()
    expect(within(drawer).getByRole('textbox', { name: 'Số lượng 1' })).toHaveValue('7')
    mock.onPut('/sales/s1').reply(200, { data: { id: 's1' } })
    await userEvent.keyboard('{Control>}s{/Control}')
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument())
    expect(JSON.parse(mock.history.put[1].data).items[0].quantity).toBe(7)
  })
})

describe('a new order opened from its address', () => {
  const signIn = (role: string) =>
    useAuthStore
      .getState()
      .setSession({ id: 'u7', username: 'hoa', full_name: 'Trần Thị Hoa', role } as never, 'tk', 'rt')
  const newOrder = async () => {
    setup(order())
    renderPage('/sales?open=new')
    return screen.findByRole('dialog', { name: 'Tạo đơn bán hàng' })
  }

  it("a salesperson's own order names her as its salesperson, though she may not read the staff list", async () => {
    signIn('sales')
    const drawer = await newOrder()
    await waitFor(() =>
      expect(within(drawer).getByRole('combobox', { name: 'NV Sales' })).toHaveTextContent('Trần Thị Hoa'),
    )
  })

  it("an owner's new order names no salesperson", async () => {
    signIn('owner')
    const drawer = await newOrder()
    await waitFor(() =>
      expect(within(drawer).getByRole('combobox', { name: 'NV Sales' })).toHaveTextContent('-- Không có --'),
    )
  })

  it('a phone that finds nobody offers a customer with that phone, never one named by it', async () => {
    signIn('owner')
    const posted: unknown[] = []
    mock.onPost('/customers').reply((cfg) => {
      posted.push(JSON.parse(cfg.data))
      return [200, { data: { id: 'c9' } }]
    })
    const drawer = await newOrder()
    const customer = within(drawer).getByRole('combobox', { name: 'Khách hàng' })
    await userEvent.click(customer)
    await userEvent.keyboard('0903112233')
    expect(await screen.findByRole('button', { name: 'Thêm khách có SĐT 0903112233' })).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Thêm "0903112233"' })).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: 'Thêm khách có SĐT 0903112233' }))
    const quick = await screen.findByRole('dialog', { name: 'Thêm khách hàng' })
    expect(within(quick).getByLabelText('Điện thoại')).toHaveValue('0903112233')
    await userEvent.type(within(quick).getByLabelText(/Tên khách hàng/), 'Anh Phúc')
    await userEvent.click(within(quick).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(posted).toEqual([{ name: 'Anh Phúc', phone: '0903112233' }]))
    expect(posted).toHaveLength(1)
  })

  it('a name that finds nobody is still offered as itself', async () => {
    signIn('owner')
    const drawer = await newOrder()
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Khách hàng' }))
    await userEvent.keyboard('Cô Ba 09')
    expect(await screen.findByRole('button', { name: 'Thêm "Cô Ba 09"' })).toBeInTheDocument()
  })
})
