import axios, { AxiosError, type AxiosInstance, type AxiosRequestConfig, type InternalAxiosRequestConfig } from 'axios'
import { API_BASE, windowHeaders } from '../lib/where'
import { adoptStoredSession, useAuthStore } from '../stores/auth'
import { openNotice } from '../stores/notice'

export { API_BASE }

/** Knobs of the resend loops; tests shorten the pauses. */
export const clientTuning = {
  readRetryDelayMs: 5000,
  maxReadRetries: 20,
  /** Resends of a request the server turned away as busy, and the longest wait it may ask for. */
  maxBusyRetries: 5,
  maxBusyWaitMs: 30_000,
  /** Scale of the server's `retry-after` seconds (tests make it tiny). */
  busySecondMs: 1000,
}

type Tracked = InternalAxiosRequestConfig & {
  _readRetries?: number
  _busyRetries?: number
  _refreshed?: boolean
  _adopted?: boolean
}

export const api: AxiosInstance = axios.create({ baseURL: API_BASE, timeout: 10_000, headers: windowHeaders() })

// Refresh and logout use a client of their own: no bearer header from the
// store, none of the resend or refresh steps, so a refusal there can never
// start another refresh.
export const plainClient: AxiosInstance = axios.create({
  baseURL: API_BASE,
  timeout: 10_000,
  headers: windowHeaders(),
})

api.interceptors.request.use((config) => {
  // Read at send time so that a resent request carries the refreshed token.
  const token = useAuthStore.getState().accessToken
  if (token) config.headers.set('Authorization', `Bearer ${token}`)
  return config
})

let refreshInFlight: Promise<string | null> | null = null

/**
 * A renewal that got no answer, or an answer that was no refusal (the server
 * unreachable, restarting, failing): the session may well still be good, so
 * it is kept and only the request that needed the renewal fails.
 */
export class RefreshUnavailable extends Error {
  constructor() {
    super('refresh unavailable')
  }
}

/**
 * A renewal refused for the account itself, not for its session: switched
 * off or removed. Signing in again as that user would not help, so the
 * session ends with the server's own words.
 */
export class AccountRefused extends Error {}

// The codes with which the server refuses an account rather than a session.
const ACCOUNT_REFUSALS = new Set(['account_disabled', 'account_missing'])

/** The server's words when a refusal names the account, else null. */
function accountRefusal(err: unknown): string | null {
  const body = bodyOf(err)
  if (typeof body?.code !== 'string' || !ACCOUNT_REFUSALS.has(body.code)) return null
  for (const text of [body.error, body.message]) if (typeof text === 'string' && text) return text
  return null
}

/**
 * One refresh at a time; every 401 that arrives meanwhile waits for the same
 * outcome: the new access token, or null when the server refused the
 * renewal; it rejects with RefreshUnavailable when there was no such answer,
 * and with AccountRefused when the refusal was for the account.
 * `refused` is the access token the server turned away: when the stored
 * session already holds another one (a tab of this browser renewed it), that
 * one is the outcome and nothing is sent.
 */
export function refreshAccessToken(refused?: string | null): Promise<string | null> {
  if (!refreshInFlight) {
    refreshInFlight = acrossTabs(() => runRefresh(refused ?? null)).finally(() => {
      refreshInFlight = null
    })
  }
  return refreshInFlight
}

// The tabs of one browser share one stored session, and a refresh token is
// good for one renewal only: renewals of all tabs take turns, so a tab never
// sends a token another tab has just spent.
function acrossTabs<T>(work: () => Promise<T>): Promise<T> {
  const locks = typeof navigator !== 'undefined' ? navigator.locks : undefined
  if (!locks?.request) return work()
  return locks.request('mervane-refresh', work) as Promise<T>
}

// Only these answers say the refresh token is no good; anything else says
// nothing about the session.
const isRefusal = (status: number | undefined) => status === 400 || status === 401 || status === 403

