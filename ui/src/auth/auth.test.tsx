import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api, plainClient } from '../api/client'
import { AUTH_STORAGE_KEY, useAuthStore } from '../stores/auth'
import { LoginScreen } from './LoginScreen'
import { OwnerSetupScreen, cleanUsername } from './OwnerSetupScreen'
import { BootSplash } from './BootSplash'
import { PasswordDialog } from './PasswordDialog'
import { SessionEndedDialog } from './SessionEndedDialog'
import { AppRoot } from '../layout/AppRoot'
import { gateTuning } from './useAuthGate'
import { firstProbe, spendFirstProbe, startFirstProbe } from './firstProbe'

let mock: MockAdapter
let plain: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  plain = new MockAdapter(plainClient)
  useAuthStore.getState().clear()
})
afterEach(() => {
  mock.restore()
  plain.restore()
  delete (globalThis as { __MERVANE__?: unknown }).__MERVANE__
})

const user = { id: 'u1', username: 'an', role: 'owner', full_name: 'Nguyễn An' }
const inRouter = (ui: React.ReactNode) => render(<MemoryRouter>{ui}</MemoryRouter>)

describe('sign-in screen', () => {
  it.each([
    ['', '', 'Vui lòng nhập tên đăng nhập'],
    ['an', '', 'Vui lòng nhập mật khẩu'],
  ])('user %j password %j is refused with %s and sends nothing', async (u, p, text) => {
    inRouter(<LoginScreen />)
    if (u) await userEvent.type(screen.getByLabelText(/Tên đăng nhập/), u)
    if (p) await userEvent.type(screen.getByLabelText(/Mật khẩu/), p)
    await userEvent.click(screen.getByRole('button', { name: 'Đăng nhập' }))
    expect(screen.getByRole('alert')).toHaveTextContent(text)
    expect(mock.history.post).toHaveLength(0)
  })

  it('signing in at a deep address opens the frame on the dashboard, in a router of its own', async () => {
    window.history.replaceState(null, '', '/reports/pnl')
    mock.onGet('/health').reply(200, {})
    mock.onGet('/auth/status').reply(200, { needs_setup: false })
    mock.onPost('/auth/login').reply(200, { user, access_token: 'a', refresh_token: 'r' })
    mock.onGet().reply(200, {})
    render(<AppRoot />)
    await userEvent.type(await screen.findByLabelText(/Tên đăng nhập/), 'an')
    await userEvent.type(screen.getByLabelText(/Mật khẩu/), 'secret1')
    await userEvent.click(screen.getByRole('button', { name: 'Đăng nhập' }))
    const sidebar = await screen.findByRole('navigation', { name: 'Menu chính' }, { timeout: 5_000 })
    expect(window.location.pathname).toBe('/')
    expect(within(sidebar).getByRole('link', { name: 'Tổng quan' })).toHaveAttribute('aria-current', 'page')
  })

  it('a session another tab signs in while this one waits at a deep address opens the frame at that address', async () => {
    window.history.replaceState(null, '', '/customers')
    mock.onGet('/health').reply(200, {})
    mock.onGet('/auth/status').reply(200, { needs_setup: false })
    mock.onGet().reply(200, {})
    render(<AppRoot />)
    await screen.findByLabelText(/Tên đăng nhập/)
    const state = { user, accessToken: 'a', refreshToken: 'r' }
    localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ state, version: 0 }))
    act(() => void window.dispatchEvent(new StorageEvent('storage', { key: AUTH_STORAGE_KEY })))
    const sidebar = await screen.findByRole('navigation', { name: 'Menu chính' }, { timeout: 5_000 })
    expect(window.location.pathname).toBe('/customers')
    expect(within(sidebar).getByRole('link', { name: 'Khách hàng' })).toHaveAttribute('aria-current', 'page')
    expect(screen.queryByLabelText(/Tên đăng nhập/)).toBeNull()
  })

  it('a successful login stores the session', async () => {
    mock.onPost('/auth/login').reply(200, { user, access_token: 'a', refresh_token: 'r' })
    inRouter(<LoginScreen />)
    await userEvent.type(screen.getByLabelText(/Tên đăng nhập/), 'an')
    await userEvent.type(screen.getByLabelText(/Mật khẩu/), 'secret1')
    await userEvent.click(screen.getByRole('button', { name: 'Đăng nhập' }))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ username: 'an', password: 'secret1' })
    expect(useAuthStore.getState()).toMatchObject({ user, accessToken: 'a', refreshToken: 'r' })
  })

  it.each([
    [{ message: 'Tài khoản bị khoá 15 phút', error: 'x' }, 'Tài khoản bị khoá 15 phút'],
    [{ error: 'Sai mật khẩu' }, 'Sai mật khẩu'],
    ['<html>', 'Tên đăng nhập hoặc mật khẩu không đúng'],
  ])('a refused login shows the server text %j', async (body, text) => {
    mock.onPost('/auth/login').reply(401, body)
    inRouter(<LoginScreen />)
    await userEvent.type(screen.getByLabelText(/Tên đăng nhập/), 'an')
    await userEvent.type(screen.getByLabelText(/Mật khẩu/), 'secret1')
    await userEvent.click(screen.getByRole('button', { name: 'Đăng nhập' }))
    expect(await screen.findByRole('alert')).toHaveTextContent(text)
  })

  it('a login that gets no answer says the server cannot be reached, not that the password is wrong', async () => {
    mock.onPost('/auth/login').networkError()
    inRouter(<LoginScreen />)
    await userEvent.type(screen.getByLabelText(/Tên đăng nhập/), 'an')
    await userEvent.type(screen.getByLabelText(/Mật khẩu/), 'secret1')
    await userEvent.click(screen.getByRole('button', { name: 'Đăng nhập' }))
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Không kết nối được máy chủ — dữ liệu đang nhập vẫn được giữ nguyên trên màn hình.',
    )
    expect(useAuthStore.getState().accessToken).toBeFalsy()
  })
})

