import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import type { ReactNode } from 'react'
import { api } from '../api/client'
import { useAuthStore } from '../stores/auth'
import { dayEndSeconds, dayStartSeconds, todayIso } from '../lib/format'
import { SalesDetailPage, salesFigures } from './sales-reports/SalesDetailPage'
import { KpiPaidOnlyPage } from './sales-reports/KpiPages'
import { GroupRevenuePage, groupSheet } from './sales-reports/GroupRevenuePage'
import { CashBookPage, cashSheet } from './cash-reports/CashBookPage'
import { PnlPage, pnlLines, pnlSheet, signedMoney } from './cash-reports/PnlPage'
import { PnlByOrderPage } from './cash-reports/PnlByOrderPage'
import { InventoryDetailPage, InventoryPage } from './stock-reports/InventoryPages'
import { ExpiringLotsPage, NegativeStockPage, PriceHistoryPage, daysLeftText } from './stock-reports/StockAlerts'
import { cogsIssued } from './stock-reports/CogsWorksheetPage'

const today = todayIso()
const monthStart = dayStartSeconds(`${today.slice(0, 8)}01`)
const todayEnd = dayEndSeconds(today)

let mock: MockAdapter
// Report answers of one test; every other report answers an empty list.
const answers = new Map<string, unknown>()
beforeEach(() => {
  useAuthStore.getState().setSession({ id: 'o', username: 'o', role: 'owner' }, 'a', 'r')
  mock = new MockAdapter(api)
  mock.onGet('/customers').reply(200, { data: [{ id: 'c1', name: 'Cô Ba' }], total: 1 })
  mock.onGet('/employees').reply(200, {
    data: [
      { id: 'e1', code: 'NV01', full_name: 'Lê Hoa' },
      { id: 'e2', full_name: 'Phạm Tâm' },
    ],
    total: 2,
  })
  mock.onGet('/accounts').reply(200, { data: [{ id: 'a1', name: 'Tiền mặt' }], total: 1 })
  mock.onGet('/warehouses').reply(200, { data: [{ id: 'w1', name: 'Kho Tổng' }], total: 1 })
  answers.clear()
  mock.onGet(/\/reports\/|\/alerts\//).reply((config) => [200, answers.get(config.url ?? '') ?? { data: [] }])
})
afterEach(() => mock.restore())

const mount = (node: ReactNode, at = '/') => render(<MemoryRouter initialEntries={[at]}>{node}</MemoryRouter>)
const lastParams = (url: string) =>
  [...mock.history.get].reverse().find((r) => r.url === url)?.params as Record<string, unknown> | undefined

async function pick(label: string, option: string) {
  await userEvent.click(screen.getByRole('combobox', { name: label }))
  await userEvent.click(await screen.findByRole('option', { name: option }))
}

async function typeDay(label: string, text: string) {
  const box = screen.getByRole('textbox', { name: label })
  await userEvent.clear(box)
  await userEvent.type(box, text)
  await userEvent.tab()
}

// Each case: the page, the route it reads, what the user does, and the query the server must receive.
const cases: [string, () => ReactNode, string, string, (() => Promise<void>) | null, Record<string, unknown>][] = [
  [
    'sales detail, default month',
    () => <SalesDetailPage />,
    '/',
    '/reports/sales-detail',
    null,
    { from_date: monthStart, to_date: todayEnd, limit: 1000 },
  ],
  [
    'sales detail, end 31/01 and a customer',
    () => <SalesDetailPage />,
    '/',
    '/reports/sales-detail',
    async () => {
      await typeDay('Đến ngày', '31/01/2026')
      await pick('Khách hàng', 'Cô Ba')
    },
    { from_date: monthStart, to_date: Date.UTC(2026, 0, 31, 16, 59, 59) / 1000, limit: 1000, customer_id: 'c1' },
  ],
  [
    'sales detail, "Xoá lọc" after a customer',
    () => <SalesDetailPage />,
    '/',
    '/reports/sales-detail',
    async () => {
      await pick('Khách hàng', 'Cô Ba')
      await userEvent.click(screen.getByRole('button', { name: 'Xoá lọc' }))
    },
    { from_date: monthStart, to_date: todayEnd, limit: 1000 },
  ],
  [
    'cash book, one account',
    () => <CashBookPage />,
    '/',
    '/reports/cash-book',
    async () => pick('Tài khoản', 'Tiền mặt'),
    { from_date: monthStart, to_date: todayEnd, account_id: 'a1' },
  ],
  [
    'cash book, every account',
    () => <CashBookPage />,
    '/',
    '/reports/cash-book',
    null,
    { from_date: monthStart, to_date: todayEnd },
  ],
  [
    'profit and loss, start 01/01/2026',
    () => <PnlPage />,
    '/',
    '/reports/pnl',
    async () => typeDay('Từ ngày', '01/01/2026'),
    { from_date: Date.UTC(2025, 11, 31, 17) / 1000, to_date: todayEnd },
  ],
  [
    'profit by order',
    () => <PnlByOrderPage />,
    '/',
    '/reports/pnl-by-order',
    null,
    { from_date: monthStart, to_date: todayEnd, limit: 500 },
  ],
  [
    'commission payout',
    () => <KpiPaidOnlyPage />,
    '/',
    '/reports/kpi-paid-only',
    null,
    { from: monthStart, to: todayEnd },
  ],
  [
    'stock detail from a deep link',
    () => <InventoryDetailPage />,
    '/reports/inventory-detail?product_id=p1&warehouse_id=w1&all=1&q=SP01',
    '/reports/inventory-detail',
    null,
    {
      from_date: dayStartSeconds('2000-01-01'),
      to_date: todayEnd,
      limit: 2000,
      product_id: 'p1',
      warehouse_id: 'w1',
    },
  ],
  [
    'negative stock, the whole history',
    () => <NegativeStockPage />,
    '/',
    '/reports/negative-stock-entries',
    null,
    { from_date: 0, to_date: 9999999999, limit: 2000 },
  ],
  [
    'price history, sales only',
    () => <PriceHistoryPage />,
    '/',
    '/reports/price-history',
    async () => pick('Loại', 'Bán hàng'),
    { limit: 1000, price_type: 'sale' },
  ],
  ['price history, every type', () => <PriceHistoryPage />, '/', '/reports/price-history', null, { limit: 1000 }],
  [
    'expiring lots, emptied days count as 30',
    () => <ExpiringLotsPage />,
    '/',
    '/alerts/expiring-lots',
    async () => {
      await userEvent.clear(screen.getByRole('textbox', { name: 'Cảnh báo trước' }))
    },
    { days: 30 },
  ],
  [
    'expiring lots, 45 days',
    () => <ExpiringLotsPage />,
    '/',
    '/alerts/expiring-lots',
    async () => {
      const box = screen.getByRole('textbox', { name: 'Cảnh báo trước' })
      await userEvent.clear(box)
      await userEvent.type(box, '45')
    },
    { days: 45 },
  ],
]

describe('report filters become the server query', () => {
  it.each(cases)('%s', async (_name, page, at, route, act, expected) => {
    mount(page(), at)
    await waitFor(() => expect(lastParams(route)).toBeDefined())
    if (act) await act()
    await waitFor(() => expect(lastParams(route)).toEqual(expected))
  })

  it('a search typed into a report sends nothing', async () => {
    answers.set('/reports/negative-stock-entries', {
      data: [
        {
          id: 'n1',
          product_code: 'SP01',
          product_name: 'Bia lon',
          warehouse_name: 'Kho Tổng',
          quantity: 5,
          unit: 'lon',
          balance_after: -2,
          ref_type: 'sale',
        },
        {
          id: 'n2',
          product_code: 'SP02',
          product_name: 'Nước suối',
          warehouse_name: 'Kho Tổng',
          quantity: 1,
          unit: 'chai',
          balance_after: -1,
          ref_type: 'disposal',
        },
      ],
    })
    mount(<NegativeStockPage />)
    await screen.findByRole('row', { name: /Nước suối/ })
    const before = mock.history.get.length
    await userEvent.type(screen.getByPlaceholderText('Tìm mã/tên hàng, kho…'), 'bia')
    await waitFor(() => expect(screen.queryByRole('row', { name: /Nước suối/ })).not.toBeInTheDocument())
    expect(screen.getByRole('row', { name: /Bia lon/ })).toHaveTextContent('-2 lon')
    expect(mock.history.get.length).toBe(before)
  })
})

describe('report figures', () => {
  it('a sales line counts its revenue without VAT and its cost at cost price × quantity', () => {
    expect(
      salesFigures([{ quantity: 3, cost_price: 10000, line_total: 33000, vat_amount: 3000, gross_profit: 0 }]),
    ).toEqual({ revenue: 30000, cost: 30000, profit: 0, total: 33000 })
  })

  it('a line sold by the carton costs its base cost times the carton, so revenue − cost is the profit', async () => {
    // 2 Thùng of 24 lon at a cost of 10.000 per lon: 480.000, never 20.000.
    answers.set('/reports/sales-detail', {
      data: [
        {
          order_id: 'o1',
          order_no: 'DH1',
          product_name: 'Bia',
          quantity: 2,
          unit: 'Thùng',
          cost_price: 10000,
          line_total: 1_100_000,
          vat_amount: 100_000,
          gross_profit: 520_000,
        },
      ],
    })
    mount(<SalesDetailPage />)
    const figures = await screen.findByRole('group', { name: 'Tổng' })
    await waitFor(() =>
      expect(figures).toHaveTextContent(/^Doanh thu1\.000\.000\s₫Giá vốn480\.000\s₫Lợi nhuận gộp520\.000\s₫/),
    )
    expect(screen.getByRole('row', { name: /DH1/ })).toHaveTextContent(/480\.000\s₫/)
  })

  it('where costs are hidden (the lines carry neither cost nor profit) cost and profit read "—", not 0', async () => {
    answers.set('/reports/sales-detail', {
      data: [
        {
          order_id: 'o1',
          order_no: 'DH7',
          product_name: 'Bia',
          quantity: 2,
          unit: 'lon',
          line_total: 33000,
          vat_amount: 3000,
        },
      ],
    })
    mount(<SalesDetailPage />)
    const figures = await screen.findByRole('group', { name: 'Tổng' })
    await waitFor(() =>
      expect(figures).toHaveTextContent(/^Doanh thu30\.000\s₫Giá vốn—Lợi nhuận gộp—Tổng tiền \(gồm VAT\)33\.000\s₫$/),
    )
    expect(within(screen.getByRole('row', { name: /DH7/ })).getAllByText('—').length).toBeGreaterThanOrEqual(2)
  })

  it('a transfer in the stock detail reads as its side, into or out of the warehouse', async () => {
    const move = (no: string, direction: string) => ({
      doc_date: 1_700_000_000,
      reference_type: 'transfer',
      reference_no: no,
      product_code: 'SP01',
      product_name: 'Bia',
      warehouse_name: 'Kho A',
      movement_type: direction,
      quantity: 5,
      unit: 'lon',
    })
    answers.set('/reports/inventory-detail', { data: [move('CK-1', 'in'), move('CK-2', 'out')] })
    mount(<InventoryDetailPage />)
    expect(await screen.findByRole('row', { name: /CK-1/ })).toHaveTextContent('Nhập chuyển kho')
    expect(screen.getByRole('row', { name: /CK-2/ })).toHaveTextContent('Xuất chuyển kho')
    expect(screen.getByRole('row', { name: /CK-2/ })).not.toHaveTextContent(/transfer/)
  })

  it('the stock totals add quantities only where every row is in one unit', async () => {
    const row = (id: string, unit: string) => ({
      product_id: id,
      product_code: id,
      product_name: `Hàng ${id}`,
      unit,
      warehouse_id: 'w1',
      opening_qty: 10,
      in_qty: 5,
      out_qty: 3,
      closing_qty: 12,
      closing_value: 1000,
    })
    answers.set('/reports/inventory', { data: [row('SP01', 'lon'), row('SP02', 'gói')] })
    const mixed = mount(<InventoryPage />)
    await screen.findByRole('row', { name: /SP02/ })
    expect(await screen.findByText('Tổng giá trị tồn:')).toBeInTheDocument()
    expect(screen.queryByText('Tổng tồn đầu:')).not.toBeInTheDocument()
    expect(screen.queryByText('Tổng tồn cuối:')).not.toBeInTheDocument()
    mixed.unmount()
    answers.set('/reports/inventory', { data: [row('SP01', 'lon'), row('SP03', 'lon')] })
    mount(<InventoryPage />)
    // The totals bar is drawn before the answer arrives (showing 0): wait for the rows.
    await screen.findByRole('row', { name: /SP03/ })
    expect(screen.getByText('Tổng tồn cuối:').nextSibling).toHaveTextContent('24')
  })

  it('a sales detail of 10,000 lines keeps a screenful in the page and totals every line', async () => {
    const rows = Array.from({ length: 10_000 }, (_, i) => ({
      order_id: `o${i}`,
      order_no: `DH${i}`,
      product_name: 'Bia',
      quantity: 2,
      unit: 'lon',
      cost_price: 500,
      line_total: 2200,
      vat_amount: 200,
      gross_profit: 1000,
    }))
    answers.set('/reports/sales-detail', { data: rows })
    mount(<SalesDetailPage />)
    const figures = await screen.findByRole('group', { name: 'Tổng' })
    await waitFor(() =>
      expect(figures).toHaveTextContent(
        /^Doanh thu20\.000\.000\s₫Giá vốn10\.000\.000\s₫Lợi nhuận gộp10\.000\.000\s₫Tổng tiền \(gồm VAT\)22\.000\.000\s₫$/,
      ),
    )
    const drawn = screen.getAllByRole('row').length
    expect(drawn).toBeGreaterThan(1)
    expect(drawn).toBeLessThan(100)
  })

  it('the payout sorts by commission and an employee filter narrows totals without a request', async () => {
    answers.set('/reports/kpi-paid-only', {
      paid_only: false,
      data: [
        {
          employee_id: 'e2',
          employee_name: 'Phạm Tâm',
          paid_invoices: 1,
          total_revenue: 1000000,
          total_commission: 10000,
          tier_commission: 0,
          commission_mode: 'group_pct',
        },
        {
          employee_id: 'e1',
          employee_name: 'Lê Hoa',
          paid_invoices: 3,
          total_revenue: 5000000,
          total_commission: 50000,
          tier_commission: 25000,
          tier_pct: 0.5,
          commission_mode: 'group_pct',
        },
      ],
    })
    mount(<KpiPaidOnlyPage />)
    expect(await screen.findByRole('heading', { name: 'KPI doanh số (hoa hồng)' })).toBeInTheDocument()
    await screen.findByRole('columnheader', { name: /Hoa hồng theo nhóm SP/ })
    const rows = screen.getAllByRole('row').slice(1)
    expect(rows.map((r) => r.textContent)).toEqual([
      expect.stringMatching(/^NV01Lê Hoa/),
      expect.stringMatching(/^—Phạm Tâm/),
    ])
    const payable = () => screen.getByText('Tổng hoa hồng phải trả').nextElementSibling?.textContent
    expect(payable()).toBe('85.000\u00a0₫')
    const before = mock.history.get.filter((r) => r.url === '/reports/kpi-paid-only').length
    await pick('Lọc nhân viên', 'Phạm Tâm')
    expect(payable()).toBe('10.000\u00a0₫')
    expect(mock.history.get.filter((r) => r.url === '/reports/kpi-paid-only').length).toBe(before)
  })

  it("a group without revenue has no profit share; the sheet's total margin is of the totals", async () => {
    const groups = [
      {
        group_id: 'g1',
        group_name: 'Bia',
        revenue_pct: 120,
        total_revenue: 1000000,
        total_cogs: 700000,
        gross_profit: 300000,
      },
      {
        group_id: 'g2',
        group_name: 'Quà tặng',
        revenue_pct: 0,
        total_revenue: 0,
        total_cogs: 50000,
        gross_profit: -50000,
      },
    ]
    answers.set('/reports/revenue-by-product-group', { data: groups })
    mount(<GroupRevenuePage />)
    const gift = await screen.findByRole('row', { name: /Quà tặng/ })
    expect(within(gift).getAllByRole('cell').at(-1)).toHaveTextContent('—')
    expect(
      within(screen.getByRole('row', { name: /Bia/ }))
        .getAllByRole('cell')
        .at(-1),
    ).toHaveTextContent('30%')
    const last = groupSheet(groups).body.at(-1)!
    expect(last[0]).toBe('Tổng cộng')
    expect(last.at(-1)).toBe(25)
  })

  it('a cost worksheet with a sale of 100,000 and a return of 2 at 20,000 totals 60,000', () => {
    expect(
      cogsIssued([
        { ref_type: 'purchase', qty_in: 10, unit_cost: 20000 },
        { ref_type: 'sale', qty_out: 5, line_cogs: 100000 },
        { ref_type: 'sale_return', qty_in: 2, unit_cost: 20000 },
      ]),
    ).toBe(60000)
  })

  it.each([
    [-3, 'Quá 3 ngày'],
    [0, '0 ngày'],
    [12, '12 ngày'],
  ])('a lot with %i days left reads "%s"', (d, text) => {
    expect(daysLeftText(d)).toBe(text)
  })

  it('the cash book sheet ends with the opening balance, the totals under "Thu"/"Chi" and the closing balance', () => {
    const { headers, body } = cashSheet(
      [{ txn_date: 1, doc_no: 'PT1', txn_type: 'receipt', debit: 500, credit: 0, running_balance: 600 }],
      { opening_balance: 100, total_debit: 500, total_credit: 0, closing_balance: 600 },
    )
    expect(headers).toEqual([
      'Ngày',
      'Số chứng từ',
      'Loại',
      'Diễn giải',
      'Tài khoản',
      'Đối tượng',
      'Thu',
      'Chi',
      'Số dư',
    ])
    expect(body.slice(1)).toEqual([
      ['Số dư đầu kỳ', null, null, null, null, null, null, null, 100],
      ['Tổng cộng', null, null, null, null, null, 500, 0, null],
      ['Số dư cuối:', null, null, null, null, null, null, null, 600],
    ])
    expect(body[0][2]).toBe('Phiếu thu')
  })
})

describe('profit and loss', () => {
  const base = {
    gross_revenue: 1000,
    sales_returns: 0,
    revenue: 1000,
    cogs: 600,
    gross_profit: 400,
    gross_margin_pct: 40,
    total_expenses: 100,
    count_diff_value: -50,
    disposal_value: 0,
    net_profit: 250,
    net_margin_pct: 25,
    expenses: [{ expense_name: 'Tiền điện', amount: 100 }],
  }

  it('a period without returns has no gross revenue and returns lines, on screen and in the sheet', () => {
    const labels = pnlLines(base).map((l) => l.label)
    expect(labels).toEqual([
      'Doanh thu thuần',
      'Giá vốn hàng bán',
      'Lợi nhuận gộp',
      'Tổng chi phí',
      'Chênh lệch kiểm kê',
      'Hàng huỷ',
      'Lợi nhuận trước thuế',
    ])
    expect(pnlSheet(base).map((r) => r[0])).not.toContain('Doanh thu bán hàng')
    expect(
      pnlLines({ ...base, sales_returns: 200, gross_revenue: 1200 })
        .slice(0, 2)
        .map((l) => [l.label, l.value]),
    ).toEqual([
      ['Doanh thu bán hàng', 1200],
      ['Hàng bán bị trả lại', -200],
    ])
    expect(pnlSheet(base)[2]).toEqual(['Lợi nhuận gộp', 400, '40%'])
  })

  it.each([
    [-50, '-50\u00a0₫'],
    [1234567, '1.234.567\u00a0₫'],
    [0, '0\u00a0₫'],
  ])('%d is written %s', (v, text) => {
    expect(signedMoney(v)).toBe(text)
  })

  it('a negative count difference shows "-" and the amount in red', async () => {
    answers.set('/reports/pnl', { data: base })
    mount(<PnlPage />)
    const value = await screen.findByText('-50\u00a0₫', { normalizer: (s) => s })
    expect(value.closest('dd')).toHaveClass('text-destructive')
    expect(screen.getByText('40%')).toBeInTheDocument()
  })

  it('orders without cost raise the band with their count', async () => {
    answers.set('/reports/pnl-by-order', {
      data: Array.from({ length: 200 }, (_, i) => ({
        order_id: `o${i}`,
        order_no: `DH${i}`,
        revenue: 1000,
        cogs: 0,
        gross_profit: 1000,
        margin_pct: 100,
      })),
    })
    mount(<PnlByOrderPage />)
    expect(await screen.findByText('⚠ Có 200 đơn có giá vốn = 0.')).toBeInTheDocument()
  })
})
