import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import type { ReactNode } from 'react'
import { api } from '../../api/client'
import { defaultRange, rangeQuery } from '../../components/report/frame'
import { CustomerDebtPage, SupplierDebtPage, periodCredit, closingTotalTone } from './DebtSummaryPage'
import { CustomerStatementPage, statementAmountText, showsRunning } from './StatementPage'
import { CustomerAgingPage, creditDaysText, narrowAging } from './AgingPage'
import { InactiveCustomersPage } from './InactiveCustomersPage'
import { t } from '../../i18n'

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/customers').reply(200, {
    data: [
      { id: 'k1', code: 'KH01', name: 'Cô Ba' },
      { id: 'k2', code: 'KH02', name: 'Anh Tư' },
    ],
    total: 2,
  })
  mock.onGet('/suppliers').reply(200, { data: [{ id: 's1', code: 'NCC01', name: 'Nhà máy Giấy' }], total: 1 })
})
afterEach(() => mock.restore())

const wrap = (node: ReactNode) => render(<MemoryRouter>{node}</MemoryRouter>)

describe('debt summaries', () => {
  it.each([
    { row: { period_credit: 700, period_receipts: 100 }, side: 'customer' as const, want: 700 },
    { row: { period_receipts: 300 }, side: 'customer' as const, want: 300 },
    { row: { period_payments: 400 }, side: 'supplier' as const, want: 400 },
    { row: {}, side: 'supplier' as const, want: 0 },
  ])('"Phát sinh Có" of $row on the $side side is $want', ({ row, side, want }) => {
    expect(periodCredit(row, side)).toBe(want)
  })

  it.each([
    { v: 10, side: 'customer' as const, tone: 'text-warning' },
    { v: 0, side: 'customer' as const, tone: 'text-success' },
    { v: -5, side: 'customer' as const, tone: 'text-success' },
    { v: -5, side: 'supplier' as const, tone: 'text-info' },
    { v: 0, side: 'supplier' as const, tone: '' },
  ])('closing total $v of $side is "$tone"', ({ v, side, tone }) => {
    expect(closingTotalTone(v, side)).toBe(tone)
  })

  it('shows the receipts as credit when the row has no credit, sums the rows, and "Xoá lọc" drops the party', async () => {
    mock.onGet('/reports/customer-debt').reply(200, {
      data: [
        {
          customer_id: 'k1',
          customer_code: 'KH01',
          customer_name: 'Cô Ba',
          opening_balance: 100000,
          period_sales: 500000,
          period_receipts: 200000,
          period_netting: 0,
          closing_balance: 400000,
        },
        {
          customer_id: 'k2',
          customer_code: 'KH02',
          customer_name: 'Anh Tư',
          opening_balance: -50000,
          period_sales: 0,
          period_credit: 0,
          period_netting: 0,
          closing_balance: -50000,
        },
      ],
    })
    wrap(<CustomerDebtPage />)
    const row = (await screen.findByText('Cô Ba')).closest('tr') as HTMLElement
    expect(within(row).getByText('200.000 ₫')).toBeInTheDocument()
    const totals = screen.getByLabelText('Tổng')
    expect(within(totals).getByText('Tổng dư cuối:').nextSibling).toHaveTextContent('350.000 ₫')
    expect(within(totals).getByText('Tổng phát sinh Có:').nextSibling).toHaveTextContent('200.000 ₫')
    await userEvent.click(screen.getByRole('combobox', { name: 'Khách hàng' }))
    await userEvent.click(screen.getByRole('option', { name: 'Anh Tư' }))
    await waitFor(() => expect(mock.history.get.at(-1)?.params.entity_id).toBe('k2'))
    await userEvent.click(screen.getByRole('button', { name: 'Xoá lọc' }))
    await waitFor(() => expect(mock.history.get.at(-1)?.params).toEqual(rangeQuery(defaultRange())))
  })

  it('the supplier page reads its own route and titles', async () => {
    mock.onGet('/reports/supplier-debt').reply(200, {
      data: [
        {
          supplier_id: 's1',
          supplier_code: 'NCC01',
          supplier_name: 'Nhà máy Giấy',
          period_purchases: 900000,
          period_payments: 100000,
          closing_balance: 800000,
        },
      ],
    })
    wrap(<SupplierDebtPage />)
    expect(await screen.findByText('Nhà máy Giấy')).toBeInTheDocument()
    expect(screen.getByRole('heading', { name: 'Công nợ Nhà cung cấp' })).toBeInTheDocument()
    expect(within(screen.getByLabelText('Tổng')).getByText('PS Có:').nextSibling).toHaveTextContent('100.000 ₫')
  })
})