describe('first-owner set-up', () => {
  it('user names keep only a–z, digits, "_" and "."', () => {
    expect(cleanUsername('Nguyễn Văn_A.1 !@#')).toBe('nguynvn_a.1')
  })

  it('a 6-character password with a 2-character user name is refused for the user name', async () => {
    inRouter(<OwnerSetupScreen />)
    await userEvent.type(screen.getByLabelText(/Tên đăng nhập/), 'ab')
    await userEvent.type(screen.getByLabelText(/^Mật khẩu/), '123456')
    await userEvent.type(screen.getByLabelText(/Nhập lại mật khẩu/), '123456')
    await userEvent.click(screen.getByRole('button', { name: 'Tạo tài khoản' }))
    expect(screen.getByRole('alert')).toHaveTextContent('Tên đăng nhập phải có ít nhất 3 ký tự')
  })

  it('registers without an empty e-mail and shows the owner note in bold', async () => {
    mock.onPost('/auth/register').reply(200, { user, access_token: 'a', refresh_token: 'r' })
    inRouter(<OwnerSetupScreen />)
    expect(screen.getByText('Chủ doanh nghiệp').tagName).toBe('STRONG')
    await userEvent.type(screen.getByLabelText(/Họ và tên/), 'Nguyễn An')
    await userEvent.type(screen.getByLabelText(/Tên đăng nhập/), 'An Admin')
    await userEvent.type(screen.getByLabelText(/^Mật khẩu/), '123456')
    await userEvent.type(screen.getByLabelText(/Nhập lại mật khẩu/), '123456')
    await userEvent.click(screen.getByRole('button', { name: 'Tạo tài khoản' }))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({
      username: 'anadmin',
      password: '123456',
      full_name: 'Nguyễn An',
    })
    expect(useAuthStore.getState().accessToken).toBe('a')
  })
})

