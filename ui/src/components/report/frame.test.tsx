import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter, Route, Routes, useLocation } from 'react-router'
import { useState } from 'react'
import { api } from '../../api/client'
import { PageVisibleContext } from '../../lib/pageVisible'
import {
  DateRangeFilters,
  ReportObject,
  ReportDocLink,
  TableReport,
  defaultRange,
  rangeQuery,
  reportSheet,
  sumOf,
  useReportLoad,
  type DayRange,
  type ReportColumn,
} from './frame'

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
})
afterEach(() => {
  mock.restore()
})

type DebtRow = { id: string; customer_name: string; closing_balance: number; order_no?: string; order_id?: string }

const columns: ReportColumn<DebtRow>[] = [
  { key: 'customer_name', title: 'Tên khách hàng' },
  {
    key: 'order_no',
    title: 'Đơn',
    render: (_v, r) => <ReportDocLink docType="sale" id={r.order_id} no={r.order_no} />,
    exportValue: (r) => r.order_no,
  },
  { key: 'closing_balance', title: 'Dư cuối', format: 'money', sum: true },
]

function Where() {
  const loc = useLocation()
  return <output aria-label="address">{loc.pathname + loc.search}</output>
}

function DebtPage() {
  const [range, setRange] = useState<DayRange>(defaultRange())
  return (
    <TableReport<DebtRow>
      title="Công nợ thử"
      path="/reports/customer-debt"
      query={rangeQuery(range)}
      filters={<DateRangeFilters range={range} onChange={setRange} />}
      onClear={() => setRange(defaultRange())}
      columns={columns}
      totals={(rows) => [{ label: 'Tổng dư cuối:', value: sumOf(rows, 'closing_balance') }]}
      exportStem="thu"
      rowKey={(r) => r.id}
    />
  )
}

function renderPage(node = <DebtPage />) {
  return render(
    <MemoryRouter initialEntries={['/reports/x']}>
      <Routes>
        <Route path="*" element={node} />
      </Routes>
      <Where />
    </MemoryRouter>,
  )
}

