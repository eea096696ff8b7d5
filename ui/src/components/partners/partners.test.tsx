import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { fetchCompanySettings } from '../../api/shared-hooks'
import { useAuthStore } from '../../stores/auth'
import { DialogHost } from '../DialogHost'
import { NoticeDialog } from '../NoticeDialog'
import { t } from '../../i18n'
import { epochToVnDay, vnDayText, vnDayToEpoch } from '../master/parts'
import { outside } from '../master/outside'
import { PartnerPage, taxDuplicateText, validatePartner, blankPartner } from './PartnerPage'

describe('opening-debt day', () => {
  it.each([
    ['2026-12-14', Date.UTC(2026, 11, 13, 17) / 1000, '14/12/2026'],
    ['2024-02-29', Date.UTC(2024, 1, 28, 17) / 1000, '29/02/2024'],
    ['2026-01-01', Date.UTC(2025, 11, 31, 17) / 1000, '01/01/2026'],
  ])('%s is stored as %d and shown as %s', (day, epoch, shown) => {
    expect(vnDayToEpoch(day)).toBe(epoch)
    expect(epochToVnDay(epoch)).toBe(day)
    expect(vnDayText(epoch)).toBe(shown)
  })

  it.each([
    [{ name: ' ' }, { name: 'Bắt buộc nhập tên' }],
    [
      { name: 'A', opening_balance_date: vnDayToEpoch('2026-12-17') },
      { opening_balance_date: 'Ngày xác nhận công nợ đầu kỳ không được ở tương lai' },
    ],
    [{ name: 'A', opening_balance_date: vnDayToEpoch('2026-12-16') }, {}],
  ])('%j on 16/12/2026 → %j', (change, errs) => {
    expect(validatePartner({ ...blankPartner('customers'), ...change }, 'md.customers', t, '2026-12-16')).toEqual(errs)
  })
})

describe('tax-code duplicates', () => {
  const one = [{ name: 'Tạp hoá An', code: 'KH01' }]
  it.each([
    ['customers', one, false, '⚠ Mã số thuế này đã tồn tại ở khách hàng Tạp hoá An (mã KH01) — vẫn có thể tạo'],
    [
      'customers',
      [...one, { name: 'B', code: 'KH02' }],
      true,
      '⚠ Đã có khách hàng Tạp hoá An (mã KH01) dùng mã số thuế 0301 và 1 khách khác',
    ],
    [
      'suppliers',
      [...one, { name: 'B' }, { name: 'C' }],
      false,
      '⚠ Mã số thuế này đã tồn tại ở nhà cung cấp Tạp hoá An (mã KH01) — vẫn có thể tạo và 2 nhà cung cấp khác',
    ],
    ['customers', [], false, ''],
  ])('%s %j editing=%s', (kind, matches, editing, text) => {
    expect(taxDuplicateText(matches, editing, '0301', `md.${kind}`, t)).toBe(text)
  })
})

let mock: MockAdapter
const cust = {
  id: 'c1',
  code: 'KH001',
  name: 'Tạp hoá An',
  phone: '0901',
  customer_group_id: null,
  customer_group_name: null,
  credit_limit: 0,
  credit_days: 0,
  opening_balance: 0,
  current_debt: 0,
  is_active: true,
}
beforeEach(() => {
  useAuthStore.getState().setSession({ id: 'o', username: 'o', role: 'owner' }, 'a', 'r')
  mock = new MockAdapter(api)
  mock.onGet('/customers').reply(200, { data: [cust], total: 1 })
  mock.onGet('/customer-groups').reply(200, { data: [] })
  mock.onGet('/employees').reply(200, { data: [], total: 0 })
  mock.onGet('/permissions').reply(200, { roles: [], entries: [] })
})
afterEach(() => {
  mock.restore()
  outside.taxLookupBase = ''
  vi.unstubAllGlobals()
})