describe('boot splash', () => {
  it.each([
    [[0, 'Đang chuẩn bị…'], 'Đang chuẩn bị…', '5%', '0%'],
    [[100, 'Sẵn sàng'], 'Sẵn sàng', '100%', '100%'],
    [[30, ''], 'Đang khởi động database cục bộ...', '30%', '30%'],
  ])('boot status %j shows its text and bar', async (answer, text, width, figure) => {
    ;(globalThis as { __MERVANE__?: unknown }).__MERVANE__ = { invoke: vi.fn(async () => answer) }
    render(<BootSplash phase="waiting-server" error={null} retry={() => {}} />)
    await waitFor(() => {
      expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', String(answer[0]))
      expect(screen.getByText(text)).toBeInTheDocument()
    })
    expect(screen.getByText(figure)).toBeInTheDocument()
    expect((screen.getByRole('progressbar').firstChild as HTMLElement).style.width).toBe(width)
  })

  it('in a browser the error screen offers no database reset', () => {
    render(
      <BootSplash
        phase="error"
        error="Quá thời gian khởi động. Khởi động lại app hoặc kiểm tra log."
        retry={() => {}}
      />,
    )
    expect(screen.getByRole('button', { name: 'Thử lại' })).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Reset DB' })).toBeNull()
  })

  it('in the window a failed reset shows the command failure text; answering no invokes nothing', async () => {
    const invoke = vi.fn(async (name: string) => {
      if (name === 'reset_local_db') throw 'Không xoá được thư mục pgdata'
      return [0, '']
    })
    ;(globalThis as { __MERVANE__?: unknown }).__MERVANE__ = { invoke }
    render(<BootSplash phase="error" error="lỗi" retry={() => {}} />)
    await userEvent.click(screen.getByRole('button', { name: 'Reset DB' }))
    await userEvent.click(screen.getByRole('button', { name: 'Huỷ' }))
    expect(invoke).not.toHaveBeenCalledWith('reset_local_db', expect.anything())
    await userEvent.click(screen.getByRole('button', { name: 'Reset DB' }))
    expect(screen.getByRole('alertdialog')).toHaveTextContent('Xoá toàn bộ dữ liệu cục bộ? Sẽ tạo lại database mới.')
    await userEvent.click(screen.getByRole('button', { name: 'Đồng ý' }))
    expect(await screen.findByText('Không xoá được database: Không xoá được thư mục pgdata')).toBeInTheDocument()
  })
})

describe("the server's first answers, asked before the interface is loaded", () => {
  type Reply = number | 'down' | [number, unknown]
  let asked: string[]
  function serverAnswers(health: Reply, status: Reply) {
    asked = []
    vi.stubGlobal('fetch', async (url: string) => {
      asked.push(url)
      const r = url.endsWith('/health') ? health : status
      if (r === 'down') throw new TypeError('Failed to fetch')
      const [code, body] = typeof r === 'number' ? [r, {}] : r
      return new Response(JSON.stringify(body), { status: code, headers: { 'Content-Type': 'application/json' } })
    })
  }
  afterEach(() => {
    spendFirstProbe()
    vi.unstubAllGlobals()
    gateTuning.inWindow = false
  })

  it.each<[string, Reply, Reply, object, string[]]>([
    [
      'up, owner exists',
      200,
      [200, { needs_setup: false }],
      { healthy: true, needsSetup: false },
      ['/api/health', '/api/auth/status'],
    ],
    [
      'up, no owner yet',
      200,
      [200, { needs_setup: true }],
      { healthy: true, needsSetup: true },
      ['/api/health', '/api/auth/status'],
    ],
    ['up, status refused', 200, 500, { healthy: true, needsSetup: null }, ['/api/health', '/api/auth/status']],
    ['up, status unreachable', 200, 'down', { healthy: true, needsSetup: null }, ['/api/health', '/api/auth/status']],
    ['starting (503)', 503, 200, { healthy: false, needsSetup: null }, ['/api/health']],
    ['not listening', 'down', 200, { healthy: false, needsSetup: null }, ['/api/health']],
  ])('server %s gives %j', async (_what, health, status, answers, paths) => {
    serverAnswers(health, status)
    startFirstProbe()
    expect(await firstProbe()).toEqual(answers)
    expect(asked).toEqual(paths)
  })

  it('in a browser the sign-in form is the first screen drawn, and the gate asks nothing more', async () => {
    serverAnswers(200, [200, { needs_setup: true }])
    startFirstProbe()
    await firstProbe()
    inRouter(<AppRoot />)
    expect(screen.getByRole('heading', { name: 'Đăng nhập' })).toBeInTheDocument()
    await waitFor(() => expect(firstProbe()).toBeNull())
    expect(mock.history.get).toHaveLength(0)
  })

  it('in the window with no owner the set-up screen is the first screen drawn', async () => {
    gateTuning.inWindow = true
    serverAnswers(200, [200, { needs_setup: true }])
    startFirstProbe()
    await firstProbe()
    inRouter(<AppRoot />)
    expect(screen.getByRole('heading', { name: 'Tạo tài khoản chủ doanh nghiệp' })).toBeInTheDocument()
  })

  it('a server not up yet leaves the gate to its own probes', async () => {
    serverAnswers('down', 200)
    mock.onGet('/health').reply(200, {})
    mock.onGet('/auth/status').reply(200, { needs_setup: false })
    startFirstProbe()
    await firstProbe()
    inRouter(<AppRoot />)
    expect(await screen.findByRole('heading', { name: 'Đăng nhập' })).toBeInTheDocument()
    expect(mock.history.get.map((r) => r.url)).toEqual(['/health', '/auth/status'])
  })

  it('a page that starts signed in asks the server again after signing out', async () => {
    serverAnswers(200, [200, { needs_setup: false }])
    startFirstProbe()
    await firstProbe()
    useAuthStore.getState().setSession(user, 'a', 'r')
    mock.onGet().reply(200, {})
    inRouter(<AppRoot />)
    await waitFor(() => expect(firstProbe()).toBeNull())
    mock.resetHistory()
    act(() => useAuthStore.getState().clear())
    expect(await screen.findByRole('heading', { name: 'Đăng nhập' })).toBeInTheDocument()
    expect(mock.history.get.map((r) => r.url)).toEqual(['/health', '/auth/status'])
  })
})