describe('report frame states', () => {
  it.each([
    {
      status: 403,
      body: { error: 'Bạn không có quyền xem báo cáo này', code: 'forbidden' },
      shown: 'Bạn không có quyền xem báo cáo này',
    },
    { status: 500, body: { error: 'Lỗi máy chủ nội bộ' }, shown: 'Lỗi máy chủ nội bộ' },
  ])(
    'a $status answer shows the load error with the server text and a retry, not an empty report',
    async ({ status, body, shown }) => {
      mock.onGet('/reports/customer-debt').replyOnce(status, body)
      mock
        .onGet('/reports/customer-debt')
        .reply(200, { data: [{ id: 'c1', customer_name: 'Cô Ba', closing_balance: 1500000 }] })
      renderPage()
      const alert = await screen.findByRole('alert')
      expect(within(alert).getByText('Lỗi tải dữ liệu')).toBeInTheDocument()
      expect(within(alert).getByText(shown)).toBeInTheDocument()
      expect(screen.queryByText('Chưa có dữ liệu')).not.toBeInTheDocument()
      expect(screen.queryByText('Tổng dư cuối:')).not.toBeInTheDocument()
      await userEvent.click(within(alert).getByRole('button', { name: 'Thử lại' }))
      expect(await screen.findByText('Cô Ba')).toBeInTheDocument()
      expect(screen.queryByRole('alert')).not.toBeInTheDocument()
    },
  )

  it('an empty successful answer is the empty table, without any error', async () => {
    mock.onGet('/reports/customer-debt').reply(200, { data: [] })
    renderPage()
    expect(await screen.findByText('Chưa có dữ liệu')).toBeInTheDocument()
    expect(screen.queryByRole('alert')).not.toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Xuất Excel' })).toBeDisabled()
  })

  it('a single-object report tells a refusal from an empty answer', async () => {
    function Statement({ path }: { path: string }) {
      const load = useReportLoad<{ entries?: unknown[] }>(path)
      return (
        <ReportObject load={load} empty={!load.data?.entries?.length}>
          <p>{`${load.data?.entries?.length} dòng`}</p>
        </ReportObject>
      )
    }
    mock.onGet('/refused').reply(403, { error: 'Không đủ quyền' })
    mock.onGet('/empty').reply(200, { data: { entries: [] } })
    mock.onGet('/full').reply(200, { data: { entries: [{}, {}] } })
    const { unmount } = renderPage(<Statement path="/refused" />)
    expect(within(await screen.findByRole('alert')).getByText('Không đủ quyền')).toBeInTheDocument()
    expect(screen.queryByText('Chưa có dữ liệu')).not.toBeInTheDocument()
    unmount()
    const second = renderPage(<Statement path="/empty" />)
    expect(await screen.findByText('Chưa có dữ liệu')).toBeInTheDocument()
    expect(screen.queryByRole('alert')).not.toBeInTheDocument()
    second.unmount()
    renderPage(<Statement path="/full" />)
    expect(await screen.findByText('2 dòng')).toBeInTheDocument()
  })

  it('keeps the figures beside the rows when asked for the whole answer', async () => {
    function CashBook() {
      const load = useReportLoad<{ data?: unknown[]; closing_balance?: number }>(
        '/reports/cash-book',
        {},
        { whole: true },
      )
      return <p>{load.data ? `${load.data.data?.length} dòng, cuối ${load.data.closing_balance}` : ''}</p>
    }
    mock.onGet('/reports/cash-book').reply(200, { data: [{}, {}, {}], closing_balance: 700 })
    renderPage(<CashBook />)
    expect(await screen.findByText('3 dòng, cuối 700')).toBeInTheDocument()
  })

  it('reads the report again each time its page is shown again, not while it is hidden', async () => {
    function Debt() {
      const load = useReportLoad<{ closing_balance: number }[]>('/reports/customer-debt')
      return <p>{load.data ? `Dư cuối ${load.data[0]?.closing_balance}` : ''}</p>
    }
    const at = (visible: boolean) => (
      <MemoryRouter>
        <PageVisibleContext.Provider value={visible}>
          <Debt />
        </PageVisibleContext.Provider>
      </MemoryRouter>
    )
    const reads = () => mock.history.get.filter((r) => r.url === '/reports/customer-debt').length
    mock.onGet('/reports/customer-debt').reply(200, { data: [{ closing_balance: 500 }] })
    const view = render(at(true))
    expect(await screen.findByText('Dư cuối 500')).toBeInTheDocument()
    // A receipt is written on another page meanwhile.
    mock.onGet('/reports/customer-debt').reply(200, { data: [{ closing_balance: 200 }] })
    view.rerender(at(false))
    expect(reads()).toBe(1)
    view.rerender(at(true))
    expect(await screen.findByText('Dư cuối 200')).toBeInTheDocument()
    expect(reads()).toBe(2)
  })
})

describe('day bounds', () => {
  const zone = process.env.TZ
  afterEach(() => {
    process.env.TZ = zone
  })

  it.each(['America/Los_Angeles', 'Europe/London', 'Asia/Tokyo'])(
    'in a browser set to %s the bounds are the seconds of the shop day (UTC+7)',
    (tz) => {
      process.env.TZ = tz
      expect(rangeQuery({ from: '2026-01-01', to: '2026-01-31' })).toEqual({
        from_date: Date.UTC(2025, 11, 31, 17, 0, 0) / 1000,
        to_date: Date.UTC(2026, 0, 31, 16, 59, 59) / 1000,
      })
      expect(rangeQuery({ from: '', to: '2026-01-31' })).toEqual({ to_date: Date.UTC(2026, 0, 31, 16, 59, 59) / 1000 })
      // 20:00 UTC on 31 January is already 1 February in the shop.
      expect(defaultRange(new Date(Date.UTC(2026, 0, 31, 20, 0, 0)))).toEqual({ from: '2026-02-01', to: '2026-02-01' })
      expect(defaultRange(new Date(Date.UTC(2026, 0, 31, 16, 0, 0)))).toEqual({ from: '2026-01-01', to: '2026-01-31' })
    },
  )

  it('the page sends the month so far, and a chosen end day as its last second', async () => {
    process.env.TZ = 'America/New_York'
    mock.onGet('/reports/customer-debt').reply(200, { data: [] })
    renderPage()
    await waitFor(() => expect(mock.history.get.length).toBe(1))
    const first = rangeQuery(defaultRange())
    expect(mock.history.get[0].params).toEqual(first)
    const end = screen.getByLabelText('Đến ngày')
    await userEvent.clear(end)
    await userEvent.type(end, '31/01/2026{Enter}')
    await waitFor(() => expect(mock.history.get.at(-1)?.params.to_date).toBe(Date.UTC(2026, 0, 31, 16, 59, 59) / 1000))
  })
})