async function page(settings: Record<string, string> = {}) {
  mock.onGet('/settings').reply(200, { data: settings })
  await fetchCompanySettings()
  render(
    <MemoryRouter>
      <PartnerPage kind="customers" />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
  await screen.findByText('Tạp hoá An')
}

describe('customer page', () => {
  it('offers the code rename only when typed codes are allowed, and sends the new code', async () => {
    await page({ allow_manual_master_codes: 'TRUE' })
    mock.onPost('/customers/c1/rename-code').reply(200, { data: { code: 'KH-A' } })
    await userEvent.click(screen.getByRole('button', { name: 'Đổi mã: KH001' }))
    const box = within(screen.getByRole('dialog', { name: 'Đổi mã KH "KH001" thành:' })).getByRole('textbox')
    await userEvent.clear(box)
    await userEvent.type(box, 'KH-A{Enter}')
    await waitFor(() =>
      expect(mock.history.post.map((r) => [r.url, r.data])).toEqual([
        ['/customers/c1/rename-code', '{"new_code":"KH-A"}'],
      ]),
    )
  })

  it('without the setting: no rename button, the code field is disabled with the hint', async () => {
    await page({ allow_manual_master_codes: 'no' })
    expect(screen.queryByRole('button', { name: 'Đổi mã: KH001' })).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: 'Thêm KH' }))
    const form = screen.getByRole('dialog', { name: 'Thêm khách hàng' })
    expect(within(form).getByLabelText('Mã KH')).toBeDisabled()
    expect(within(form).getByText(/Mã do hệ thống tự tạo/)).toBeInTheDocument()
  })

  it('cash only zeroes and locks the credit terms, and the save sends them so', async () => {
    await page()
    mock.onPost('/customers').reply(200, { data: { id: 'c2' } })
    await userEvent.click(screen.getByRole('button', { name: 'Thêm KH' }))
    const form = screen.getByRole('dialog', { name: 'Thêm khách hàng' })
    await userEvent.type(within(form).getByLabelText(/^Tên khách hàng/), 'Quán Bình')
    await userEvent.type(within(form).getByLabelText('Hạn mức nợ (₫)'), '5000000')
    await userEvent.click(within(form).getByRole('checkbox', { name: 'Chỉ bán tiền mặt (không cho nợ)' }))
    expect(within(form).getByLabelText('Hạn mức nợ (₫)')).toBeDisabled()
    expect(within(form).getByLabelText('Số ngày cho phép nợ')).toBeDisabled()
    await userEvent.click(within(form).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post.length).toBe(1))
    expect(JSON.parse(mock.history.post[0].data as string)).toMatchObject({
      name: 'Quán Bình',
      no_credit: true,
      credit_limit: 0,
      credit_days: 0,
    })
    expect(JSON.parse(mock.history.post[0].data as string)).not.toHaveProperty('code')
  })

  it('the lookup without a built-in address says to check the network', async () => {
    await page()
    await userEvent.click(screen.getByRole('button', { name: 'Thêm KH' }))
    const form = screen.getByRole('dialog', { name: 'Thêm khách hàng' })
    expect(within(form).getByRole('button', { name: 'Tra cứu' })).toBeDisabled()
    await userEvent.type(within(form).getByLabelText('Mã số thuế'), '0301234567')
    await userEvent.click(within(form).getByRole('button', { name: 'Tra cứu' }))
    expect(await within(form).findByText('Lỗi tra cứu — kiểm tra mạng')).toBeInTheDocument()
  })

  it('a found company fills only the blank fields and shows the answer as text', async () => {
    outside.taxLookupBase = 'https://registry.test'
    const fetchMock = vi.fn(
      async (_url: string) =>
        new Response(
          JSON.stringify({ code: '00', data: { name: '<b>CTY A</b>', address: '1 Lê Lợi', status: 'Đang hoạt động' } }),
        ),
    )
    vi.stubGlobal('fetch', fetchMock)
    await page()
    await userEvent.click(screen.getByRole('button', { name: 'Thêm KH' }))
    const form = screen.getByRole('dialog', { name: 'Thêm khách hàng' })
    await userEvent.type(within(form).getByLabelText(/^Tên khách hàng/), 'Tên tôi gõ')
    await userEvent.type(within(form).getByLabelText('Mã số thuế'), '0301/2')
    await userEvent.click(within(form).getByRole('button', { name: 'Tra cứu' }))
    expect(await within(form).findByText('<b>CTY A</b> — 1 Lê Lợi (Đang hoạt động)')).toBeInTheDocument()
    expect(fetchMock.mock.calls[0][0]).toBe('https://registry.test/v2/business/0301%2F2')
    expect(within(form).getByLabelText(/^Tên khách hàng/)).toHaveValue('Tên tôi gõ')
    expect(within(form).getByLabelText('Địa chỉ')).toHaveValue('1 Lê Lợi')
    // Typing in the tax code again clears the answer.
    await userEvent.type(within(form).getByLabelText('Mã số thuế'), '9')
    expect(within(form).queryByText(/CTY A/)).toBeNull()
  })

  it('a delete that only deactivates shows the server message; references go to the notice', async () => {
    await page()
    mock
      .onDelete('/customers/c1')
      .replyOnce(200, { data: { deactivated: true, message: 'Khách đã có giao dịch nên chỉ ngừng giao dịch' } })
    await userEvent.click(screen.getByRole('button', { name: 'Xoá: Tạp hoá An' }))
    expect(screen.getByText(/Xoá HẲN "Tạp hoá An"\?/)).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: 'Đồng ý' }))
    expect(await screen.findByText('Khách đã có giao dịch nên chỉ ngừng giao dịch')).toBeInTheDocument()

    mock.onDelete('/customers/c1').replyOnce(200, {
      data: { deactivated: true, message: 'Đang dùng ở', refs: [{ doc_type: 'sale', id: 's1', no: 'BH0001' }] },
    })
    await userEvent.click(screen.getByRole('button', { name: 'Xoá: Tạp hoá An' }))
    await userEvent.click(screen.getByRole('button', { name: 'Đồng ý' }))
    expect(await screen.findByRole('link', { name: 'BH0001' })).toBeInTheDocument()
  })

  it('a failed switch shows the server text as the status line', async () => {
    await page()
    mock.onPost('/active-toggle').replyOnce(400, { error: 'Không được ngừng khách này' })
    await userEvent.click(screen.getByRole('switch', { name: 'Trạng thái: Tạp hoá An' }))
    expect(await screen.findByRole('status')).toHaveTextContent('Không được ngừng khách này')
    expect(JSON.parse(mock.history.post[0].data as string)).toEqual({ entity: 'customers', id: 'c1', is_active: false })
  })
})