describe('gate and forced password change', () => {
  it('in a browser on an empty database the sign-in form is shown, not the set-up screen', async () => {
    gateTuning.inWindow = false
    mock.onGet('/health').reply(200, { status: 'ok' })
    mock.onGet('/auth/status').reply(200, { needs_setup: true })
    inRouter(<AppRoot />)
    expect(await screen.findByRole('heading', { name: 'Đăng nhập' })).toBeInTheDocument()
  })

  it('in the window on an empty database the set-up screen is shown', async () => {
    gateTuning.inWindow = true
    mock.onGet('/health').reply(200, {})
    mock.onGet('/auth/status').reply(200, { needs_setup: true })
    inRouter(<AppRoot />)
    expect(await screen.findByRole('heading', { name: 'Tạo tài khoản chủ doanh nghiệp' })).toBeInTheDocument()
    gateTuning.inWindow = false
  })

  it('the forced dialog cannot be closed with Escape; signing out from it clears the session', async () => {
    useAuthStore.getState().setSession({ ...user, must_change_password: true }, 'a', 'r')
    plain.onPost('/auth/logout').reply(200, { message: 'Đã đăng xuất' })
    render(<PasswordDialog open forced />)
    await userEvent.keyboard('{Escape}')
    expect(screen.getByRole('dialog', { name: 'Đổi mật khẩu tạm' })).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: 'Đăng xuất' }))
    expect(useAuthStore.getState().accessToken).toBeNull()
  })

  it.each([
    ['', 'abcdef', 'abcdef', 'Vui lòng nhập mật khẩu hiện tại'],
    ['old', 'abc', 'abc', 'Mật khẩu mới phải có ít nhất 6 ký tự'],
    ['old', 'abcdef', 'abcdeg', 'Mật khẩu mới nhập lại không khớp'],
    ['abcdef', 'abcdef', 'abcdef', 'Mật khẩu mới phải khác mật khẩu hiện tại'],
  ])('change password %j → %j / %j is refused with %s', async (o, n, a, text) => {
    useAuthStore.getState().setSession(user, 'a', 'r')
    render(<PasswordDialog open onClose={() => {}} />)
    if (o) await userEvent.type(screen.getByLabelText('Mật khẩu hiện tại'), o)
    await userEvent.type(screen.getByLabelText('Mật khẩu mới'), n)
    await userEvent.type(screen.getByLabelText('Nhập lại mật khẩu mới'), a)
    await userEvent.click(screen.getByRole('button', { name: 'Đổi mật khẩu' }))
    expect(screen.getByRole('alert')).toHaveTextContent(text)
    expect(mock.history.post).toHaveLength(0)
  })

  it('a successful change clears the flags and takes the new tokens', async () => {
    useAuthStore.getState().setSession({ ...user, must_change_password: true }, 'a', 'r')
    mock.onPost('/auth/change-password').reply(200, { access_token: 'a2', refresh_token: 'r2' })
    render(<PasswordDialog open forced />)
    await userEvent.type(screen.getByLabelText('Mật khẩu tạm'), 'temp12')
    await userEvent.type(screen.getByLabelText('Mật khẩu mới'), 'newpass1')
    await userEvent.type(screen.getByLabelText('Nhập lại mật khẩu mới'), 'newpass1')
    await act(() => userEvent.click(screen.getByRole('button', { name: 'Đổi mật khẩu và tiếp tục' })))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ old_password: 'temp12', new_password: 'newpass1' })
    expect(useAuthStore.getState()).toMatchObject({
      accessToken: 'a2',
      refreshToken: 'r2',
      user: { must_change_password: false, password_unset: false },
    })
  })
})

