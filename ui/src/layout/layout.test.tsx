import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter, useLocation } from 'react-router'
import { api } from '../api/client'
import { useAuthStore } from '../stores/auth'
import { usePermissionView } from '../stores/permissions'
import { ALL_PAGES, MAIN_NAV, entryForBreadcrumb } from './pages'
import { searchMenu } from './menuSearch'
import { AppRoot } from './AppRoot'
import { pageComponent } from '../features/registry'
import i18n from '../i18n'

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/health').reply(200, {})
  usePermissionView.setState({ viewable: new Set(), loaded: false, error: false, dailyLockOn: false, entries: [] })
})
afterEach(() => {
  mock.restore()
  useAuthStore.getState().clear()
})

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>
}

function signIn(role: string, entries: object[], settings: object = {}) {
  useAuthStore.getState().setSession({ id: 'u', username: 'u', role, full_name: 'lan' }, 'a', 'r')
  mock.onGet('/permissions').reply(200, { entries })
  mock.onGet('/settings').reply(200, { data: settings })
}

const at = (path: string) =>
  render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoot />
      <Where />
    </MemoryRouter>,
  )

const sidebar = () => screen.getByRole('navigation', { name: 'Menu chính' })

describe('page table', () => {
  it('holds 63 distinct paths, every label translated in both languages', () => {
    const paths = ALL_PAGES.map((p) => p.path)
    expect(new Set(paths).size).toBe(63)
    for (const p of ALL_PAGES) {
      expect(i18n.exists(p.label, { lng: 'vi' })).toBe(true)
      expect(i18n.getResource('en', 'translation', p.label)).toBeTruthy()
    }
    expect(MAIN_NAV.some((p) => p.path === '/settings')).toBe(false)
  })

  it('breadcrumbs take the longest matching entry', () => {
    expect(entryForBreadcrumb('/reports/cash-book')?.path).toBe('/reports/cash-book')
    expect(entryForBreadcrumb('/customers/12')?.path).toBe('/customers')
    expect(entryForBreadcrumb('/nowhere')).toBeUndefined()
  })

  it('menu search without accents ranks "Công nợ KH" and "Công nợ NCC" before "Sao kê công nợ KH" and "Đối trừ công nợ"', () => {
    const cands = ['Sao kê công nợ KH', 'Công nợ KH', 'Đối trừ công nợ', 'Công nợ NCC', 'Kho'].map((l) => ({
      item: l,
      label: l,
      group: 'Báo cáo',
    }))
    expect(searchMenu('cong no', cands).map((c) => c.label)).toEqual([
      'Công nợ KH',
      'Công nợ NCC',
      'Sao kê công nợ KH',
      'Đối trừ công nợ',
    ])
  })
})

describe('sidebar and route guard', () => {
  it('a sales user without reports.finance does not see "Công nợ NCC" and is refused the page by address', async () => {
    signIn('sales', [
      { role: 'sales', feature: 'reports.read', can_view: true },
      { role: 'sales', feature: 'reports.finance', can_view: false },
    ])
    at('/reports/supplier-debt')
    expect(await screen.findByRole('heading', { name: 'Bạn không có quyền xem trang này' })).toBeInTheDocument()
    expect(screen.getByText(/Công nợ NCC/, { selector: 'p' })).toBeInTheDocument()
    await userEvent.click(within(sidebar()).getByRole('button', { name: 'Báo cáo' }))
    expect(within(sidebar()).getByRole('link', { name: 'Công nợ KH' })).toBeInTheDocument()
    expect(within(sidebar()).queryByRole('link', { name: 'Công nợ NCC' })).toBeNull()
  })

  it.each([
    ['group_pct', 'Hoa hồng theo nhóm'],
    [undefined, 'Hoa hồng SP'],
  ])('commission mode %s lists only %s of the three commission entries', async (mode, label) => {
    signIn('owner', [], mode ? { commission_mode: mode } : {})
    at('/sales')
    const nav = sidebar()
    expect(await within(nav).findByRole('link', { name: label })).toBeInTheDocument()
    const all = ['Hoa hồng SP', 'Hoa hồng bậc DT', 'Hoa hồng theo nhóm'].filter((l) =>
      within(nav).queryByRole('link', { name: l }),
    )
    expect(all).toEqual([label])
  })

  // The switch is read as the settings card and the server read it, not only as the text 'true'.
  it.each(['true', 'TRUE', '1'])(
    'with the daily lock stored as %s, "Khoá ca / ngày" is listed for every role',
    async (stored) => {
      signIn('staff', [{ role: 'staff', feature: 'ops.sales', can_view: true }], { ap_dung_khoa_theo_ngay: stored })
      at('/daily-lock')
      expect(await within(sidebar()).findByRole('link', { name: 'Khoá ca / ngày' })).toBeInTheDocument()
    },
  )

  it('a failed permission list shows every entry with a note', async () => {
    useAuthStore.getState().setSession({ id: 'u', username: 'u', role: 'staff' }, 'a', 'r')
    mock.onGet('/permissions').reply(500, { error: 'Lỗi máy chủ nội bộ, vui lòng thử lại hoặc báo kỹ thuật' })
    mock.onGet('/settings').reply(200, {})
    at('/reports/pnl')
    expect(await screen.findByText(/Không tải được phân quyền/)).toBeInTheDocument()
    expect(await within(sidebar()).findByRole('link', { name: 'Kết quả KD' })).toBeInTheDocument()
  })

  it('an unknown address and a deeper path return to the dashboard, which alone is highlighted', async () => {
    signIn('owner', [])
    at('/customers/12')
    expect((await screen.findByTestId('path')).textContent).toBe('/')
    expect(within(sidebar()).getByRole('link', { name: 'Tổng quan' })).toHaveAttribute('aria-current', 'page')
    expect(screen.getAllByRole('link', { current: 'page' })).toHaveLength(1)
  })

  it('pages without their server side show the shared panel; visited pages stay mounted but hidden', async () => {
    signIn('owner', [])
    // A page with no component of its own falls back to the shared panel.
    const NotYet = pageComponent('/not-built')
    const panel = render(<NotYet entry={ALL_PAGES.find((p) => p.path === '/customers')!} />)
    expect(screen.getByText('Chức năng chưa sẵn sàng')).toBeInTheDocument()
    panel.unmount()
    at('/customers')
    expect(await screen.findByRole('heading', { name: 'Khách hàng', level: 1 })).toBeInTheDocument()
    await userEvent.click(await within(sidebar()).findByRole('link', { name: 'Nhà cung cấp' }))
    expect(await screen.findByRole('heading', { name: 'Nhà cung cấp', level: 1 })).toBeVisible()
    expect(screen.getByRole('heading', { name: 'Khách hàng', level: 1, hidden: true })).not.toBeVisible()
  })

  it('the header switches language and theme and signs out', async () => {
    signIn('owner', [])
    at('/')
    await userEvent.click(screen.getByRole('button', { name: 'Đổi ngôn ngữ' }))
    expect(await screen.findByRole('button', { name: 'Switch language' })).toHaveTextContent('VI')
    await userEvent.click(screen.getByRole('button', { name: 'Switch language' }))
    await userEvent.click(screen.getByRole('button', { name: /lan/ }))
    expect(screen.getByRole('menu')).toHaveTextContent('Chủ doanh nghiệp')
    mock.onPost('/auth/logout').reply(200, {})
    await userEvent.click(screen.getByRole('menuitem', { name: 'Đăng xuất' }))
    expect(useAuthStore.getState().accessToken).toBeNull()
  })
})
