import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { useAuthStore } from '../../stores/auth'
import { usePermissionView } from '../../stores/permissions'
import { PageVisibleContext } from '../../lib/pageVisible'
import { DashboardPage } from './DashboardPage'
import { SalesDashboardPage } from './SalesDashboardPage'
import { weekBars, weekdayLabel } from './stats'

const NAMES = ['CN', 'T2', 'T3', 'T4', 'T5', 'T6', 'T7']
const stats = {
  today_revenue: 1250000,
  month_revenue: 38500000,
  today_orders: 1234,
  unpaid_debt: 7000000,
  payable: 3200000,
  cash_on_hand: -150000,
  weekly_revenue: [
    { date: '2026-12-10', revenue: 0 },
    { date: '2026-12-11', revenue: 500000 },
    { date: '2026-12-12', revenue: 2000000 },
    { date: '2026-12-13', revenue: 2000000 },
    { date: '2026-12-14', revenue: 10000 },
    { date: 'hôm qua', revenue: 1000000 },
    { date: '2026-12-16', revenue: 1250000 },
  ],
  top_customers: [{ customer_id: 'c1', customer_name: 'Cô Ba tạp hoá', revenue: 12000000 }],
  top_products: [
    { product_id: 'p1', product_code: 'SP01', product_name: 'Bia lon', total_revenue: 9000000, total_qty: 1250.5 },
  ],
}

let mock: MockAdapter
beforeEach(() => {
  useAuthStore
    .getState()
    .setSession({ id: 'o', username: 'chu', full_name: ' Nguyễn Văn An ', role: 'owner' }, 'a', 'r')
  usePermissionView.setState({ loaded: true, error: false, entries: [] })
  mock = new MockAdapter(api)
  mock.onGet('/dashboard/stats').reply(200, { data: stats })
  mock.onGet('/accounts/negative-cash').reply(200, { data: [{ id: 'a1', name: 'Tiền mặt', balance: -150000 }] })
  mock.onGet('/sales').reply(200, {
    data: [
      {
        id: 's1',
        order_no: 'DH0001',
        customer_name: null,
        order_date: Date.UTC(2026, 11, 15) / 1000,
        total: 450000,
        status: 'paid',
      },
    ],
    total: 1,
  })
  mock.onGet('/permissions').reply(200, { roles: [], entries: [] })
})
afterEach(() => mock.restore())

const heightOf = (li: HTMLElement) => (li.querySelector('span[style]') as HTMLElement).style.height