describe('the sign-in screen on a database without an owner', () => {
  const hint =
    'Cửa hàng chưa có tài khoản chủ doanh nghiệp. Tài khoản chủ được tạo trong cửa sổ chương trình Mervane trên máy tính của cửa hàng; sau đó đăng nhập tại đây.'
  afterEach(() => {
    gateTuning.inWindow = false
  })

  it.each<[string, number, unknown, boolean]>([
    ['no owner yet', 200, { needs_setup: true }, true],
    ['an owner exists', 200, { needs_setup: false }, false],
    ['the status cannot be read', 500, {}, false],
  ])('in a browser, %s: hint shown %s', async (_what, code, body, shown) => {
    mock.onGet('/health').reply(200, {})
    mock.onGet('/auth/status').reply(code, body)
    inRouter(<AppRoot />)
    expect(await screen.findByRole('heading', { name: 'Đăng nhập' })).toBeInTheDocument()
    if (shown) expect(screen.getByRole('note')).toHaveTextContent(hint)
    else expect(screen.queryByText(hint)).toBeNull()
  })

  it('the first answers of the page already carry the hint', async () => {
    vi.stubGlobal(
      'fetch',
      async (url: string) =>
        new Response(JSON.stringify(url.endsWith('/health') ? {} : { needs_setup: true }), { status: 200 }),
    )
    startFirstProbe()
    await firstProbe()
    inRouter(<AppRoot />)
    expect(screen.getByRole('heading', { name: 'Đăng nhập' })).toBeInTheDocument()
    expect(screen.getByRole('note')).toHaveTextContent(hint)
    spendFirstProbe()
    vi.unstubAllGlobals()
  })

  it('in English the hint is English', async () => {
    const { default: i18n } = await import('../i18n')
    await i18n.changeLanguage('en')
    try {
      mock.onGet('/health').reply(200, {})
      mock.onGet('/auth/status').reply(200, { needs_setup: true })
      inRouter(<AppRoot />)
      expect(await screen.findByRole('note')).toHaveTextContent(
        "This shop has no owner account yet. The owner account is created in the Mervane program's window on the shop PC; then sign in here.",
      )
    } finally {
      await i18n.changeLanguage('vi')
    }
  })
})

describe('the window whose server does not answer', () => {
  const saved = { ...gateTuning }
  afterEach(() => {
    Object.assign(gateTuning, saved)
  })

  function windowReporting(percent: number, port?: number) {
    ;(globalThis as { __MERVANE__?: unknown }).__MERVANE__ = {
      httpPort: port,
      invoke: async (cmd: string) => {
        if (cmd === 'get_boot_progress') return [percent, percent === 100 ? 'Sẵn sàng' : 'Khởi động Postgres…']
        throw new Error(`no ${cmd}`)
      },
    }
  }

  it('reported ready but silent: the splash shows the error with the address, and retry', async () => {
    Object.assign(gateTuning, { inWindow: true, healthPauseMs: 5, unreachableAfterMs: 30 })
    windowReporting(100, 45123)
    mock.onGet('/health').networkError()
    inRouter(<AppRoot />)
    const alert = (await screen.findByText(/không kết nối được tới/)).closest('[role="alert"]') as HTMLElement
    expect(alert).toHaveTextContent(
      'Máy chủ cục bộ đã khởi động nhưng không kết nối được tới 127.0.0.1:45123. Bấm Thử lại hoặc khởi động lại app.',
    )
    expect(screen.queryByText('Sẵn sàng')).toBeNull()
    mock.onGet('/health').reply(200, {})
    mock.onGet('/auth/status').reply(200, { needs_setup: false })
    await userEvent.click(within(alert).getByRole('button', { name: 'Thử lại' }))
    expect(await screen.findByRole('heading', { name: 'Đăng nhập' })).toBeInTheDocument()
  })

  it('still starting: the splash keeps waiting', async () => {
    Object.assign(gateTuning, { inWindow: true, healthPauseMs: 5, unreachableAfterMs: 30 })
    windowReporting(60)
    mock.onGet('/health').networkError()
    inRouter(<AppRoot />)
    await new Promise((r) => setTimeout(r, 200))
    expect(screen.queryByText(/không kết nối được tới/)).toBeNull()
    expect(screen.getByRole('status')).toHaveTextContent('Khởi động Postgres…')
  })
})