async function runRefresh(refused: string | null): Promise<string | null> {
  adoptStoredSession()
  const { refreshToken, user, accessToken } = useAuthStore.getState()
  if (accessToken && refused && accessToken !== refused) return accessToken
  if (!refreshToken || !user) return null
  for (let busy = 0; ; busy++) {
    try {
      const res = await plainClient.post('/auth/refresh', { refresh_token: refreshToken }, { timeout: 10_000 })
      const body = res.data as { access_token?: string; refresh_token?: string } | undefined
      if (!body || typeof body.access_token !== 'string' || !body.access_token) return null
      return keepRenewal(refreshToken, body.access_token, body.refresh_token || refreshToken)
    } catch (err) {
      const response = (err as AxiosError).response
      // Turned away as busy before any work: the token is unspent, ask again.
      const wait =
        response && (response.status === 429 || response.status === 503)
          ? retryAfterMs(response.headers?.['retry-after'])
          : null
      if (wait !== null && busy < clientTuning.maxBusyRetries) {
        await sleep(Math.min(wait, clientTuning.maxBusyWaitMs))
        continue
      }
      if (!isRefusal(response?.status)) throw new RefreshUnavailable()
      // Refused: unless a browser without turn-taking let another tab spend
      // the same token a moment earlier, and store what it got.
      adoptStoredSession()
      const after = useAuthStore.getState()
      if (after.refreshToken && after.refreshToken !== refreshToken) return after.accessToken
      const account = accountRefusal(err)
      if (account) throw new AccountRefused(account)
      return null
    }
  }
}

/**
 * Stores a renewal's tokens, unless the session changed while the answer
 * was on its way: signed out (here or in another tab) or replaced by another
 * sign-in. Then the new pair belongs to nobody and is ended on the server, so
 * a sign-out is never undone by a renewal that was under way.
 */
function keepRenewal(sent: string, access: string, refresh: string): string | null {
  adoptStoredSession()
  const now = useAuthStore.getState()
  if (now.refreshToken !== sent || !now.user) {
    void plainClient
      .post(
        '/auth/logout',
        { refresh_token: refresh },
        { timeout: 3_000, headers: { Authorization: `Bearer ${access}` } },
      )
      .catch(() => undefined)
    return now.refreshToken && now.refreshToken !== sent ? now.accessToken : null
  }
  now.setSession(now.user, access, refresh)
  return access
}

/**
 * The session ends here, as expired or with the server's words on the
 * account it refused, unless the stored session shows another tab renewed
 * it or signed in meanwhile (browser storage between tabs can lag, and
 * turn-taking is missing on plain-http addresses): then this tab takes that
 * one and the shared session is left alone. True when it ended.
 */
function endUnlessRenewedElsewhere(refusal: string | null): boolean {
  const known = useAuthStore.getState().refreshToken
  adoptStoredSession()
  const now = useAuthStore.getState()
  if (now.accessToken && now.refreshToken !== known) return false
  if (refusal) now.endSession('refused', refusal)
  else now.endSession('expired')
  return true
}