describe('statements', () => {
  it.each([
    { e: { type: 'refund', amount: -500000 }, text: '500.000 ₫ (chi)', running: true },
    { e: { type: 'receipt', amount: -200000 }, text: '200.000 ₫ (chi)', running: true },
    { e: { type: 'sale_item', amount: -300000 }, text: '300.000 ₫', running: false },
    { e: { type: 'sale_header', amount: 1200000 }, text: '1.200.000 ₫', running: true },
    { e: { type: 'fee', amount: 15000 }, text: '15.000 ₫', running: false },
    { e: { type: 'opening', amount: 1000 }, text: '', running: true },
  ])('$e.type of $e.amount shows "$text"', ({ e, text, running }) => {
    expect(statementAmountText(e, '(chi)')).toBe(text.replace(/ ₫/g, '\u00a0₫'))
    expect(showsRunning(e)).toBe(running)
  })

  it('chooses the first customer, loads the statement and shows its heading', async () => {
    mock.onGet('/reports/customer-statement').reply(200, {
      data: {
        customer: { code: 'KH01', name: 'Cô Ba' },
        opening_balance: 0,
        closing_balance: -500000,
        entries: [
          { type: 'opening', date: 0, voucher_no: '', label: 'Số dư đầu kỳ', running_balance: 0 },
          {
            type: 'refund',
            date: Date.UTC(2026, 0, 5) / 1000,
            voucher_no: 'PC2601-0001',
            label: 'Hoàn tiền',
            amount: -500000,
            running_balance: -500000,
          },
        ],
      },
    })
    wrap(<CustomerStatementPage />)
    expect(await screen.findByText('PC2601-0001')).toBeInTheDocument()
    expect(mock.history.get.find((r) => r.url === '/reports/customer-statement')?.params.entity_id).toBe('k1')
    expect(screen.getByText('KH01 — Cô Ba')).toBeInTheDocument()
    const refund = screen.getByText('PC2601-0001').closest('tr') as HTMLElement
    expect(within(refund).getByText('500.000 ₫ (chi)')).toBeInTheDocument()
  })

  it('without any customer it asks for one and loads nothing', async () => {
    mock.onGet('/customers').reply(200, { data: [], total: 0 })
    wrap(<CustomerStatementPage />)
    expect(await screen.findByText('Chọn khách hàng để xem sao kê')).toBeInTheDocument()
    expect(mock.history.get.some((r) => r.url === '/reports/customer-statement')).toBe(false)
  })
})

describe('ageing', () => {
  it.each([
    { days: 0, text: '30 ngày (mặc định)' },
    { days: undefined, text: '30 ngày (mặc định)' },
    { days: 45, text: '45 ngày' },
  ])('credit days $days read "$text"', ({ days, text }) => {
    expect(creditDaysText(days, t)).toBe(text)
  })

  it('narrows names in any case and codes in their own case', () => {
    const rows = [
      { customer_name: 'Cô Ba', customer_code: 'KH01' },
      { customer_name: 'Anh Tư', customer_code: 'kh02' },
    ]
    expect(narrowAging(rows, 'customer', 'cô').map((r) => r.customer_code)).toEqual(['KH01'])
    expect(narrowAging(rows, 'customer', 'KH').map((r) => r.customer_code)).toEqual(['KH01'])
    expect(narrowAging(rows, 'customer', 'kh').map((r) => r.customer_code)).toEqual(['kh02'])
  })

  it('opens the detail of a row with its unpaid invoices', async () => {
    mock.onGet('/reports/customer-aging').reply(200, {
      data: [
        {
          customer_id: 'k1',
          customer_code: 'KH01',
          customer_name: 'Cô Ba',
          credit_days: 0,
          in_term: 0,
          d_0_30: 300000,
          d_30_60: 0,
          d_60_90: 0,
          d_90_plus: 0,
          undated: 0,
          total: 300000,
          invoices: [
            {
              order_id: 'o1',
              order_no: 'DH2601-0001',
              order_date: Date.UTC(2026, 0, 1) / 1000,
              due_at: Date.UTC(2026, 0, 31) / 1000,
              overdue_days: 12,
              bucket: 'd_0_30',
              remaining: 300000,
            },
          ],
        },
      ],
    })
    wrap(<CustomerAgingPage />)
    await userEvent.click(await screen.findByText('Cô Ba'))
    const dialog = await screen.findByRole('dialog', { name: 'Chi tiết công nợ khách hàng' })
    expect(within(dialog).getByRole('link', { name: 'DH2601-0001' })).toHaveAttribute('href', '/sales?open=o1')
    expect(within(dialog).getAllByText('QH 1-30 ngày').length).toBe(2)
    expect(screen.getByText('Tổng cộng (1 KH)')).toBeInTheDocument()
    const totals = screen.getByLabelText('Tổng')
    expect(within(totals).getByText('QH 1-30 ngày').nextSibling).toHaveTextContent('300.000 ₫')
    expect(within(totals).queryByText('Chưa có ngày xác nhận')).not.toBeInTheDocument()
  })
})

describe('inactive customers', () => {
  it('asks for the chosen period and narrows without asking again', async () => {
    mock.onGet('/alerts/inactive-customers').reply(200, {
      data: [
        {
          customer_id: 'k1',
          customer_code: 'KH01',
          customer_name: 'Cô Ba',
          last_order_date: 0,
          inactive_days: 0,
          total_orders: 0,
          total_revenue: 0,
        },
        {
          customer_id: 'k2',
          customer_code: 'KH02',
          customer_name: 'Anh Tư',
          last_order_date: Date.UTC(2025, 5, 1) / 1000,
          inactive_days: 200,
          total_orders: 3,
          total_revenue: 900000,
        },
      ],
      threshold_days: 30,
    })
    wrap(<InactiveCustomersPage />)
    expect(await screen.findByText('Chưa có đơn')).toBeInTheDocument()
    expect(screen.getByText('200 ngày')).toBeInTheDocument()
    expect(mock.history.get.filter((r) => r.url === '/alerts/inactive-customers').map((r) => r.params)).toEqual([
      { days: 30 },
    ])
    await userEvent.type(screen.getByRole('searchbox', { name: 'Tìm theo tên / mã KH...' }), 'tu')
    await waitFor(() => expect(screen.queryByText('Cô Ba')).not.toBeInTheDocument())
    expect(screen.getByText('Anh Tư')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('combobox', { name: 'Không mua trong' }))
    await userEvent.click(screen.getByRole('option', { name: '6 tháng' }))
    await waitFor(() =>
      expect(mock.history.get.filter((r) => r.url === '/alerts/inactive-customers').map((r) => r.params)).toEqual([
        { days: 30 },
        { days: 180 },
      ]),
    )
  })
})