describe('seven-day bars', () => {
  it.each([
    ['2026-12-13', 'CN'],
    ['2026-12-14', 'T2'],
    ['2026-12-19', 'T7'],
    ['13/12/2026', '13/12/2026'],
  ])('%s is labelled %s', (date, label) => {
    expect(weekdayLabel(date, NAMES)).toBe(label)
  })

  it('all days at 0 draw seven 1.5 % bars, Monday first, none highlighted', () => {
    for (const weekly of [undefined, [], NAMES.map((_, i) => ({ date: `2026-12-${14 + i}`, revenue: 0 }))]) {
      const bars = weekBars(weekly, NAMES)
      expect(bars.map((b) => [b.height, b.top])).toEqual(Array(7).fill([1.5, false]))
      if (!weekly?.length) expect(bars.map((b) => b.label)).toEqual(['T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'CN'])
    }
  })
})

describe('dashboard', () => {
  it('draws bars and figures from the summary', async () => {
    render(
      <MemoryRouter>
        <DashboardPage />
      </MemoryRouter>,
    )
    const chart = await screen.findByRole('list', { name: 'Biểu đồ doanh thu' })
    await within(chart).findByRole('listitem', { name: 'CN: 2.000.000\u00a0₫' })
    const bars = within(chart).getAllByRole('listitem')
    expect(bars.map((b) => b.getAttribute('aria-label'))).toEqual([
      'T5: 0\u00a0₫',
      'T6: 500.000\u00a0₫',
      'T7: 2.000.000\u00a0₫',
      'CN: 2.000.000\u00a0₫',
      'T2: 10.000\u00a0₫',
      'hôm qua: 1.000.000\u00a0₫',
      'T4: 1.250.000\u00a0₫',
    ])
    // Shares of the largest day; a small day still shows, an empty one barely.
    expect(bars.map(heightOf)).toEqual(['1.5%', '25%', '100%', '100%', '3%', '50%', '63%'])
    expect(bars.map((b) => b.hasAttribute('data-top'))).toEqual([false, false, true, true, false, false, false])

    expect(screen.getByRole('heading', { name: 'Xin chào, Nguyễn Văn An!' })).toBeInTheDocument()
    expect(screen.getByText(/^1\.250\.000\s₫$/, { selector: 'p' })).toBeInTheDocument()
    const cards = screen
      .getAllByRole('listitem')
      .filter((li) => !chart.contains(li) && li.closest('ul:not([aria-label])') && li.querySelector('p'))
    expect(cards.map((c) => c.textContent)).toEqual([
      'Doanh thu tháng38.500.000\u00a0₫',
      'Đơn hàng hôm nay1.234',
      'Công nợ phải thu7.000.000\u00a0₫',
      'Phải trả NCC3.200.000\u00a0₫',
      'Tiền hiện có-150.000\u00a0₫',
    ])
    expect(await screen.findByText('Có quỹ tiền mặt đang ÂM')).toBeInTheDocument()
    expect(screen.getByText('SL: 1.250,5')).toBeInTheDocument()
    const order = await screen.findByRole('row', { name: /DH0001/ })
    expect(within(order).getByRole('cell', { name: '—' })).toBeInTheDocument()
    expect(within(order).getByRole('cell', { name: '15/12/2026' })).toBeInTheDocument()
    expect(mock.history.get.find((r) => r.url === '/sales')?.params).toEqual({
      limit: 5,
      sort_by: 'order_date',
      sort_dir: 'desc',
    })
  })

  it('without the finance figures: three cards and no negative-cash warning', async () => {
    mock
      .onGet('/dashboard/stats')
      .reply(200, { data: { month_revenue: 1, today_orders: 2, receivable: 3, own_only: true } })
    render(
      <MemoryRouter>
        <DashboardPage />
      </MemoryRouter>,
    )
    expect(await screen.findByText('Số liệu đơn và khách do bạn phụ trách')).toBeInTheDocument()
    expect(screen.getByText('Công nợ phải thu')).toBeInTheDocument()
    expect(screen.queryByText('Phải trả NCC')).not.toBeInTheDocument()
    expect(screen.queryByText('Tiền hiện có')).not.toBeInTheDocument()
    expect(screen.queryByText('Giá trị tồn kho')).not.toBeInTheDocument()
    expect(mock.history.get.some((r) => r.url === '/accounts/negative-cash')).toBe(false)
    expect(screen.getAllByText('Không có dữ liệu')).toHaveLength(2)
  })

  it('the sales dashboard never draws a bar under 2 % and lists up to ten products', async () => {
    render(
      <MemoryRouter>
        <SalesDashboardPage />
      </MemoryRouter>,
    )
    const chart = await screen.findByRole('list', { name: 'Doanh thu 7 ngày' })
    await within(chart).findByRole('listitem', { name: 'T7: 2.000.000\u00a0₫' })
    expect(within(chart).getAllByRole('listitem').map(heightOf)).toEqual([
      '2%',
      '25%',
      '100%',
      '100%',
      '2%',
      '50%',
      '62.5%',
    ])
    expect(screen.getByRole('row', { name: /SP01 Bia lon 1\.250,5 9\.000\.000\s₫/ })).toBeInTheDocument()
  })

  it.each([
    ['dashboard', DashboardPage],
    ['sales dashboard', SalesDashboardPage],
  ])('the %s reads its figures again each time it is shown again, not while hidden', async (_n, Page) => {
    const at = (visible: boolean) => (
      <MemoryRouter>
        <PageVisibleContext.Provider value={visible}>
          <Page />
        </PageVisibleContext.Provider>
      </MemoryRouter>
    )
    const view = render(at(true))
    await screen.findByText(/^38\.500\.000\s₫$/)
    const reads = () => mock.history.get.filter((r) => r.url === '/dashboard/stats').length
    expect(reads()).toBe(1)
    // A sale is written on another page meanwhile.
    mock.onGet('/dashboard/stats').reply(200, { data: { ...stats, month_revenue: 39_000_000 } })
    view.rerender(at(false))
    expect(reads()).toBe(1)
    view.rerender(at(true))
    await screen.findByText(/^39\.000\.000\s₫$/)
    expect(reads()).toBe(2)
    expect(screen.queryByText(/^38\.500\.000\s₫$/)).not.toBeInTheDocument()
  })

  it('the latest orders are read again when the dashboard is shown again', async () => {
    const at = (visible: boolean) => (
      <MemoryRouter>
        <PageVisibleContext.Provider value={visible}>
          <DashboardPage />
        </PageVisibleContext.Provider>
      </MemoryRouter>
    )
    const view = render(at(true))
    await screen.findByRole('row', { name: /DH0001/ })
    mock.onGet('/sales').reply(200, {
      data: [
        {
          id: 's2',
          order_no: 'DH0002',
          customer_name: 'Chị Lan',
          order_date: Date.UTC(2026, 11, 16) / 1000,
          total: 120000,
          status: 'pending',
        },
      ],
      total: 1,
    })
    view.rerender(at(false))
    view.rerender(at(true))
    await screen.findByRole('row', { name: /DH0002/ })
    await waitFor(() => expect(mock.history.get.filter((r) => r.url === '/sales')).toHaveLength(2))
  })

  it('the dashboard reads its figures and orders again when the browser tab or window becomes visible again', async () => {
    render(
      <MemoryRouter>
        <DashboardPage />
      </MemoryRouter>,
    )
    await screen.findByText(/^38\.500\.000\s₫$/)
    await screen.findByRole('row', { name: /DH0001/ })
    mock.onGet('/dashboard/stats').reply(200, { data: { ...stats, month_revenue: 39_000_000 } })
    mock.onGet('/sales').reply(200, {
      data: [
        {
          id: 's2',
          order_no: 'DH0002',
          customer_name: 'Chị Lan',
          order_date: Date.UTC(2026, 11, 16) / 1000,
          total: 120000,
          status: 'pending',
        },
      ],
      total: 1,
    })
    const setState = (state: string) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state })
      document.dispatchEvent(new Event('visibilitychange'))
    }
    // Hidden: nothing is read.
    setState('hidden')
    expect(mock.history.get.filter((r) => r.url === '/dashboard/stats')).toHaveLength(1)
    setState('visible')
    await screen.findByText(/^39\.000\.000\s₫$/)
    await screen.findByRole('row', { name: /DH0002/ })
    delete (document as { visibilityState?: string }).visibilityState
  })

  it.each([
    // Today's revenue, three cards, the chart and the two top lists.
    ['dashboard', DashboardPage, 'Biểu đồ doanh thu', 7],
    // Four cards, the chart and the customers (the products table says it failed).
    ['sales dashboard', SalesDashboardPage, 'Doanh thu 7 ngày', 6],
  ])(
    'the %s never shows a figure whose load failed as a number, and reads it again on retry',
    async (_n, Page, chartName, failedFigures) => {
      mock.onGet('/dashboard/stats').reply(500, { error: 'Lỗi máy chủ nội bộ' })
      render(
        <MemoryRouter>
          <Page />
        </MemoryRouter>,
      )
      const failures = await screen.findAllByText('Không tải được số liệu')
      expect(failures).toHaveLength(failedFigures)
      const debtCard = screen.getByText('Công nợ phải thu').closest('li') as HTMLElement
      expect(within(debtCard).getByText('Không tải được số liệu')).toBeInTheDocument()
      expect(within(debtCard).queryByText(/₫/)).not.toBeInTheDocument()
      expect(screen.queryByText(/^0\s₫$/)).not.toBeInTheDocument()
      expect(screen.queryByRole('list', { name: chartName })).not.toBeInTheDocument()
      expect(screen.queryByText('Không có dữ liệu')).not.toBeInTheDocument()
      expect(screen.queryByText('Chưa có dữ liệu')).not.toBeInTheDocument()

      // The next read answers: every figure comes back.
      mock.onGet('/dashboard/stats').reply(200, { data: stats })
      await userEvent.click(within(debtCard).getByRole('button', { name: 'Thử lại' }))
      await within(debtCard).findByText(/^7\.000\.000\s₫$/)
      expect(screen.queryByText('Không tải được số liệu')).not.toBeInTheDocument()
      expect(screen.getByRole('list', { name: chartName })).toBeInTheDocument()
      expect(mock.history.get.filter((r) => r.url === '/dashboard/stats')).toHaveLength(2)
    },
  )

  it('before the answer the dashboard cards show a dash, not 0', async () => {
    let answer: (v: [number, unknown]) => void = () => {}
    mock.onGet('/dashboard/stats').reply(() => new Promise((resolve) => (answer = resolve)))
    render(
      <MemoryRouter>
        <DashboardPage />
      </MemoryRouter>,
    )
    const debtCard = (await screen.findByText('Công nợ phải thu')).closest('li') as HTMLElement
    expect(within(debtCard).getByText('—')).toBeInTheDocument()
    answer([200, { data: stats }])
    await within(debtCard).findByText(/^7\.000\.000\s₫$/)
  })
})
