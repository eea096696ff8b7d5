import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { useAuthStore } from '../../stores/auth'
import { usePermissionView } from '../../stores/permissions'
import { DialogHost } from '../../components/DialogHost'
import { useDialogStore } from '../../stores/dialogs'
import { todayIso } from '../../lib/format'
import { PeriodLockPage, readPeriods, tileState } from './PeriodLockPage'

const Y = +todayIso().slice(0, 4)
const M = +todayIso().slice(5, 7)
const lockedAt = Date.UTC(Y - 1, 2, 2, 3, 5) / 1000 // 02/03 10:05 in Vietnam
const periods = [
  { year: Y - 1, month: 2, locked_at: lockedAt, locked_by_name: 'Trần Kế Toán', locked_by: 'u1' },
  { year: Y - 1, month: 1, locked_at: lockedAt, locked_by: 'u9' },
]

let mock: MockAdapter
const page = () =>
  render(
    <MemoryRouter>
      <PeriodLockPage />
      <DialogHost />
    </MemoryRouter>,
  )

beforeEach(() => {
  useAuthStore.getState().setSession({ id: 'o', username: 'o', role: 'owner' }, 'a', 'r')
  usePermissionView.setState({ loaded: true, error: false, entries: [] })
  useDialogStore.setState({ confirms: [], prompts: [], toasts: [] })
  mock = new MockAdapter(api)
  mock.onGet('/period-locks').reply(200, { data: periods })
})
afterEach(() => mock.restore())

describe('period tiles', () => {
  it.each([
    [Y - 1, 2, 'locked'],
    [Y - 1, 12, 'open'],
    [Y, M, 'future'],
    [Y + 1, 1, 'future'],
  ])('%i/%i is %s', (y, m, state) => {
    expect(tileState(y, m, readPeriods(periods), { y: Y, m: M })).toBe(state)
  })

  it('keeps the name of who closed, else the id', () => {
    expect(readPeriods(periods).map((p) => p.locked_by_text)).toEqual(['Trần Kế Toán', 'u9'])
  })
})

describe('period lock page', () => {
  it('shows the closed month with its day, a history row, and refuses a month already closed', async () => {
    page()
    const tile = await screen.findByRole('listitem', { name: `T2/${Y - 1}: Đã khoá sổ` })
    expect(within(tile).getByText(`02/03/${Y - 1}`)).toBeInTheDocument()
    expect(within(tile).getByRole('button', { name: 'Mở khoá' })).toHaveAttribute(
      'title',
      'Mở khoá không hoàn lại giá vốn đã chốt; sau khi sửa xong hãy khoá lại để tính lại.',
    )
    const row = screen.getByRole('row', { name: new RegExp(`T2/${Y - 1}`) })
    expect(within(row).getByRole('cell', { name: `02/03/${Y - 1} 10:05` })).toBeInTheDocument()
    expect(within(row).getByRole('cell', { name: 'Trần Kế Toán' })).toBeInTheDocument()

    await userEvent.click(screen.getByRole('combobox', { name: 'Năm' }))
    await userEvent.click(screen.getByRole('option', { name: String(Y - 1) }))
    await userEvent.click(screen.getByRole('combobox', { name: 'Tháng' }))
    await userEvent.click(screen.getByRole('option', { name: 'T2' }))
    expect(screen.getByRole('button', { name: 'Đã khoá' })).toBeDisabled()
  })

  it('a refusal shows its text beside the button and the calendar stays', async () => {
    mock.onPost('/period-locks/lock').reply(403, { error: 'Bạn không có quyền khoá sổ' })
    page()
    await userEvent.click(await screen.findByRole('button', { name: 'Khoá sổ kỳ này' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('Bạn không có quyền khoá sổ')
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ year: Y, month: M })
    expect(mock.history.get.filter((r) => r.url === '/period-locks')).toHaveLength(1)
    expect(screen.getByRole('listitem', { name: `T2/${Y - 1}: Đã khoá sổ` })).toBeInTheDocument()
  })

  it('reopening asks first, then unlocks and reloads', async () => {
    mock.onPost('/period-locks/unlock').reply(200, { data: { ok: true } })
    page()
    const row = await screen.findByRole('row', { name: new RegExp(`T1/${Y - 1}`) })
    await userEvent.click(within(row).getByRole('button', { name: 'Mở khoá' }))
    const ask = await screen.findByRole('alertdialog')
    expect(ask).toHaveTextContent(
      `Mở khoá sổ kỳ T1/${Y - 1}? Chỉ Admin/Chủ, Kế toán trưởng, Phó phòng (hoặc vai trò được cấp quyền trong Phân quyền) mới có quyền.`,
    )
    expect(ask).toHaveTextContent('⚠ Mở khoá không hoàn lại giá vốn đã chốt')
    await userEvent.click(within(ask).getByRole('button', { name: 'Mở khoá' }))
    await waitFor(() => expect(mock.history.get.filter((r) => r.url === '/period-locks')).toHaveLength(2))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ year: Y - 1, month: 1 })
  })

  it('without the right: calendar and history, no close form and no reopen', async () => {
    useAuthStore.getState().setSession({ id: 's', username: 's', role: 'sales' }, 'a', 'r')
    usePermissionView.setState({
      loaded: true,
      error: false,
      entries: [{ role: 'sales', feature: 'admin.period_lock', can_view: true, can_add: false }],
    })
    page()
    await screen.findByRole('listitem', { name: `T2/${Y - 1}: Đã khoá sổ` })
    expect(screen.getByText('Lịch sử khoá sổ')).toBeInTheDocument()
    expect(screen.queryByText('Khoá sổ kỳ mới')).not.toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Mở khoá' })).not.toBeInTheDocument()
  })
})
