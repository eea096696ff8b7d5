import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import MockAdapter from 'axios-mock-adapter'
import { api, apiFetch, clientTuning, plainClient, signOut } from './client'
import { useAuthStore } from '../stores/auth'
import { useNoticeStore } from '../stores/notice'
import { showApiError } from './errors'

const user = { id: 'u1', username: 'an', role: 'sales', full_name: 'An' }
let apiMock: MockAdapter
let plainMock: MockAdapter

beforeEach(() => {
  apiMock = new MockAdapter(api)
  plainMock = new MockAdapter(plainClient)
  clientTuning.readRetryDelayMs = 0
  useAuthStore.getState().setSession(user, 'old-access', 'old-refresh')
  useNoticeStore.setState({ notice: null })
})
afterEach(() => {
  apiMock.restore()
  plainMock.restore()
  clientTuning.readRetryDelayMs = 5000
})

const auth = (cfg: { headers?: Record<string, unknown> }) => (cfg.headers as { Authorization?: string })?.Authorization

describe('bearer token and the single shared refresh', () => {
  it('sends the stored access token', async () => {
    let seen: string | undefined
    apiMock.onGet('/customers').reply((cfg) => {
      seen = auth(cfg)
      return [200, { data: [] }]
    })
    await api.get('/customers')
    expect(seen).toBe('Bearer old-access')
  })

  it('two requests that get 401 together cause one refresh and both are resent with the new token', async () => {
    let refreshes = 0
    plainMock.onPost('/auth/refresh').reply((cfg) => {
      refreshes++
      expect(JSON.parse(cfg.data)).toEqual({ refresh_token: 'old-refresh' })
      expect(auth(cfg)).toBeUndefined()
      return [200, { access_token: 'new-access', refresh_token: 'new-refresh' }]
    })
    apiMock
      .onGet(/\/(a|b)$/)
      .reply((cfg) => (auth(cfg) === 'Bearer new-access' ? [200, { data: cfg.url }] : [401, { error: 'x' }]))
    const [a, b] = await Promise.all([api.get('/a'), api.get('/b')])
    expect([a.data.data, b.data.data]).toEqual(['/a', '/b'])
    expect(refreshes).toBe(1)
    expect(useAuthStore.getState()).toMatchObject({ user, accessToken: 'new-access', refreshToken: 'new-refresh' })
  })

  it('a refresh answer without refresh_token keeps the old refresh token', async () => {
    plainMock.onPost('/auth/refresh').reply(200, { access_token: 'new-access' })
    apiMock.onGet('/x').replyOnce(401).onGet('/x').reply(200, {})
    await api.get('/x')
    expect(useAuthStore.getState().refreshToken).toBe('old-refresh')
  })

  it('a request refused again after its resend clears the session without a second refresh', async () => {
    let refreshes = 0
    plainMock.onPost('/auth/refresh').reply(() => {
      refreshes++
      return [200, { access_token: 'new-access' }]
    })
    apiMock.onGet('/x').reply(401, { error: 'no' })
    await expect(api.get('/x')).rejects.toMatchObject({ response: { status: 401 } })
    expect(refreshes).toBe(1)
    expect(useAuthStore.getState().accessToken).toBeNull()
  })

  it.each([
    ['a refused refresh', [401, { error: 'Phiên đăng nhập đã bị thu hồi hoặc hết hạn, vui lòng đăng nhập lại' }]],
    ['a refresh answer without a token', [200, {}]],
  ])('%s signs the user out', async (_n, answer) => {
    plainMock.onPost('/auth/refresh').reply(answer[0] as number, answer[1])
    apiMock.onGet('/x').reply(401)
    await expect(api.get('/x')).rejects.toBeTruthy()
    expect(useAuthStore.getState()).toMatchObject({ user: null, accessToken: null, refreshToken: null })
  })

  it('a 401 on the login path never starts a refresh', async () => {
    let refreshes = 0
    plainMock.onPost('/auth/refresh').reply(() => [200, { access_token: String(++refreshes) }])
    apiMock.onPost('/auth/login').reply(401, { error: 'Sai' })
    await expect(api.post('/auth/login', {})).rejects.toBeTruthy()
    expect(refreshes).toBe(0)
  })
})

