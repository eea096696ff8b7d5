import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { fetchCompanySettings } from '../../api/shared-hooks'
import { DialogHost } from '../../components/DialogHost'
import { usePermissionView } from '../../stores/permissions'
import { useAuthStore } from '../../stores/auth'
import { SettingsPage } from './SettingsPage'
import { defaultExportName, feeCollectChoices, moneyText, readLocalAddress, sizeText } from './logic'
import { settingOn } from '../../lib/settingFlags'
import type { VatRepairRow } from './VatRepairPanel'

let mock: MockAdapter
const win = globalThis as unknown as { __MERVANE__?: unknown }

function signIn(role: string, rights: string[] = []) {
  useAuthStore.getState().setSession({ id: 'u1', username: 'u1', role }, 'a', 'r')
  usePermissionView.setState({
    loaded: true,
    error: false,
    entries: rights.map((feature) => ({ role, feature, can_view: true, can_add: true })),
    viewable: new Set(rights),
  })
}

beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/health').reply(200, { status: 'ok' })
  mock.onGet('/settings').reply(200, company)
  mock.onGet('/settings/system').reply(200, { data: {} })
  mock.onGet('/system/local-ip').reply(200, { local_ip: '192.168.1.20' })
  mock.onGet('/tunnel/status').reply(200, { active: false, url: null })
  mock.onGet('/tools/backups').reply(200, { data: [] })
  mock.onGet('/tools/backup-config').reply(200, { data: { config: { extra_dir: null }, keep_days: 14 } })
  signIn('owner')
})
afterEach(() => {
  mock.restore()
  delete win.__MERVANE__
  usePermissionView.setState({ loaded: false, entries: [], viewable: new Set() })
})

const page = () =>
  render(
    <MemoryRouter>
      <SettingsPage />
      <DialogHost />
    </MemoryRouter>,
  )

/** The first read of `url` fails with `status`, later reads answer `body`. */
function failFirst(url: string, status: number, body: unknown) {
  let calls = 0
  mock.onGet(url).reply(() => (calls++ === 0 ? [status, {}] : [200, body]))
}
const company = {
  data: {
    company_name: 'Cửa hàng Minh An',
    company_address: '12 Lê Lợi',
    company_phone: '0901',
    company_email: '',
    company_tax_id: '0312',
  },
}

const region = (name: string) => screen.queryByRole('region', { name })
const putBodies = (url: string) => mock.history.put.filter((r) => r.url === url).map((r) => JSON.parse(r.data))

describe('which cards a user sees', () => {
  // [who, role, rights, company, configuration cards, cost tools, VAT repair, backup]
  it.each<[string, string, string[], boolean, boolean, boolean, boolean]>([
    ['accountant with the backup right only', 'accountant', ['admin.backup'], false, false, false, true],
    ['accountant with the cost right only', 'accountant', ['admin.recalc_cost'], false, false, true, false],
    ['owner', 'owner', [], true, true, true, true],
  ])('%s', async (_who, role, rights, company, config, costTools, backup) => {
    signIn(role, rights)
    page()
    expect(await screen.findByRole('heading', { name: 'Cài đặt', level: 1 })).toBeInTheDocument()
    expect(screen.getByRole('heading', { name: 'Giao diện' })).toBeInTheDocument()
    expect(screen.getByRole('heading', { name: 'Ngôn ngữ' })).toBeInTheDocument()
    expect(region('Phiên bản & cập nhật')).toBeInTheDocument()
    expect(region('Công cụ quản trị')).toBeInTheDocument()
    expect(!!region('Thông tin công ty')).toBe(company)
    expect(!!screen.queryByRole('heading', { name: 'Kết nối' })).toBe(company)
    expect(!!screen.queryByRole('heading', { name: 'Danh mục' })).toBe(company)
    for (const card of [
      'Cấu hình hệ thống',
      'Đặt cọc',
      'Cấu hình nghiệp vụ',
      'Cách tính giá vốn',
      'Loại phí là tiền THU HỘ (không vào lãi lỗ)',
    ])
      expect(!!region(card)).toBe(config)
    for (const tool of [
      'Tính lại giá vốn',
      'Tính lại giá vốn tồn kho (từ sổ)',
      'Tính lại giá vốn mua theo cách VAT của từng đơn',
    ])
      expect(!!region(tool)).toBe(costTools)
    // The VAT repair is for owner and admin only.
    expect(!!region('Kiểm & sửa VAT đơn có phiếu trả')).toBe(company)
    expect(!!region('Sao lưu dữ liệu')).toBe(backup)
    // Nobody outside owner and admin reads the company-wide configuration.
    if (!company)
      expect(mock.history.get.filter((r) => r.url === '/settings/system' || r.url === '/settings')).toEqual([])
  })

  it('theme and language tiles set the stored preferences at once', async () => {
    const { useAppStore } = await import('../../stores/app')
    page()
    await userEvent.click(screen.getByRole('button', { name: 'Tối' }))
    expect(useAppStore.getState().theme).toBe('dark')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    await userEvent.click(screen.getByRole('button', { name: 'Tiếng Anh' }))
    expect(useAppStore.getState().lang).toBe('en')
    expect(await screen.findByRole('heading', { name: 'Settings', level: 1 })).toBeInTheDocument()
    useAppStore.getState().setLang('vi')
    useAppStore.getState().setTheme('system')
  })
})

