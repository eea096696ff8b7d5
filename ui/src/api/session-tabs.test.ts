import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import MockAdapter from 'axios-mock-adapter'
import { api, clientTuning, plainClient } from './client'
import { AUTH_STORAGE_KEY, useAuthStore } from '../stores/auth'
import { useNoticeStore } from './notice'
import { showApiError } from './errors'

const user = { id: 'u1', username: 'an', role: 'sales', full_name: 'An' }
let apiMock: MockAdapter
let plainMock: MockAdapter

/** What another tab of the browser writes when it renews or ends the shared session. */
function writtenByAnotherTab(accessToken: string | null, refreshToken: string | null) {
  const state = accessToken
    ? { user, accessToken, refreshToken }
    : { user: null, accessToken: null, refreshToken: null }
  localStorage.setItem(AUTH_STORAGE_KEY, JSON.stringify({ state, version: 0 }))
}
/** The same write, seen by this tab as the browser reports it. */
function announced(accessToken: string | null, refreshToken: string | null) {
  writtenByAnotherTab(accessToken, refreshToken)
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
