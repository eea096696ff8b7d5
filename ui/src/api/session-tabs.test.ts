import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import MockAdapter from 'axios-mock-adapter'
import { api, clientTuning, plainClient, signOut } from './client'
import { AUTH_STORAGE_KEY, useAuthStore } from '../stores/auth'
import { useNoticeStore } from '../stores/notice'
import { showApiError } from './errors'

const user = { id: 'u1', username: 'an', role: 'sales', full_name: 'An' }
const other = { id: 'u2', username: 'binh', role: 'sales', full_name: 'Bình' }
let apiMock: MockAdapter
let plainMock: MockAdapter
/** The other tabs, as they hear and tell why a session ended. */
const otherTabs = new BroadcastChannel('mervane-session-end')
afterAll(() => otherTabs.close())

/** What another tab of the browser writes when it renews, ends or signs in (as `as`) the shared session. */
function writtenByAnotherTab(accessToken: string | null, refreshToken: string | null, as = user) {
  const state = accessToken
    ? { user: as, accessToken, refreshToken }
    : { user: null, accessToken: null, refreshToken: null }
  localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ state, version: 0 }))
}
/** The same write, seen by this tab as the browser reports it. */
function announced(accessToken: string | null, refreshToken: string | null, as = user) {
  writtenByAnotherTab(accessToken, refreshToken, as)
  window.dispatchEvent(new StorageEvent('storage', { key: AUTH_STORAGE_KEY }))
}
const bearer = (cfg: { headers?: unknown }) => (cfg.headers as { Authorization?: string })?.Authorization

beforeEach(() => {
  apiMock = new MockAdapter(api)
  plainMock = new MockAdapter(plainClient)
  clientTuning.busySecondMs = 1
  useAuthStore.getState().setSession(user, 'a1', 'r1')
  useNoticeStore.setState({ notice: null })
})
afterEach(() => {
  apiMock.restore()
  plainMock.restore()
  clientTuning.busySecondMs = 1000
})

