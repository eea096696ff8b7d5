import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { t } from '../../i18n'
import { InternalTransfersPage, validateInternalTransfer } from './InternalTransfersPage'
import { transferBody, transferForm } from './model'
import { todayIso } from '../../lib/format'

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/accounts').reply(200, {
    data: [
      { id: 'a1', name: 'Tiền mặt' },
      { id: 'a2', name: 'Ngân hàng ACB' },
    ],
    total: 2,
  })
  mock.onGet('/internal-transfers').reply(200, { data: [], total: 0 })
})
afterEach(() => mock.restore())

describe('internal transfer form', () => {
  it.each([
    {
      f: { from_account_id: '', to_account_id: '', amount: 0 },
      want: { from: 'Chọn tài khoản xuất', to: 'Chọn tài khoản nhập', amount: 'Số tiền > 0' },
    },
    {
      f: { from_account_id: 'a1', to_account_id: 'a1', amount: 5 },
      want: { to: 'Tài khoản xuất và nhập phải khác nhau' },
    },
    { f: { from_account_id: 'a1', to_account_id: 'a2', amount: 5 }, want: {} },
  ])('$f gives $want', ({ f, want }) => {
    expect(validateInternalTransfer({ transfer_date: '2026-01-01', description: '', ...f }, t)).toEqual(want)
  })

  it('asks before a transfer that empties the source account and sends the flag', async () => {
    mock
      .onPost('/internal-transfers')
      .replyOnce(409, { error: 'Tài khoản Tiền mặt sẽ âm', code: 'negative_balance' })
      .onPost('/internal-transfers')
      .reply(200, { data: { id: 'x' } })
    render(
      <MemoryRouter>
        <InternalTransfersPage />
        <DialogHost />
        <NoticeDialog />
      </MemoryRouter>,
    )
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu chuyển tiền' }))
    const dialog = screen.getByRole('dialog')
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    expect(within(dialog).getByText('Chọn tài khoản xuất')).toBeInTheDocument()
    expect(within(dialog).getByText('Chọn tài khoản nhập')).toBeInTheDocument()
    expect(mock.history.post).toHaveLength(0)
    await userEvent.click(within(dialog).getByRole('combobox', { name: 'Tài khoản xuất' }))
    await userEvent.click(await screen.findByRole('option', { name: 'Tiền mặt' }))
    await userEvent.click(within(dialog).getByRole('combobox', { name: 'Tài khoản nhập' }))
    await userEvent.click(await screen.findByRole('option', { name: 'Ngân hàng ACB' }))
    await userEvent.type(within(dialog).getByRole('textbox', { name: /Số tiền/ }), '2000000')
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    const ask = await screen.findByRole('alertdialog', { name: 'Xác nhận lưu phiếu' })
    await userEvent.click(within(ask).getByRole('button', { name: 'Đồng ý' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(2))
    expect(JSON.parse(mock.history.post[1].data)).toMatchObject({
      from_account_id: 'a1',
      to_account_id: 'a2',
      amount: 2_000_000,
      confirm_negative_balance: true,
    })
  })

  const row = {
    id: 't1',
    transfer_no: 'CT1',
    transfer_date: 1767225600,
    from_account_id: 'a1',
    to_account_id: 'a2',
    amount: 500,
    description: 'nộp ngân hàng',
    updated_at: 42,
  }
  it.each([
    ['an edit keeps the day and sends the stamp', false, 42, { transfer_date: 1767225600, expected_updated_at: 42 }],
    [
      'a copy is dated today and sends no stamp',
      true,
      undefined,
      { transfer_date: Date.parse(todayIso()) / 1000, expected_updated_at: undefined },
    ],
  ] as const)('%s', (_name, copy, stamp, want) => {
    const body = transferBody(transferForm(row, copy), stamp)
    expect(body).toMatchObject({
      from_account_id: 'a1',
      to_account_id: 'a2',
      amount: 500,
      description: 'nộp ngân hàng',
      transfer_date: want.transfer_date,
    })
    expect(body.expected_updated_at).toBe(want.expected_updated_at)
  })

  it('Ctrl+S saves the open transfer, as its save button does', async () => {
    mock.onPost('/internal-transfers').reply(200, { data: { id: 'x' } })
    mock.onGet('/internal-transfers').reply(200, { data: [row], total: 1 })
    render(
      <MemoryRouter>
        <InternalTransfersPage />
        <DialogHost />
        <NoticeDialog />
      </MemoryRouter>,
    )
    await userEvent.click(await screen.findByRole('button', { name: 'Nhân bản: CT1' }))
    await screen.findByRole('dialog')
    await userEvent.keyboard('{Control>}s{/Control}')
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toMatchObject({
      from_account_id: 'a1',
      to_account_id: 'a2',
      amount: 500,
    })
  })
})