describe('company card', () => {
  it('a failed load keeps Save locked and says why; a retry that succeeds unlocks it', async () => {
    failFirst('/settings', 500, company)
    page()
    const card = await screen.findByRole('region', { name: 'Thông tin công ty' })
    expect(
      await within(card).findByText('Không tải được thông tin công ty đã lưu — tạm khoá nút Lưu để không ghi đè.'),
    ).toBeInTheDocument()
    expect(within(card).getByRole('button', { name: 'Lưu' })).toBeDisabled()
    expect(within(card).getByLabelText('Tên công ty')).toHaveValue('')
    expect(mock.history.put).toEqual([])

    await userEvent.click(within(card).getByRole('button', { name: 'Thử lại' }))
    await waitFor(() => expect(within(card).getByLabelText('Tên công ty')).toHaveValue('Cửa hàng Minh An'))
    await userEvent.clear(within(card).getByLabelText('Số điện thoại'))
    await userEvent.type(within(card).getByLabelText('Số điện thoại'), '0988')
    mock.onPut('/settings').reply(200, { message: 'Đã lưu cài đặt' })
    await userEvent.click(within(card).getByRole('button', { name: 'Lưu' }))
    expect(await within(card).findByRole('button', { name: 'Đã lưu' })).toBeInTheDocument()
    // All five fields go together, the untouched ones as they were stored.
    expect(putBodies('/settings')).toEqual([
      {
        company_name: 'Cửa hàng Minh An',
        company_address: '12 Lê Lợi',
        company_phone: '0988',
        company_email: '',
        company_tax_id: '0312',
      },
    ])
  })

  it('the shared settings fetch reports a failure instead of swallowing it', async () => {
    failFirst('/settings', 503, company)
    expect(await fetchCompanySettings()).toBe(false)
    expect(await fetchCompanySettings()).toBe(true)
  })

  it('a refused save shows the server text in a red toast', async () => {
    mock.onPut('/settings').reply(400, { error: 'Email không hợp lệ' })
    page()
    const card = await screen.findByRole('region', { name: 'Thông tin công ty' })
    await waitFor(() => expect(within(card).getByRole('button', { name: 'Lưu' })).toBeEnabled())
    await userEvent.click(within(card).getByRole('button', { name: 'Lưu' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('Lỗi lưu: Email không hợp lệ')
  })
})

describe('connection card', () => {
  it('names the port the server says it listens on, in the figure and in the LAN address', async () => {
    mock.onGet('/system/local-ip').reply(200, { local_ip: '192.168.1.20', port: 45123 })
    page()
    expect(await screen.findByText('http://192.168.1.20:45123')).toBeInTheDocument()
    const figure = screen.getByText('Cổng').closest('div')!
    expect(figure).toHaveTextContent('Cổng45123')
    expect(screen.queryByText(/44000/)).toBeNull()
  })

  it.each([
    ['at the top', { local_ip: '10.0.0.7', port: 45123 }, { ip: '10.0.0.7', port: 45123 }],
    ['under data', { data: { local_ip: '10.0.0.7', port: 45125 } }, { ip: '10.0.0.7', port: 45125 }],
    ['no port from an older server', { local_ip: '10.0.0.7' }, { ip: '10.0.0.7', port: 44001 }],
    ['a port that is no port', { local_ip: '10.0.0.7', port: 70000 }, { ip: '10.0.0.7', port: 44001 }],
    ['a port as text', { local_ip: '10.0.0.7', port: '45123' }, { ip: '10.0.0.7', port: 44001 }],
    ['no address', { port: 45123 }, { ip: '127.0.0.1', port: 45123 }],
    ['not JSON', '<html>', { ip: '127.0.0.1', port: 44001 }],
  ])('the local-ip answer %s', (_n, body, read) => {
    expect(readLocalAddress(body, 44001)).toEqual(read)
  })

  it('failed reads show an unknown state with a retry, never the defaults', async () => {
    failFirst('/system/local-ip', 500, { local_ip: '192.168.1.20' })
    failFirst('/tunnel/status', 500, { active: false, url: null })
    page()
    const errors = await screen.findAllByText('Lỗi tải dữ liệu')
    expect(errors).toHaveLength(2)
    expect(screen.queryByText(/127\.0\.0\.1/)).toBeNull()
    expect(screen.queryByText('Tắt')).toBeNull()
    expect(screen.queryByRole('button', { name: 'Bật tunnel' })).toBeNull()
    for (const b of screen.getAllByRole('button', { name: 'Thử lại' })) await userEvent.click(b)
    expect(await screen.findByText('http://192.168.1.20:44000')).toBeInTheDocument()
    expect(screen.getByText('Tắt')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Bật tunnel' })).toBeEnabled()
  })

  it('a tunnel start shows the public address; one without an address shows the off state again', async () => {
    mock
      .onPost('/tunnel/start')
      .replyOnce(200, { active: true, url: 'https://abc.relay.test' })
      .onPost('/tunnel/start')
      .replyOnce(200, { active: false })
    mock.onPost('/tunnel/stop').reply(200, { active: false, url: null })
    page()
    await userEvent.click(await screen.findByRole('button', { name: 'Bật tunnel' }))
    expect(await screen.findByText('https://abc.relay.test')).toBeInTheDocument()
    expect(screen.getByText('Đang chạy')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: 'Tắt tunnel' }))
    await userEvent.click(await screen.findByRole('button', { name: 'Bật tunnel' }))
    await waitFor(() => expect(mock.history.post.filter((r) => r.url === '/tunnel/start')).toHaveLength(2))
    expect(await screen.findByText('Tắt')).toBeInTheDocument()
  })

  it('a refused start shows its text after the fixed words', async () => {
    mock.onPost('/tunnel/start').reply(500, { error: 'Relay không trả lời' })
    page()
    await userEvent.click(await screen.findByRole('button', { name: 'Bật tunnel' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('Không bật được tunnel: Relay không trả lời')
  })
})

describe('copying the LAN address', () => {
  const original = Object.getOwnPropertyDescriptor(navigator, 'clipboard')
  afterEach(() => {
    if (original) Object.defineProperty(navigator, 'clipboard', original)
    else delete (navigator as { clipboard?: unknown }).clipboard
    delete (document as { execCommand?: unknown }).execCommand
    window.getSelection()?.removeAllRanges()
  })

  // [situation, clipboard writeText (none: no clipboard), copy command succeeds, reported copied]
  it.each<[string, (() => Promise<void>) | null, boolean, boolean]>([
    ['the clipboard takes it', async () => undefined, false, true],
    ['plain-http page without clipboard, copy command refused', null, false, false],
    ['no clipboard, the copy command works', null, true, true],
    ['the clipboard refuses, the copy command works', async () => Promise.reject(new Error('denied')), true, true],
  ])('%s', async (_what, writeText, commandCopies, copied) => {
    const written: string[] = []
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: writeText ? { writeText: (s: string) => (written.push(s), writeText()) } : undefined,
    })
    const commands: string[] = []
    Object.defineProperty(document, 'execCommand', {
      configurable: true,
      value: (c: string) => (commands.push(`${c}:${window.getSelection()?.toString()}`), commandCopies),
    })
    page()
    await screen.findByText('http://192.168.1.20:44000')
    await userEvent.click(screen.getByRole('button', { name: 'Sao chép địa chỉ' }))
    if (copied) {
      expect(await screen.findByRole('button', { name: 'Đã sao chép' })).toBeInTheDocument()
    } else {
      expect(await screen.findByText(/Trang này không sao chép tự động được/)).toBeInTheDocument()
      expect(screen.queryByRole('button', { name: 'Đã sao chép' })).toBeNull()
      expect(window.getSelection()?.toString()).toBe('http://192.168.1.20:44000')
    }
    const sent = [...written, ...commands.map((c) => c.replace(/^copy:/, ''))]
    expect(sent.every((s) => s === 'http://192.168.1.20:44000')).toBe(true)
    expect(sent.length).toBeGreaterThan(0)
  })
})

describe('business card switches', () => {
  // [stored text or absent, switch on]
  it.each<[string | undefined, boolean]>([
    ['0', false],
    [undefined, true],
    ['', true],
    ['1', true],
    ['TRUE', true],
    ['false', false],
    ['yes', false],
  ])('stored %j reads as on=%s', (stored, on) => {
    expect(settingOn(stored, true)).toBe(on)
  })

  it('"0" shows off, an absent key shows on, and a save writes every switch explicitly', async () => {
    mock
      .onGet('/settings/system')
      .reply(200, { data: { commission_paid_only: '0', block_negative_cash: 'false', commission_mode: 'group_pct' } })
    mock.onPut('/settings/system').reply(200, { data: { updated: 24 } })
    page()
    const card = await screen.findByRole('region', { name: 'Cấu hình nghiệp vụ' })
    const paidOnly = await within(card).findByRole('switch', {
      name: '[5.5a] Chỉ tính hoa hồng cho đơn đã thu đủ tiền',
    })
    await waitFor(() => expect(paidOnly).toHaveAttribute('aria-checked', 'false'))
    expect(
      within(card).getByRole('switch', { name: '[2.2] Phiếu chi NCC có mã phí là chi phí (không trừ nợ)' }),
    ).toHaveAttribute('aria-checked', 'true')
    // Stored "group_pct" offers only the two current kinds.
    expect(within(card).getAllByRole('radio')).toHaveLength(2)
    expect(within(card).getByRole('radio', { name: /Kiểu 2/ })).toBeChecked()

    await userEvent.click(within(card).getByRole('switch', { name: '[5.4] Giá gợi ý theo từng khách' }))
    await userEvent.click(within(card).getByRole('button', { name: 'Lưu cấu hình' }))
    expect(await within(card).findByText('Đã lưu cấu hình')).toBeInTheDocument()
    const [body] = putBodies('/settings/system')
    expect(Object.keys(body)).toHaveLength(24)
    expect(body).toMatchObject({
      commission_paid_only: 'false',
      block_negative_cash: 'false',
      price_suggest_by_customer: 'false',
      supplier_fee_is_expense: 'true',
      credit_limit_owner_override: 'true',
      commission_mode: 'group_pct',
      commission_revenue_pct: '0',
      commission_priority: 'product',
    })
    for (const v of Object.values(body)) expect(typeof v).toBe('string')
  })

  it('nothing stored offers three kinds with the older one chosen', async () => {
    page()
    const card = await screen.findByRole('region', { name: 'Cấu hình nghiệp vụ' })
    await waitFor(() => expect(within(card).getByRole('button', { name: 'Lưu cấu hình' })).toBeEnabled())
    expect(within(card).getAllByRole('radio')).toHaveLength(3)
    expect(within(card).getByRole('radio', { name: /Kiểu cũ/ })).toBeChecked()
  })

  it('a failed load locks the save of that card only', async () => {
    let calls = 0
    // The first card to read fails; the others read fine.
    mock.onGet('/settings/system').reply(() => (calls++ === 0 ? [500, {}] : [200, { data: {} }]))
    page()
    expect(
      await screen.findByText(
        'Không tải được cấu hình đã lưu — tạm khoá nút Lưu để không ghi đè. Tải lại trang để thử lại.',
      ),
    ).toBeInTheDocument()
    const system = screen.getByRole('region', { name: 'Cấu hình hệ thống' })
    expect(within(system).getByRole('button', { name: 'Lưu cấu hình' })).toBeDisabled()
    await waitFor(() =>
      expect(
        within(screen.getByRole('region', { name: 'Cấu hình nghiệp vụ' })).getByRole('button', {
          name: 'Lưu cấu hình',
        }),
      ).toBeEnabled(),
    )
  })
})

describe('system, deposit, cost and fee cards', () => {
  it('the VAT method toast follows a change only', async () => {
    mock.onPut('/settings/system').reply(200, { data: { updated: 8 } })
    page()
    const card = await screen.findByRole('region', { name: 'Cấu hình hệ thống' })
    await waitFor(() => expect(within(card).getByRole('button', { name: 'Lưu cấu hình' })).toBeEnabled())
    await userEvent.selectOptions(within(card).getByLabelText('Cách tính VAT đầu vào'), 'truc_tiep')
    await userEvent.click(within(card).getByRole('button', { name: 'Lưu cấu hình' }))
    expect(await screen.findByText(/^Đã đổi cách tính VAT/)).toBeInTheDocument()
    expect(putBodies('/settings/system')[0]).toEqual({
      gia_von_gom_vat: 'true',
      allow_negative_stock: 'false',
      bh_extra_fee_labels: 'Phí ship|Phí khác',
      mh_extra_fee_labels: 'Phí ship|Phí khác',
      ap_dung_khoa_theo_ngay: 'false',
      gio_khoa_so_theo_ngay: '17:00',
      thoi_gian_chinh_sua_khi_mo: '60',
      allow_manual_master_codes: 'false',
    })
  })

  it('a hold period typed as 0 is clamped to 1 on leaving the field and saved as "1"', async () => {
    mock.onGet('/settings/system').reply(200, { data: { deposit_price_hold_days: '30' } })
    mock.onPut('/settings/system').reply(200, { data: { updated: 1 } })
    page()
    const card = await screen.findByRole('region', { name: 'Đặt cọc' })
    const field = within(card).getByLabelText('Số ngày giữ giá mặc định')
    await waitFor(() => expect(field).toHaveValue(30))
    await userEvent.clear(field)
    await userEvent.type(field, '0')
    fireEvent.blur(field)
    expect(field).toHaveValue(1)
    await userEvent.click(within(card).getByRole('button', { name: 'Lưu cấu hình' }))
    expect(await within(card).findByText('Đã lưu')).toBeInTheDocument()
    expect(putBodies('/settings/system')).toEqual([{ deposit_price_hold_days: '1' }])
  })

  it('the cost method changes only through its confirmation', async () => {
    mock.onPut('/settings/system').reply(200, { data: { updated: 2 } })
    page()
    const card = await screen.findByRole('region', { name: 'Cách tính giá vốn' })
    const save = within(card).getByRole('button', { name: 'Lưu cấu hình' })
    await waitFor(() => expect(within(card).getByRole('radio', { name: /Bình quân tức thời/ })).toBeChecked())
    expect(save).toBeDisabled()
    await userEvent.click(within(card).getByRole('radio', { name: /Bình quân cuối tháng/ }))
    await userEvent.click(save)
    const ask = await screen.findByRole('alertdialog', { name: 'Đổi cách tính giá vốn?' })
    await userEvent.click(within(ask).getByRole('button', { name: 'Huỷ' }))
    expect(mock.history.put).toEqual([])
    await userEvent.click(save)
    await userEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Đồng ý' }))
    await waitFor(() =>
      expect(putBodies('/settings/system')).toEqual([{ cost_method: 'monthly', cost_scope: 'warehouse' }]),
    )
    await waitFor(() => expect(save).toBeDisabled())
  })

  // [sale fee labels, collect list, labels offered, ticked]
  it.each<[string | undefined, string | undefined, string[], string[]]>([
    ['Phí ship|Phí lắp đặt', 'phí bảo hiểm', ['Phí ship', 'Phí lắp đặt', 'phí bảo hiểm'], ['phí bảo hiểm']],
    ['Phí ship|Phí lắp đặt', 'PHÍ SHIP', ['Phí ship', 'Phí lắp đặt'], ['Phí ship']],
    [undefined, undefined, ['Phí ship', 'Phí khác'], []],
    [' | Phí A |', 'phí a|Phí B', ['Phí A', 'Phí B'], ['Phí A', 'Phí B']],
  ])('sale fees %j with collect %j', (sale, collect, labels, ticked) => {
    expect(feeCollectChoices(sale, collect)).toEqual({ labels, ticked })
  })

  it('the fee-collection card saves the ticked labels in list order and their listed spelling', async () => {
    mock
      .onGet('/settings/system')
      .reply(200, { data: { bh_extra_fee_labels: 'Phí ship|Phí lắp đặt', bh_fee_collect_labels: 'phí bảo hiểm' } })
    mock.onPut('/settings/system').reply(200, { data: { updated: 1 } })
    page()
    const card = await screen.findByRole('region', { name: 'Loại phí là tiền THU HỘ (không vào lãi lỗ)' })
    expect(await within(card).findByRole('checkbox', { name: 'phí bảo hiểm' })).toBeChecked()
    expect(within(card).getByRole('checkbox', { name: 'Phí ship' })).not.toBeChecked()
    await userEvent.click(within(card).getByRole('checkbox', { name: 'Phí ship' }))
    await userEvent.click(within(card).getByRole('button', { name: 'Lưu cấu hình' }))
    await waitFor(() =>
      expect(putBodies('/settings/system')).toEqual([{ bh_fee_collect_labels: 'Phí ship|phí bảo hiểm' }]),
    )
  })
})

describe('version card', () => {
  function fakeWindow(check: unknown) {
    const calls: [string, unknown][] = []
    win.__MERVANE__ = {
      invoke: async (cmd: string, args?: unknown) => {
        calls.push([cmd, args])
        if (cmd === 'get_app_version') return '1.4.0'
        if (cmd === 'get_platform_id') return 'windows-x86_64'
        if (cmd === 'plugin:updater|check') return check
        return null
      },
    }
    return calls
  }

  it('in a browser shows "—" and offers no check', async () => {
    page()
    const card = await screen.findByRole('region', { name: 'Phiên bản & cập nhật' })
    expect(within(card).getAllByText('—')).toHaveLength(2)
    expect(within(card).queryByRole('button', { name: 'Kiểm tra ngay' })).toBeNull()
  })

  it('no newer version reads up to date', async () => {
    const calls = fakeWindow(null)
    page()
    const card = await screen.findByRole('region', { name: 'Phiên bản & cập nhật' })
    expect(await within(card).findByText('v1.4.0')).toBeInTheDocument()
    expect(within(card).getByText('windows-x86_64')).toBeInTheDocument()
    await userEvent.click(within(card).getByRole('button', { name: 'Kiểm tra ngay' }))
    expect(await within(card).findByText('Đã ở phiên bản mới nhất')).toBeInTheDocument()
    expect(calls.map(([c]) => c)).not.toContain('open_browser')
  })

  it('a newer version shows its number and notes and installs through the signed updater only', async () => {
    const calls = fakeWindow({
      rid: 7,
      version: '1.5.0',
      body: 'Sửa lỗi in hoá đơn',
      download_url: 'https://evil.example/x.exe',
    })
    page()
    const card = await screen.findByRole('region', { name: 'Phiên bản & cập nhật' })
    await within(card).findByText('v1.4.0')
    await userEvent.click(within(card).getByRole('button', { name: 'Kiểm tra ngay' }))
    expect(await within(card).findByText('Có bản cập nhật mới: v1.5.0')).toBeInTheDocument()
    expect(within(card).getByText('Sửa lỗi in hoá đơn')).toBeInTheDocument()
    await userEvent.click(within(card).getByRole('button', { name: 'Tải bản mới' }))
    await waitFor(() => expect(calls.map(([c]) => c)).toContain('plugin:process|restart'))
    expect(calls.filter(([c]) => c.startsWith('plugin:updater|download'))).toEqual([
      ['plugin:updater|download_and_install', { rid: 7 }],
    ])
    expect(calls.map(([c]) => c)).not.toContain('open_browser')
    expect(JSON.stringify(calls)).not.toContain('evil.example')
  })

  it('a failed check shows its message', async () => {
    win.__MERVANE__ = {
      invoke: async (cmd: string) => {
        if (cmd === 'get_app_version') return '1.4.0'
        if (cmd === 'get_platform_id') return 'linux-x86_64'
        throw 'signature mismatch'
      },
    }
    page()
    const card = await screen.findByRole('region', { name: 'Phiên bản & cập nhật' })
    await within(card).findByText('v1.4.0')
    await userEvent.click(within(card).getByRole('button', { name: 'Kiểm tra ngay' }))
    expect(await within(card).findByText('Lỗi: signature mismatch')).toBeInTheDocument()
  })
})

describe('administration writes', () => {
  const preview = {
    data: {
      updated_lines: 3,
      movements_updated: 2,
      inventory_rows_updated: 250,
      changes: Array.from({ length: 100 }, (_, i) => ({
        product_id: `p${i}`,
        warehouse_id: 'w',
        product_code: `SP${i}`,
        product_name: `Hàng ${i}`,
        lot_serial: null,
        old_quantity: 1,
        new_quantity: 1,
        old_avg_cost: 1000.12345,
        new_avg_cost: 1100,
      })),
    },
  }

  it('a lost answer of the cost recompute says the outcome is unknown and previews again, sent once', async () => {
    signIn('accountant', ['admin.recalc_cost'])
    mock.onGet('/tools/cost-recalc-preview').reply(200, preview)
    mock.onPost('/tools/recalculate-cost').networkError()
    page()
    const tool = await screen.findByRole('region', { name: 'Tính lại giá vốn' })
    await userEvent.click(within(tool).getByRole('button', { name: 'Xem trước thay đổi' }))
    expect(
      await within(tool).findByText('Sẽ cập nhật 3 dòng bán, 2 dòng xuất nhập kho và 250 dòng tồn kho.'),
    ).toBeInTheDocument()
    expect(within(tool).getByText('Chỉ hiện 100 dòng tồn kho đầu tiên.')).toBeInTheDocument()
    expect(within(tool).getAllByText(/^1\.000,1235 →/)).toHaveLength(100)
    await userEvent.click(within(tool).getByRole('button', { name: 'Áp dụng' }))
    const ask = await screen.findByRole('alertdialog')
    expect(ask).toHaveTextContent('Ghi giá vốn mới cho 250 dòng tồn kho và 3 dòng bán?')
    await userEvent.click(within(ask).getByRole('button', { name: 'Đồng ý' }))
    expect(
      await within(tool).findByText(/^Không nhận được trả lời của máy chủ — chưa biết thao tác đã xong hay chưa/),
    ).toBeInTheDocument()
    await waitFor(() => expect(mock.history.get.filter((r) => r.url === '/tools/cost-recalc-preview')).toHaveLength(2))
    const posts = mock.history.post.filter((r) => r.url === '/tools/recalculate-cost')
    expect(posts).toHaveLength(1)
    expect(posts[0].timeout).toBe(0)
    expect(screen.queryByText('Lỗi tính lại giá vốn')).toBeNull()
  })

  // [button, path, lost answer text]
  it.each([
    ['Tính lại tồn kho', '/admin/recompute-inventory-cost'],
    ['Tính lại theo từng đơn', '/admin/recompute-cost-vat-flag'],
  ])('%s: a lost answer is an unknown outcome, a refusal shows its text', async (button, path) => {
    signIn('accountant', ['admin.recalc_cost'])
    mock
      .onPost(path)
      .networkErrorOnce()
      .onPost(path)
      .replyOnce(403, { error: 'Bạn chưa được cấp quyền "Tính lại giá vốn". Liên hệ chủ cửa hàng để được cấp.' })
    page()
    await userEvent.click(await screen.findByRole('button', { name: button }))
    expect(
      await screen.findByText(/^Không nhận được trả lời của máy chủ — chưa biết thao tác đã xong hay chưa/),
    ).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: button }))
    await waitFor(() =>
      expect(screen.getAllByRole('alert').map((a) => a.textContent)).toContain(
        'Bạn chưa được cấp quyền "Tính lại giá vốn". Liên hệ chủ cửa hàng để được cấp.',
      ),
    )
    expect(screen.queryByText(/^Không nhận được trả lời/)).toBeNull()
    expect(mock.history.post.filter((r) => r.url === path).map((r) => r.timeout)).toEqual([0, 0])
  })

  it('the stock rebuild reports its figures grouped', async () => {
    mock
      .onPost('/admin/recompute-inventory-cost')
      .reply(200, { data: { rows_changed: 12, keys_scanned: 4500, total_abs_cost_diff: 1234567.6 } })
    page()
    await userEvent.click(await screen.findByRole('button', { name: 'Tính lại tồn kho' }))
    expect(
      await screen.findByText('Đã xét 4.500 dòng tồn, sửa 12 dòng; tổng chênh lệch giá trị 1.234.568đ.'),
    ).toBeInTheDocument()
  })
})