describe('one session shared by the tabs of a browser', () => {
  it('a 401 after another tab renewed the session resends with the stored token and spends no refresh token', async () => {
    writtenByAnotherTab('a2', 'r2') // no event yet: the 401 arrives first
    apiMock.onGet('/sales').reply((cfg) => (bearer(cfg) === 'Bearer a2' ? [200, { data: [] }] : [401, {}]))
    let refreshes = 0
    plainMock.onPost('/auth/refresh').reply(() => [200, { access_token: String(++refreshes) }])
    expect((await api.get('/sales')).status).toBe(200)
    expect(refreshes).toBe(0)
    expect(useAuthStore.getState()).toMatchObject({ accessToken: 'a2', refreshToken: 'r2', ended: null })
  })

  it("a refresh refused because another tab spent the token a moment earlier takes that tab's tokens", async () => {
    apiMock.onGet('/sales').reply((cfg) => (bearer(cfg) === 'Bearer a3' ? [200, { data: [] }] : [401, {}]))
    plainMock.onPost('/auth/refresh').reply(() => {
      writtenByAnotherTab('a3', 'r3')
      return [401, { error: 'Phiên đăng nhập đã bị thu hồi hoặc hết hạn, vui lòng đăng nhập lại' }]
    })
    expect((await api.get('/sales')).status).toBe(200)
    expect(useAuthStore.getState()).toMatchObject({ accessToken: 'a3', refreshToken: 'r3', ended: null })
  })

  it('every tab follows a renewal announced by another, and a sign-out there ends the session here keeping the pages', () => {
    announced('a4', 'r4')
    expect(useAuthStore.getState()).toMatchObject({ user, accessToken: 'a4', refreshToken: 'r4', ended: null })
    announced(null, null)
    expect(useAuthStore.getState()).toMatchObject({ accessToken: null, refreshToken: null })
    expect(useAuthStore.getState().ended).toEqual({ user, reason: 'elsewhere' })
    // Signing in again in the other tab brings this one back.
    announced('a5', 'r5')
    expect(useAuthStore.getState()).toMatchObject({ user, accessToken: 'a5', ended: null })
  })

  it('a refused refresh ends the session as expired, and its 401 opens no notice', async () => {
    apiMock.onPost('/sales').reply(401, { error: 'Token không hợp lệ' })
    plainMock.onPost('/auth/refresh').reply(401, {})
    let err: unknown
    await api.post('/sales', {}).catch((e) => (err = e))
    expect(useAuthStore.getState().ended).toEqual({ user, reason: 'expired' })
    showApiError(err, 'Lỗi lưu đơn hàng')
    expect(useNoticeStore.getState().notice).toBeNull()
  })

  it.each([
    [
      'a switched-off account',
      { code: 'account_disabled', error: 'Tài khoản đã bị vô hiệu hoá', message: 'Tài khoản đã bị vô hiệu hoá' },
      { user, reason: 'refused', message: 'Tài khoản đã bị vô hiệu hoá' },
    ],
    [
      'a removed account',
      { code: 'account_missing', error: 'Không tìm thấy tài khoản' },
      { user, reason: 'refused', message: 'Không tìm thấy tài khoản' },
    ],
    [
      'a session ended by a new password or a sign-out elsewhere',
      { error: 'Phiên đăng nhập đã bị thu hồi hoặc hết hạn, vui lòng đăng nhập lại' },
      { user, reason: 'expired' },
    ],
  ])('a renewal refused for %s ends the session with the reason the server gave', async (_n, refusal, ended) => {
    apiMock.onGet('/sales').reply(401, { error: 'Tài khoản đã bị vô hiệu hoá' })
    plainMock.onPost('/auth/refresh').reply(401, refusal)
    await expect(api.get('/sales')).rejects.toMatchObject({ response: { status: 401 } })
    expect(useAuthStore.getState().ended).toStrictEqual(ended)
    expect(useAuthStore.getState()).toMatchObject({ accessToken: null, refreshToken: null })
  })

  it('a renewal turned away as busy is asked again and the session goes on', async () => {
    apiMock.onGet('/sales').reply((cfg) => (bearer(cfg) === 'Bearer a2' ? [200, { data: [] }] : [401, {}]))
    plainMock
      .onPost('/auth/refresh')
      .replyOnce(503, { error: 'Máy chủ đang bận' }, { 'retry-after': '2' })
      .onPost('/auth/refresh')
      .replyOnce(200, { access_token: 'a2', refresh_token: 'r2' })
    expect((await api.get('/sales')).status).toBe(200)
    expect(useAuthStore.getState()).toMatchObject({ accessToken: 'a2', refreshToken: 'r2', ended: null })
  })

  it.each([
    ['no answer', (m: MockAdapter) => m.onPost('/auth/refresh').networkError()],
    ['a server failure', (m: MockAdapter) => m.onPost('/auth/refresh').reply(500, { error: 'x' })],
    ['busy beyond the resends', (m: MockAdapter) => m.onPost('/auth/refresh').reply(503, {}, { 'retry-after': '1' })],
  ])('a renewal that gets %s fails only the request: the session is kept in every tab', async (_n, refresh) => {
    apiMock.onGet('/sales').reply(401, {})
    refresh(plainMock)
    await expect(api.get('/sales')).rejects.toBeTruthy()
    expect(useAuthStore.getState()).toMatchObject({ accessToken: 'a1', refreshToken: 'r1', ended: null })
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY) ?? '{}').state).toMatchObject({ refreshToken: 'r1' })
  })

  it('signing out while a renewal is under way stays signed out, and the late pair is ended on the server', async () => {
    apiMock.onGet('/sales').reply(401, {})
    let answer: (v: [number, unknown]) => void = () => {}
    plainMock.onPost('/auth/refresh').reply(() => new Promise((r) => (answer = r)))
    const logouts: unknown[] = []
    plainMock.onPost('/auth/logout').reply((cfg) => {
      logouts.push([bearer(cfg), JSON.parse(cfg.data)])
      return [200, {}]
    })
    const request = api.get('/sales').catch(() => 'failed')
    await vi.waitFor(() => expect(plainMock.history.post.some((c) => c.url === '/auth/refresh')).toBe(true))
    await signOut()
    answer([200, { access_token: 'a9', refresh_token: 'r9' }])
    expect(await request).toBe('failed')
    expect(useAuthStore.getState()).toMatchObject({ user: null, accessToken: null, refreshToken: null, ended: null })
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY) ?? '{}').state).toMatchObject({ accessToken: null })
    await vi.waitFor(() => expect(logouts).toContainEqual(['Bearer a9', { refresh_token: 'r9' }]))
  })

  it("a request refused again after another tab signed in meanwhile takes that tab's session and ends nothing", async () => {
    apiMock.onGet('/sales').reply((cfg) => {
      if (bearer(cfg) === 'Bearer b1') return [200, { data: [] }]
      if (bearer(cfg) === 'Bearer a2') writtenByAnotherTab('b1', 'rb1') // another tab signs in, no event yet
      return [401, {}]
    })
    plainMock.onPost('/auth/refresh').reply(200, { access_token: 'a2', refresh_token: 'r2' })
    expect((await api.get('/sales')).status).toBe(200)
    expect(useAuthStore.getState()).toMatchObject({ accessToken: 'b1', refreshToken: 'rb1', ended: null })
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY) ?? '{}').state).toMatchObject({ refreshToken: 'rb1' })
  })

  it('a wrong password typed here leaves the session another tab holds', async () => {
    useAuthStore.getState().endSession('expired')
    writtenByAnotherTab('b1', 'rb1')
    apiMock.onPost('/auth/login').reply(401, { error: 'Sai tên đăng nhập hoặc mật khẩu' })
    await expect(api.post('/auth/login', {})).rejects.toBeTruthy()
    expect(JSON.parse(localStorage.getItem(AUTH_STORAGE_KEY) ?? '{}').state).toMatchObject({ refreshToken: 'rb1' })
  })

  /** What this tab shows at /sales?open=s1 when the other tab's session comes. */
  const shown = {
    // The first user's pages, signed in.
    live: () => {},
    // The first user's pages, under the prompt of a session ended there.
    ended: () => announced(null, null),
    // The sign-in gate, the first user having signed out here.
    'signed out': () => useAuthStore.getState().clear(),
    // The sign-in gate, the tab opened on the link while signed out.
    nobody: () => useAuthStore.setState({ user: null, accessToken: null, refreshToken: null, ended: null }),
  }
  it.each([
    ['the same user (a renewal there), live here', user, 'live', '/sales?open=s1'],
    ['the same user, ended here', user, 'ended', '/sales?open=s1'],
    ['another user, live here', other, 'live', '/'],
    ['another user, ended here', other, 'ended', '/'],
    ['the same user, signed out here', user, 'signed out', '/'],
    ['another user, signed out here', other, 'signed out', '/'],
    ['a user, in a tab opened on a link while signed out', user, 'nobody', '/sales?open=s1'],
    ['another user, in a tab opened on a link while signed out', other, 'nobody', '/sales?open=s1'],
  ] as const)(
    "a session another tab signed in for %s opens this tab's pages accordingly",
    (_n, as, before, address) => {
      window.history.replaceState(null, '', '/sales?open=s1')
      shown[before]()
      announced('b1', 'rb1', as)
      expect(useAuthStore.getState()).toMatchObject({ user: as, accessToken: 'b1', refreshToken: 'rb1', ended: null })
      // Another user never opens at the previous user's page (nor its open document);
      // a tab that showed nobody's opens where the link led.
      expect(window.location.pathname + window.location.search).toBe(address)
    },
  )

  it('a session that ends here tells the other tabs why', async () => {
    const heard: unknown[] = []
    otherTabs.onmessage = (e) => heard.push(e.data)
    // What the tests before told is heard first.
    await new Promise((r) => setTimeout(r, 20))
    heard.length = 0
    apiMock.onGet('/sales').reply(401, {})
    plainMock.onPost('/auth/refresh').reply(401, { code: 'account_disabled', error: 'Tài khoản đã bị vô hiệu hoá' })
    await api.get('/sales').catch(() => undefined)
    await vi.waitFor(() =>
      expect(heard).toEqual([{ userId: 'u1', reason: 'refused', message: 'Tài khoản đã bị vô hiệu hoá' }]),
    )
  })

  it.each([
    ['told first', 'before'],
    ['told after the stored session went', 'after'],
  ])('a session another tab saw refused, %s, is refused here too, not taken for a sign-out', async (_n, when) => {
    const told = { userId: 'u1', reason: 'refused', message: 'Tài khoản đã bị vô hiệu hoá' }
    if (when === 'before') otherTabs.postMessage(told)
    await new Promise((r) => setTimeout(r, 20))
    announced(null, null)
    if (when === 'after') otherTabs.postMessage(told)
    await vi.waitFor(() =>
      expect(useAuthStore.getState().ended).toStrictEqual({
        user,
        reason: 'refused',
        message: 'Tài khoản đã bị vô hiệu hoá',
      }),
    )
  })

  it.each([
    ['a sign-out there, with nothing told', null],
    ['an ending told for another user', { userId: 'u9', reason: 'expired' }],
  ])('%s stays a sign-out elsewhere', async (_n, told) => {
    if (told) otherTabs.postMessage(told)
    await new Promise((r) => setTimeout(r, 20))
    announced(null, null)
    await new Promise((r) => setTimeout(r, 20))
    expect(useAuthStore.getState().ended).toStrictEqual({ user, reason: 'elsewhere' })
  })

  it('signing out here clears the session with nothing kept', () => {
    useAuthStore.getState().clear()
    expect(useAuthStore.getState()).toMatchObject({ user: null, accessToken: null, ended: null })
  })
})

