import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { useAuthStore } from '../../stores/auth'
import { DailyLockPage, VOUCHER_KINDS, voucherLabel } from './DailyLockPage'

const locked = { enabled: true, after_lock_now: true, lock_time: '17:00', current_time: '18:05', grace_minutes: 45 }
const pending = {
  id: 'q1',
  requested_by: 'u2',
  requester_name: 'Bé Ba',
  voucher_type: 'sale',
  voucher_id: 's1',
  reason: 'Sai giá',
  created_at: 1704445200,
  status: 'pending',
}

let mock: MockAdapter
function signIn(role: string) {
  useAuthStore.getState().setSession({ id: 'u1', username: 'x', role }, 'tok', 'ref')
}
beforeEach(() => {
  mock = new MockAdapter(api)
  signIn('sales')
})
afterEach(() => {
  mock.restore()
  useAuthStore.getState().clear()
})

function renderPage() {
  return render(
    <MemoryRouter>
      <DailyLockPage />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

describe('document options', () => {
  it('read the number, the time and the descriptions of each kind', () => {
    const transfer = VOUCHER_KINDS.find((k) => k.type === 'transfer')!
    expect(
      voucherLabel(transfer, {
        id: 't1',
        transfer_no: 'CK-01',
        transfer_date: 1704445200,
        from_warehouse_name: 'Kho A',
        to_warehouse_name: 'Kho B',
      }),
    ).toBe('CK-01 · 05/01/2024 16:00 · Kho A → Kho B')
    const sale = VOUCHER_KINDS.find((k) => k.type === 'sale')!
    expect(voucherLabel(sale, { id: 's9', order_date: 1704445200, customer_name: '' })).toBe('s9 · 05/01/2024 16:00')
  })
})

describe('daily lock page', () => {
  it('shows the load failure with the server text and no lock state, then the banner after a retry', async () => {
    mock.onGet('/daily-lock/status').replyOnce(500, { error: 'Máy chủ đang bận' })
    mock.onGet('/daily-lock/status').reply(200, { data: locked })
    mock.onGet('/daily-lock/requests').reply(200, { data: [], is_admin: false })
    renderPage()
    const alerts = await screen.findAllByRole('alert')
    expect(alerts[0]).toHaveTextContent('Lỗi tải dữ liệu')
    expect(alerts[0]).toHaveTextContent('Máy chủ đang bận')
    expect(screen.queryByText('Sổ đang mở')).toBeNull()
    expect(screen.queryByText('Sổ đang bị khoá')).toBeNull()
    expect(screen.queryByText('Chưa có dữ liệu')).toBeNull()
    await userEvent.click(within(alerts[0]).getByRole('button', { name: 'Thử lại' }))
    expect(await screen.findByText('Sổ đang bị khoá')).toBeInTheDocument()
    expect(screen.queryByRole('alert')).toBeNull()
  })

  it('drops the banner when a later reload fails', async () => {
    mock.onGet('/daily-lock/status').replyOnce(200, { data: { ...locked, after_lock_now: false } })
    mock.onGet('/daily-lock/status').reply(500, { error: 'Hết thời gian chờ' })
    mock.onGet('/daily-lock/requests').reply(200, { data: [pending], can_approve: true })
    signIn('owner')
    renderPage()
    expect(await screen.findByText('Sổ đang mở')).toBeInTheDocument()
    mock.onPost('/daily-lock/requests/q1/deny').reply(200, { data: { denied: true } })
    await userEvent.click(screen.getByRole('button', { name: 'Từ chối' }))
    expect((await screen.findAllByRole('alert'))[0]).toHaveTextContent('Hết thời gian chờ')
    expect(screen.queryByText('Sổ đang mở')).toBeNull()
    expect(screen.queryByText('Bé Ba')).toBeNull()
  })

  it('lets a clerk ask for today’s document and clears the choice when the kind changes', async () => {
    mock.onGet('/daily-lock/status').reply(200, { data: locked })
    mock.onGet('/daily-lock/requests').reply(200, { data: [], is_admin: false })
    mock.onGet('/sales').reply(200, {
      data: [{ id: 's1', order_no: 'BH-01', order_date: 1704445200, customer_name: 'Chị Lan' }],
      total: 1,
    })
    mock.onGet('/purchases').reply(200, { data: [], total: 0 })
    mock.onPost('/daily-lock/requests').reply(200, { data: { id: 'q9' } })
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Xin mở khoá' }))
    const form = screen.getByRole('region', { name: 'Yêu cầu mở khoá chứng từ' })
    const send = within(form).getByRole('button', { name: 'Gửi yêu cầu' })
    await userEvent.click(within(form).getByRole('combobox', { name: 'Chứng từ' }))
    await userEvent.click(await within(form).findByRole('option', { name: 'BH-01 · 05/01/2024 16:00 · Chị Lan' }))
    await userEvent.type(within(form).getByRole('textbox', { name: 'Lý do' }), 'Sai giá')
    expect(send).toBeEnabled()
    await userEvent.click(within(form).getByRole('combobox', { name: 'Loại chứng từ' }))
    await userEvent.click(await within(form).findByRole('option', { name: 'Đơn mua' }))
    expect(send).toBeDisabled()
    expect(await within(form).findByRole('combobox', { name: 'Chứng từ' })).toHaveTextContent(
      'Không có chứng từ nào hôm nay',
    )
    const purchaseRead = mock.history.get.find((r) => r.url === '/purchases')!
    expect(purchaseRead.params).toMatchObject({ limit: 200 })
    expect(typeof purchaseRead.params.from_date).toBe('number')

    await userEvent.click(within(form).getByRole('combobox', { name: 'Loại chứng từ' }))
    await userEvent.click(await within(form).findByRole('option', { name: 'Đơn bán' }))
    await userEvent.click(within(form).getByRole('combobox', { name: 'Chứng từ' }))
    await userEvent.click(await within(form).findByRole('option', { name: 'BH-01 · 05/01/2024 16:00 · Chị Lan' }))
    await userEvent.click(send)
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toMatchObject({
      voucher_type: 'sale',
      voucher_id: 's1',
      reason: 'Sai giá',
    })
  })

  it('approves with an empty body until the approver sets the minutes', async () => {
    mock.onGet('/daily-lock/status').reply(200, { data: locked })
    mock.onGet('/daily-lock/requests').reply(200, { data: [pending], can_approve: true })
    mock.onPost('/daily-lock/requests/q1/approve').reply(200, { data: { approved: true } })
    signIn('owner')
    renderPage()
    const minutes = await screen.findByRole('textbox', { name: 'Số phút mở khoá' })
    expect(minutes).toHaveValue('45')
    expect(screen.queryByRole('button', { name: 'Xin mở khoá' })).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: 'Duyệt' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({})
    await userEvent.clear(minutes)
    await userEvent.type(minutes, '900')
    await userEvent.tab()
    expect(minutes).toHaveValue('480')
    await userEvent.click(screen.getByRole('button', { name: 'Duyệt' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(2))
    expect(JSON.parse(mock.history.post[1].data)).toEqual({ grace_minutes: 480 })
  })

  it('offers the settings only to the owner while the lock is off', async () => {
    mock.onGet('/daily-lock/status').reply(200, { data: { enabled: false, after_lock_now: false, lock_time: '17:00' } })
    mock.onGet('/daily-lock/requests').reply(200, { data: [], is_admin: false })
    const { unmount } = renderPage()
    expect(await screen.findByText('Khoá sổ cuối ngày đang TẮT')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Mở Cài đặt' })).toBeNull()
    expect(screen.queryByRole('button', { name: 'Xin mở khoá' })).toBeNull()
    unmount()
    signIn('owner')
    renderPage()
    expect(await screen.findByRole('button', { name: 'Mở Cài đặt' })).toBeInTheDocument()
  })
})