describe('signing in again over the pages of an ended session', () => {
  // The frame of the ended session and the prompt over it, as the root draws them.
  function Over() {
    const ended = useAuthStore((s) => (s.accessToken ? null : s.ended))
    return (
      <>
        <button type="button">{user.full_name}</button>
        <input aria-label="Ghi chú" defaultValue="giữ lại" />
        {ended && <SessionEndedDialog ended={ended} />}
      </>
    )
  }

  it('keeps the pages out of reach until the sign-in is stored, then gives them back', async () => {
    useAuthStore.getState().setSession(user, 'old-access', 'old-refresh')
    useAuthStore.getState().endSession('expired')
    const { container } = render(<Over />)
    const prompt = await screen.findByRole('dialog', { name: 'Cần đăng nhập lại' })
    // Neither the user's name nor the form under the prompt passes for signed in.
    expect(screen.queryByRole('button', { name: user.full_name })).toBeNull()
    expect(container).toHaveAttribute('inert')
    let answer: (v: [number, unknown]) => void = () => undefined
    mock.onPost('/auth/login').reply(() => new Promise((r) => (answer = r)))
    await userEvent.type(within(prompt).getByLabelText(/Mật khẩu/), 'matkhau1{Enter}')
    // Sent, not answered yet: still out of reach.
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(screen.queryByRole('button', { name: user.full_name })).toBeNull()
    answer([200, { user, access_token: 'new-access', refresh_token: 'new-refresh' }])
    await screen.findByRole('button', { name: user.full_name })
    expect(screen.queryByRole('dialog')).toBeNull()
    expect(container).not.toHaveAttribute('inert')
    expect(container).not.toHaveAttribute('aria-hidden')
    expect(screen.getByRole('textbox', { name: 'Ghi chú' })).toHaveValue('giữ lại')
    expect(JSON.parse(localStorage.getItem('mervane-auth') ?? '{}').state).toMatchObject({
      accessToken: 'new-access',
      refreshToken: 'new-refresh',
    })
  })

  it('an account the server refused is told so in its words and offered another account, not the same again', async () => {
    window.history.replaceState(null, '', '/sales')
    useAuthStore.getState().setSession(user, 'old-access', 'old-refresh')
    useAuthStore.getState().endSession('refused', 'Tài khoản đã bị vô hiệu hoá')
    render(<Over />)
    const prompt = await screen.findByRole('dialog', { name: 'Tài khoản không dùng được nữa' })
    expect(within(prompt).getByRole('alert')).toHaveTextContent('Tài khoản đã bị vô hiệu hoá')
    expect(prompt).toHaveTextContent('Đăng nhập bằng tài khoản khác để tiếp tục.')
    expect(within(prompt).queryByText(/hết hạn/)).toBeNull()
    expect(within(prompt).queryByRole('button', { name: 'Đăng nhập lại' })).toBeNull()
    const name = within(prompt).getByLabelText(/Tên đăng nhập/)
    expect(name).toHaveValue('')
    expect(name).toHaveFocus()

    const other = { id: 'u2', username: 'binh', role: 'sales', full_name: 'Trần Bình' }
    mock.onPost('/auth/login').reply(200, { user: other, access_token: 'b-access', refresh_token: 'b-refresh' })
    await userEvent.type(name, 'binh')
    await userEvent.type(within(prompt).getByLabelText(/Mật khẩu/), 'matkhau2')
    await userEvent.click(within(prompt).getByRole('button', { name: 'Đăng nhập' }))
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ username: 'binh', password: 'matkhau2' })
    expect(useAuthStore.getState()).toMatchObject({ user: other, accessToken: 'b-access', ended: null })
    expect(window.location.pathname).toBe('/')
  })
})