describe('resends of reads without an answer', () => {
  it('a read without answer is resent 20 times, then fails', async () => {
    apiMock.onGet('/slow').networkError()
    await expect(api.get('/slow')).rejects.toBeTruthy()
    expect(apiMock.history.get.length).toBe(21)
  })

  it('a read that gets an answer on a resend succeeds', async () => {
    apiMock.onGet('/back').networkErrorOnce().onGet('/back').reply(200, { data: 1 })
    expect((await api.get('/back')).data).toEqual({ data: 1 })
  })

  it.each([
    ['a /health probe', () => api.get('/health')],
    ['a POST', () => api.post('/health-not', {})],
  ])('%s without answer fails at once', async (_n, call) => {
    apiMock.onAny().networkError()
    await expect(call()).rejects.toBeTruthy()
    expect(apiMock.history.get.length + apiMock.history.post.length).toBe(1)
  })
})

describe('refusals the client handles for every page', () => {
  it('a 403 must_change_password flags the stored user once', async () => {
    apiMock
      .onGet('/x')
      .reply(403, { error: 'Bạn cần đổi mật khẩu tạm trước khi tiếp tục sử dụng.', code: 'must_change_password' })
    await expect(api.get('/x')).rejects.toBeTruthy()
    const first = useAuthStore.getState().user
    expect(first?.must_change_password).toBe(true)
    await expect(api.get('/x')).rejects.toBeTruthy()
    expect(useAuthStore.getState().user).toBe(first)
    expect(useAuthStore.getState().accessToken).toBe('old-access')
  })

  it('blocked_by_docs opens the notice even when the page ignores the error, and showApiError adds nothing', async () => {
    const refs = [{ doc_type: 'sale', id: '7', no: 'BH001' }]
    apiMock
      .onDelete('/customers/1')
      .reply(409, { error: 'Còn chứng từ [BH001]', code: 'blocked_by_docs', refs, refs_more: 2 })
    let err: unknown
    await api.delete('/customers/1').catch((e) => (err = e))
    expect(useNoticeStore.getState().notice).toEqual({ message: 'Còn chứng từ [BH001]', kind: 'error', refs, more: 2 })
    useNoticeStore.setState({ notice: null })
    showApiError(err, 'fallback')
    expect(useNoticeStore.getState().notice).toBeNull()
  })

  it('showApiError shows error, else message, else the page text', () => {
    const mk = (data: unknown) => ({ response: { status: 400, data } })
    for (const [data, text] of [
      [{ error: 'E', message: 'M' }, 'E'],
      [{ message: 'M' }, 'M'],
      ['<html>', 'fallback'],
    ] as const) {
      showApiError(mk(data), 'fallback')
      expect(useNoticeStore.getState().notice?.message).toBe(text)
    }
  })
})

describe('sign-out and downloads', () => {
  it('sign-out posts the refresh token to /auth/logout with the access token, then clears the store', async () => {
    let sent: { body?: unknown; auth?: string; timeout?: number } = {}
    plainMock.onPost('/auth/logout').reply((cfg) => {
      sent = { body: JSON.parse(cfg.data), auth: auth(cfg), timeout: cfg.timeout }
      return [200, { message: 'Đã đăng xuất' }]
    })
    const done = signOut()
    expect(useAuthStore.getState().accessToken).toBeNull()
    await done
    expect(sent).toEqual({ body: { refresh_token: 'old-refresh' }, auth: 'Bearer old-access', timeout: 3000 })
  })

  it('sign-out clears the store even when the server cannot be reached', async () => {
    plainMock.onPost('/auth/logout').networkError()
    await signOut()
    expect(useAuthStore.getState()).toMatchObject({ user: null, accessToken: null, refreshToken: null })
  })

  it('downloads go through the same refresh and report the file name', async () => {
    plainMock.onPost('/auth/refresh').reply(200, { access_token: 'new-access' })
    apiMock.onGet('/attachments/5/download').reply((cfg) =>
      auth(cfg) === 'Bearer new-access'
        ? [
            200,
            new Blob(['x']),
            {
              'content-disposition': "attachment; filename*=UTF-8''h%C3%B3a%20%C4%91%C6%A1n.pdf",
              'content-type': 'application/pdf',
            },
          ]
        : [401],
    )
    const d = await apiFetch('/api/attachments/5/download')
    expect(d.fileName).toBe('hóa đơn.pdf')
    expect(d.contentType).toBe('application/pdf')
  })
})