describe('long reports', () => {
  const many: DebtRow[] = Array.from({ length: 10_000 }, (_, i) => ({
    id: `c${i}`,
    customer_name: `Khách ${String(i).padStart(5, '0')}`,
    closing_balance: i,
  }))

  it('keeps about a screenful of rows in the page, sorts and sums all of them', async () => {
    mock.onGet('/reports/customer-debt').reply(200, { data: many })
    renderPage()
    expect(await screen.findByText('Khách 00000')).toBeInTheDocument()
    const drawn = () => screen.getAllByRole('row').length
    expect(drawn()).toBeLessThan(80)
    // 0 + 1 + … + 9 999 = 49 995 000
    expect(within(screen.getByLabelText('Tổng')).getByText('49.995.000 ₫')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: /Dư cuối/ }))
    await userEvent.click(screen.getByRole('button', { name: /Dư cuối/ }))
    expect(await screen.findByText('Khách 09999')).toBeInTheDocument()
    expect(screen.queryByText('Khách 00000')).not.toBeInTheDocument()
    expect(drawn()).toBeLessThan(80)
  })

  it('writes every row and a "Tổng cộng" row of the sums into the spreadsheet', () => {
    const { headers, body } = reportSheet(columns, many)
    expect(headers).toEqual(['Tên khách hàng', 'Đơn', 'Dư cuối'])
    expect(body).toHaveLength(10_001)
    expect(body[0]).toEqual(['Khách 00000', undefined, 0])
    expect(body.at(-1)).toEqual(['Tổng cộng', null, 49_995_000])
  })

  it('a sheet without summed columns has no total row', () => {
    const { body } = reportSheet([{ key: 'customer_name', title: 'Tên' }], many.slice(0, 2))
    expect(body).toEqual([['Khách 00000'], ['Khách 00001']])
  })
})

describe('rows and links', () => {
  it('a row click shows its fields; a document number opens its page instead', async () => {
    mock.onGet('/reports/customer-debt').reply(200, {
      data: [{ id: 'c1', customer_name: 'Cô Ba', closing_balance: 2500000, order_no: 'DH2601-0007', order_id: 'o7' }],
    })
    renderPage()
    await userEvent.click(await screen.findByText('Cô Ba'))
    const dialog = await screen.findByRole('dialog')
    expect(within(dialog).getByText('2.500.000 ₫')).toBeInTheDocument()
    await userEvent.click(within(dialog).getByRole('button', { name: /Đóng/ }))
    await userEvent.click(screen.getByRole('link', { name: 'DH2601-0007' }))
    expect(screen.getByLabelText('address')).toHaveTextContent('/sales?open=o7')
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument()
  })

  it('"Xoá lọc" restores the month so far', async () => {
    mock.onGet('/reports/customer-debt').reply(200, { data: [] })
    renderPage()
    const start = screen.getByLabelText('Từ ngày')
    await userEvent.clear(start)
    await userEvent.type(start, '01/01/2020{Enter}')
    await waitFor(() => expect(mock.history.get.at(-1)?.params.from_date).toBe(Date.UTC(2019, 11, 31, 17) / 1000))
    await userEvent.click(screen.getByRole('button', { name: 'Xoá lọc' }))
    await waitFor(() => expect(mock.history.get.at(-1)?.params).toEqual(rangeQuery(defaultRange())))
  })
})