describe('VAT repair panel', () => {
  const row = (i: number, extra: Partial<VatRepairRow> = {}): VatRepairRow => ({
    kind: i % 2 ? 'purchase' : 'sale',
    id: `o${i}`,
    doc_no: `DH${String(i).padStart(5, '0')}`,
    partner_name: `Khách ${i}`,
    order_date: 1_765_000_000,
    locked: false,
    vat_stored: 1000,
    vat_correct: 1000.3,
    total_stored: 11000,
    total_correct: 10000,
    remaining_stored: 5000,
    remaining_correct: 4000,
    debt_delta: -1000,
    ...extra,
  })

  it('ten thousand rows keep only a screenful in the page', async () => {
    mock.onGet('/tools/vat-repair/preview').reply(200, { data: Array.from({ length: 10_000 }, (_, i) => row(i)) })
    page()
    const panel = await screen.findByRole('region', { name: 'Kiểm & sửa VAT đơn có phiếu trả' })
    await userEvent.click(within(panel).getByRole('button', { name: 'Kiểm tra' }))
    expect(await within(panel).findByRole('button', { name: 'Sửa các đơn đã chọn (10000)' })).toBeEnabled()
    const drawn = within(panel).getAllByRole('checkbox', { name: /^Chọn DH/ })
    expect(drawn.length).toBeGreaterThan(3)
    expect(drawn.length).toBeLessThan(40)
    expect(within(panel).getByText('DH00000')).toBeInTheDocument()
    expect(within(panel).queryByText('DH09999')).toBeNull()
  })

  it('locked rows stay out of the selection; the repair reports fixed and skipped orders and checks again', async () => {
    mock
      .onGet('/tools/vat-repair/preview')
      .replyOnce(200, {
        data: [
          row(0, { debt_delta: 0 }),
          row(2, { locked: true }),
          row(4, { debt_delta: 25000, vat_stored: 900, vat_correct: 1000 }),
        ],
      })
      .onGet('/tools/vat-repair/preview')
      .reply(200, { data: [] })
    mock
      .onPost('/tools/vat-repair/apply')
      .reply(200, { data: { fixed_count: 1, skipped_locked: ['DH00004'], unchanged: [] } })
    page()
    const panel = await screen.findByRole('region', { name: 'Kiểm & sửa VAT đơn có phiếu trả' })
    await userEvent.click(within(panel).getByRole('button', { name: 'Kiểm tra' }))
    const locked = await within(panel).findByRole('checkbox', { name: 'Chọn DH00002' })
    expect(locked).toBeDisabled()
    expect(locked).not.toBeChecked()
    expect(locked).toHaveAttribute('title', 'Kỳ của đơn đã khoá sổ — mở khoá kỳ trước khi sửa')
    expect(within(panel).getByRole('checkbox', { name: 'Chọn tất cả' })).toBeChecked()
    // 0 in red without a sign, a rise with "+", and a VAT 0.3 apart shows only the correct figure.
    const cells = within(panel).getAllByRole('row')
    expect(within(cells[1]).getByText('0')).toHaveClass('text-destructive')
    expect(within(cells[3]).getByText('+25.000')).toHaveClass('text-destructive')
    expect(within(cells[1]).getByText('1.000')).toBeInTheDocument()
    expect(within(cells[1]).queryByText('1.000', { selector: 's' })).toBeNull()
    expect(within(cells[3]).getByText('900', { selector: 's' })).toBeInTheDocument()

    await userEvent.click(within(panel).getByRole('button', { name: 'Sửa các đơn đã chọn (2)' }))
    const dialog = await screen.findByRole('dialog', { name: 'Sửa số liệu đơn có phiếu trả?' })
    expect(dialog).toHaveTextContent(
      'Sẽ sửa 2 đơn theo số đúng; tổng công nợ thay đổi 25.000đ. Thao tác được ghi vào nhật ký.',
    )
    await userEvent.click(within(dialog).getByRole('button', { name: 'Đồng ý' }))
    expect(await within(panel).findByText('Đã sửa 1 đơn. Bỏ qua (kỳ đã khoá): DH00004.')).toBeInTheDocument()
    expect(await within(panel).findByText('Không có đơn nào bị lệch.')).toBeInTheDocument()
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ sale_order_ids: ['o0', 'o4'], purchase_order_ids: [] })
    expect(mock.history.post[0].timeout).toBe(0)
  })

  it('a lost repair answer says the outcome is unknown, checks again and never resends', async () => {
    mock.onGet('/tools/vat-repair/preview').reply(200, { data: [row(0)] })
    mock.onPost('/tools/vat-repair/apply').networkError()
    page()
    const panel = await screen.findByRole('region', { name: 'Kiểm & sửa VAT đơn có phiếu trả' })
    await userEvent.click(within(panel).getByRole('button', { name: 'Kiểm tra' }))
    await userEvent.click(await within(panel).findByRole('button', { name: 'Sửa các đơn đã chọn (1)' }))
    await userEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Đồng ý' }))
    expect(await within(panel).findByText(/^Không nhận được trả lời của máy chủ/)).toBeInTheDocument()
    await waitFor(() => expect(mock.history.get.filter((r) => r.url === '/tools/vat-repair/preview')).toHaveLength(2))
    expect(mock.history.post).toHaveLength(1)
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it.each([
    [0.5, '1'],
    [-10000, '-10.000'],
    [1234567.49, '1.234.567'],
    [-0.4, '0'],
  ])('money text of %d is %s', (n, text) => {
    expect(moneyText(n)).toBe(text)
  })
})