describe('busy answers', () => {
  const busy = (status: number, retryAfter?: string) =>
    [status, { error: 'Máy chủ đang bận' }, retryAfter === undefined ? {} : { 'retry-after': retryAfter }] as const

  it.each([
    ['a read turned away with 429', 'get', 429],
    ['a read turned away with 503', 'get', 503],
    ['a save turned away with 503 before any work', 'post', 503],
    ['a save turned away with 429', 'post', 429],
  ] as const)('%s is sent again after retry-after', async (_n, method, status) => {
    const handler = method === 'get' ? apiMock.onGet('/sales') : apiMock.onPost('/sales')
    handler.replyOnce(...busy(status, '2'))
    ;(method === 'get' ? apiMock.onGet('/sales') : apiMock.onPost('/sales')).reply(200, { data: { id: 'x' } })
    const res = method === 'get' ? await api.get('/sales') : await api.post('/sales', {})
    expect(res.data).toEqual({ data: { id: 'x' } })
    expect(apiMock.history[method].length).toBe(2)
  })

  it.each([
    [
      'a save refused with 503 and no retry-after (work may have started)',
      () => api.post('/sales', {}),
      503,
      undefined,
      1,
    ],
    ['a health probe', () => api.get('/health'), 503, '2', 1],
    ['a read still busy after five resends', () => api.get('/sales'), 429, '1', 6],
  ] as const)('%s is not sent again past its limit', async (_n, call, status, after, sent) => {
    apiMock.onAny().reply(...busy(status, after))
    await expect(call()).rejects.toMatchObject({ response: { status } })
    expect(apiMock.history.get.length + apiMock.history.post.length).toBe(sent)
  })
})