/** The seconds of a `retry-after` header as milliseconds, when it holds a number. */
export function retryAfterMs(header: unknown): number | null {
  if (typeof header !== 'string' && typeof header !== 'number') return null
  const seconds = Number(header)
  return Number.isFinite(seconds) && seconds >= 0 ? seconds * clientTuning.busySecondMs : null
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

function bodyOf(err: unknown): Record<string, unknown> | undefined {
  const data = (err as AxiosError | undefined)?.response?.data
  return data && typeof data === 'object' && !(data instanceof Blob) ? (data as Record<string, unknown>) : undefined
}

api.interceptors.response.use(undefined, async (error: AxiosError) => {
  const config = error.config as Tracked | undefined
  if (!config || axios.isCancel(error)) throw error
  const path = config.url ?? ''

  // 1. A read that got no answer at all survives a restart of the local server.
  if (!error.response && (config.method ?? 'get').toLowerCase() === 'get' && !path.includes('/health')) {
    config._readRetries = (config._readRetries ?? 0) + 1
    if (config._readRetries <= clientTuning.maxReadRetries) {
      await sleep(clientTuning.readRetryDelayMs)
      return api.request(config)
    }
  }

  const status = error.response?.status
  // Busy: the server sends `retry-after` only with refusals it made before
  // doing any work (a full connection table, a heavy-work slot, a database
  // that is restarting), so a save turned away so is as safe to resend as a read.
  if ((status === 429 || status === 503) && !path.includes('/health')) {
    const wait = retryAfterMs(error.response?.headers?.['retry-after'])
    config._busyRetries = (config._busyRetries ?? 0) + 1
    if (wait !== null && config._busyRetries <= clientTuning.maxBusyRetries) {
      await sleep(Math.min(wait, clientTuning.maxBusyWaitMs))
      return api.request(config)
    }
  }

  // 2. Expired access token. The session ends without the user's asking:
  // the open pages stay, under a prompt to sign in again.
  if (status === 401) {
    // A wrong password ends nothing: the sign-in form says so itself.
    if (path.includes('/auth/login')) throw error
    const isRefresh = path.includes('/auth/refresh')
    if (isRefresh || config._refreshed) {
      // A resent request refused again: a session another tab holds by now
      // gets one more try.
      if (!endUnlessRenewedElsewhere(accountRefusal(error)) && !isRefresh && !config._adopted) {
        config._adopted = true
        return api.request(config)
      }
      throw error
    }
    config._refreshed = true
    const sentWith = String(config.headers.get('Authorization') ?? '').replace(/^Bearer /, '')
    let token: string | null = null
    let refusal: string | null = null
    try {
      token = await refreshAccessToken(sentWith || null)
    } catch (e) {
      // No answer to the renewal: the session stays, this request fails. A
      // refused account ends the session below, in the server's words.
      if (!(e instanceof AccountRefused)) throw error
      refusal = e.message
    }
    if (token) {
      config.headers.set('Authorization', `Bearer ${token}`)
      return api.request(config)
    }
    if (!endUnlessRenewedElsewhere(refusal) && !config._adopted) {
      config._adopted = true
      return api.request(config)
    }
  }

  const body = bodyOf(error)
  // 3. Refusals that name blocking documents explain themselves even when the page ignores the error.
  if (body?.code === 'blocked_by_docs') {
    const text = typeof body.error === 'string' ? body.error : typeof body.message === 'string' ? body.message : ''
    openNotice({
      message: text,
      kind: 'error',
      refs: Array.isArray(body.refs) ? (body.refs as never) : [],
      more: typeof body.refs_more === 'number' ? body.refs_more : 0,
    })
  }

  // 4. A temporary password: flag the user once, the layout then forces the change.
  if (status === 403 && body?.code === 'must_change_password') {
    const { user, accessToken, refreshToken } = useAuthStore.getState()
    if (user && user.must_change_password !== true) {
      useAuthStore.getState().setSession({ ...user, must_change_password: true }, accessToken, refreshToken)
    }
  }
  throw error
})

export { payload } from './payload'

export interface Download {
  blob: Blob
  fileName: string | null
  contentType: string
}

function dispositionName(header: string | undefined): string | null {
  if (!header) return null
  const star = /filename\*\s*=\s*(?:UTF-8'')?([^;]+)/i.exec(header)
  if (star) {
    try {
      return decodeURIComponent(star[1].trim().replace(/^"|"$/g, ''))
    } catch {
      /* fall through to the plain name */
    }
  }
  const plain = /filename\s*=\s*("?)([^";]+)\1/i.exec(header)
  return plain ? plain[2] : null
}

/**
 * Bytes of a server file (exports, attachments, images). Paths are relative to
 * the API base like every other call; a leading "/api" is accepted too. It goes
 * through `api`, so an expired token is refreshed like for any other request.
 */
export async function apiFetch(path: string, options: AxiosRequestConfig = {}): Promise<Download> {
  const rel = path.startsWith('/api/') ? path.slice(4) : path
  const res = await api.request<Blob>({ url: rel, method: 'get', responseType: 'blob', ...options })
  const headers = res.headers as Record<string, string | undefined>
  return {
    blob: res.data,
    fileName: dispositionName(headers['content-disposition']),
    contentType: headers['content-type'] ?? 'application/octet-stream',
  }
}

/**
 * Signs out: tells the server to end this refresh session (best effort, short
 * time-out, sent with the tokens of the moment) and clears the stored session
 * at once, so the user is never kept waiting on an unreachable server.
 */
export function signOut(): Promise<void> {
  const { accessToken, refreshToken } = useAuthStore.getState()
  const sent = accessToken
    ? plainClient
        .post('/auth/logout', refreshToken ? { refresh_token: refreshToken } : {}, {
          timeout: 3_000,
          headers: { Authorization: `Bearer ${accessToken}` },
        })
        .then(
          () => undefined,
          () => undefined,
        )
    : Promise.resolve()
  useAuthStore.getState().clear()
  return sent
}