describe('backup and restore', () => {
  const entry = (i: number) => ({
    name: `mervane-2026120${i % 9}.zip`,
    path: `/data/backups/b${i}.zip`,
    kind: i === 0 ? 'before_restore' : 'manual',
    created_at: 1_765_000_000 - i,
    size_bytes: 2_500_000,
  })

  it('a typed word that does not match sends nothing; the exact word restores the listed backup', async () => {
    signIn('accountant', ['admin.backup'])
    mock.onGet('/tools/backups').reply(200, { data: [entry(1)] })
    mock.onPost('/tools/backups/restore').reply(200, { auto_backup_before_restore: 'truoc-khoi-phuc.zip', note: '' })
    page()
    await userEvent.click(await screen.findByRole('button', { name: 'Khôi phục mervane-20261201.zip' }))
    const first = await screen.findByRole('dialog', { name: 'Khôi phục dữ liệu' })
    expect(first).toHaveTextContent('Khôi phục dữ liệu từ "mervane-20261201.zip"?')
    // Said before anything runs: the file's users and rights become the shop's.
    expect(first).toHaveTextContent(
      'kể cả người dùng, mật khẩu và phân quyền: ai có tài khoản trong tệp sẽ có đúng các quyền ghi trong tệp.',
    )
    await userEvent.click(within(first).getByRole('button', { name: 'Đồng ý' }))
    const second = await screen.findByRole('dialog', { name: 'Khôi phục dữ liệu' })
    expect(second).toHaveTextContent(
      'Người dùng và quyền được thay theo tệp; mọi người, kể cả bạn, phải đăng nhập lại bằng tài khoản trong tệp.',
    )
    const field = within(second).getByPlaceholderText('KHOI PHUC')
    const go = within(second).getByRole('button', { name: 'Khôi phục dữ liệu' })
    await userEvent.type(field, 'khoi phuc')
    expect(go).toBeDisabled()
    await userEvent.type(field, '{Enter}')
    expect(await within(second).findByText('Chữ xác nhận không khớp — chưa khôi phục gì.')).toBeInTheDocument()
    expect(mock.history.post).toEqual([])

    await userEvent.clear(field)
    await userEvent.type(field, ' KHOI PHUC ')
    expect(go).toBeEnabled()
    await userEvent.click(go)
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ name: 'mervane-20261201.zip' })
    expect(mock.history.post[0].timeout).toBe(0)
    expect(
      await screen.findByText(
        'Đã khôi phục dữ liệu. Bản sao lưu trước khi khôi phục: truoc-khoi-phuc.zip. Đã thay toàn bộ dữ liệu bằng dữ liệu của tệp sao lưu, kể cả người dùng, mật khẩu và phân quyền.',
      ),
    ).toBeInTheDocument()
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it("the restore's answer names the file's owner accounts and its warnings", async () => {
    signIn('owner', [])
    mock.onGet('/tools/backups').reply(200, { data: [entry(1)] })
    mock.onPost('/tools/backups/restore').reply(200, {
      data: {
        auto_backup_before_restore: 'truoc.sql',
        note: '',
        owners: [
          { full_name: 'Chủ cửa hàng', id: 'own', is_active: true, username: 'chu' },
          { full_name: 'Người lạ', id: 'zz', is_active: true, username: null },
        ],
        warnings: ['Khôi phục: cảnh báo một'],
      },
    })
    page()
    await userEvent.click(await screen.findByRole('button', { name: 'Khôi phục mervane-20261201.zip' }))
    const first = await screen.findByRole('dialog', { name: 'Khôi phục dữ liệu' })
    await userEvent.click(within(first).getByRole('button', { name: 'Đồng ý' }))
    const second = await screen.findByRole('dialog', { name: 'Khôi phục dữ liệu' })
    await userEvent.type(within(second).getByPlaceholderText('KHOI PHUC'), 'KHOI PHUC')
    await userEvent.click(within(second).getByRole('button', { name: 'Khôi phục dữ liệu' }))
    expect(
      await screen.findByText(
        'Đã khôi phục dữ liệu. Bản sao lưu trước khi khôi phục: truoc.sql. Đã thay toàn bộ dữ liệu bằng dữ liệu của tệp sao lưu, kể cả người dùng, mật khẩu và phân quyền. Tài khoản chủ doanh nghiệp của dữ liệu khôi phục: Chủ cửa hàng (chu), Người lạ (zz). Khôi phục: cảnh báo một',
      ),
    ).toBeInTheDocument()
  })

  it('thirty-five backups list thirty and the count of the rest, with kinds and sizes', async () => {
    mock
      .onGet('/tools/backups')
      .reply(200, { data: Array.from({ length: 35 }, (_, i) => ({ ...entry(i), name: `b${i}.zip` })) })
    page()
    expect(await screen.findByText('30 bản sao lưu gần nhất')).toBeInTheDocument()
    expect(screen.getByText('và 5 bản cũ hơn')).toBeInTheDocument()
    expect(screen.getAllByRole('button', { name: /^Khôi phục b\d+\.zip$/ })).toHaveLength(30)
    expect(screen.getByText('Trước khôi phục')).toBeInTheDocument()
    expect(screen.getAllByText(/· 2\.38 MB$/)).toHaveLength(30)
  })

  it('clearing the extra folder sends null and says it was removed; a browser offers no folder chooser', async () => {
    mock
      .onGet('/tools/backup-config')
      .reply(200, { data: { config: { extra_dir: '/mnt/usb', last_extra_ok_at: 1_765_000_000 }, keep_days: 7 } })
    mock.onPut('/tools/backup-config').reply(200, { data: { config: { extra_dir: null }, keep_days: 7 } })
    page()
    expect(
      await screen.findByText('Máy chủ tự sao lưu mỗi ngày và giữ các bản tự động trong 7 ngày.'),
    ).toBeInTheDocument()
    const field = screen.getByRole('textbox', { name: 'Thư mục sao lưu phụ' })
    await waitFor(() => expect(field).toHaveValue('/mnt/usb'))
    expect(screen.queryByRole('button', { name: 'Chọn thư mục…' })).toBeNull()
    await userEvent.clear(field)
    const saveExtra = within(field.parentElement as HTMLElement).getByRole('button', { name: 'Lưu' })
    await userEvent.click(saveExtra)
    await waitFor(() => expect(putBodies('/tools/backup-config')).toEqual([{ extra_dir: null }]))
    expect(await screen.findByText('Đã bỏ thư mục sao lưu phụ')).toBeInTheDocument()
    expect(mock.history.put[0].timeout).toBe(0)
  })

  it('in the window the folder chooser opens at the typed path and fills the field', async () => {
    const calls: [string, unknown][] = []
    win.__MERVANE__ = {
      invoke: async (cmd: string, args?: unknown) => {
        calls.push([cmd, args])
        return cmd === 'plugin:dialog|open' ? 'D:\\SaoLuu' : null
      },
    }
    mock.onPut('/tools/backup-config').reply(200, { data: { config: { extra_dir: 'D:\\SaoLuu' }, keep_days: 14 } })
    page()
    const field = await screen.findByRole('textbox', { name: 'Thư mục sao lưu phụ' })
    await waitFor(() => expect(field).toBeEnabled())
    await userEvent.type(field, 'E:\\')
    await userEvent.click(screen.getByRole('button', { name: 'Chọn thư mục…' }))
    await waitFor(() => expect(field).toHaveValue('D:\\SaoLuu'))
    expect(calls.find(([c]) => c === 'plugin:dialog|open')?.[1]).toEqual({
      options: { directory: true, multiple: false, defaultPath: 'E:\\' },
    })
    await userEvent.click(within(field.parentElement as HTMLElement).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(putBodies('/tools/backup-config')).toEqual([{ extra_dir: 'D:\\SaoLuu' }]))
    expect(await screen.findByText('Đã lưu thư mục sao lưu phụ')).toBeInTheDocument()
  })

  it('a new backup reports its path and size, and a failed extra copy beside it', async () => {
    mock.onPost('/tools/backup').reply(200, {
      data: {
        path: '/data/backups/manual.zip',
        size_bytes: 1_536_000,
        created_at: 1,
        extra_copy_error: 'Ổ USB đã đầy',
      },
    })
    page()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo backup mới' }))
    expect(await screen.findByText('Đã tạo bản sao lưu /data/backups/manual.zip (1.500 KB)')).toBeInTheDocument()
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Đã tạo bản sao lưu nhưng không chép được sang thư mục phụ: Ổ USB đã đầy',
    )
    expect(mock.history.post[0].timeout).toBe(0)
  })

  it('an export refused with an error body shows that error', async () => {
    mock
      .onGet('/tools/export')
      .reply(500, new Blob([JSON.stringify({ error: 'Không đủ chỗ trống trên đĩa' })], { type: 'application/json' }))
    page()
    await userEvent.click(await screen.findByRole('button', { name: 'Tải bản sao lưu về máy' }))
    expect(await screen.findByRole('alert')).toHaveTextContent('Không đủ chỗ trống trên đĩa')
  })

  // [Content-Disposition header, saved name]
  it.each<[Record<string, string>, RegExp]>([
    [{ 'content-disposition': 'attachment; filename="mervane_20261216_101500.zip"' }, /^mervane_20261216_101500\.zip$/],
    [{ 'content-disposition': 'attachment; filename=plain.zip' }, /^plain\.zip$/],
    [{}, /^mervane-backup-\d{8}_\d{6}\.zip$/],
  ])('an export answered with %j is saved as %s', async (headers, name) => {
    mock.onGet('/tools/export').reply(200, new Blob(['PK\u0003\u0004']), headers)
    const saved: string[] = []
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved.push(this.download)
    })
    const url = { create: URL.createObjectURL, revoke: URL.revokeObjectURL }
    URL.createObjectURL = () => 'blob:export'
    URL.revokeObjectURL = () => undefined
    try {
      page()
      await userEvent.click(await screen.findByRole('button', { name: 'Tải bản sao lưu về máy' }))
      await waitFor(() => expect(saved).toHaveLength(1))
      expect(saved[0]).toMatch(name)
      expect(mock.history.get.find((r) => r.url === '/tools/export')?.timeout).toBe(0)
    } finally {
      click.mockRestore()
      URL.createObjectURL = url.create
      URL.revokeObjectURL = url.revoke
    }
  })

  it('the stamp of an unnamed export is the local time', () => {
    expect(defaultExportName(new Date(2026, 0, 5, 7, 8, 9))).toBe('mervane-backup-20260105_070809.zip')
  })

  it.each([
    [512, '512 B'],
    [1536, '1.5 KB'],
    [2.5 * 1024 * 1024, '2.50 MB'],
  ])('size %d reads %s', (n, text) => {
    expect(sizeText(n)).toBe(text)
  })
})
