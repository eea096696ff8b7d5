import type { AxiosError } from 'axios'
import { openNotice, type DocRef } from '../stores/notice'
import { toast } from '../stores/dialogs'
import { useAuthStore } from '../stores/auth'
import { t } from '../i18n'

export type ErrorBody = { error?: unknown; message?: unknown; code?: unknown; refs?: unknown; refs_more?: unknown }

export function errorBody(err: unknown): ErrorBody | undefined {
  const data = (err as AxiosError | undefined)?.response?.data
  return data && typeof data === 'object' ? (data as ErrorBody) : undefined
}

/** A call that got no answer at all (the server is down or the network is), never one that was cancelled. */
export function isUnreachable(err: unknown): boolean {
  const e = err as AxiosError | undefined
  return !!e && e.isAxiosError === true && !e.response && e.code !== 'ERR_CANCELED'
}

/** The text to show for a failed call: the body's `error`, else `message`, else the page's own text. */
export function errorText(err: unknown, fallback: string): string {
  // No answer at all: the page's "could not save" would hide that nothing reached the server.
  if (isUnreachable(err)) return t('common.unreachable')
  const b = errorBody(err)
  if (b && typeof b.error === 'string' && b.error) return b.error
  if (b && typeof b.message === 'string' && b.message) return b.message
  return fallback
}

export function isBlockedError(err: unknown): boolean {
  return errorBody(err)?.code === 'blocked_by_docs'
}

/**
 * A refusal for want of a session, once the session has ended: the sign-in
 * prompt already says why, and a notice about a token would only stay behind
 * after signing in again.
 */
function isEndedSessionError(err: unknown): boolean {
  return (err as AxiosError | undefined)?.response?.status === 401 && !useAuthStore.getState().accessToken
}

/** Errors that explain themselves elsewhere and open no notice of their own. */
export function explainedElsewhere(err: unknown): boolean {
  return isBlockedError(err) || isEndedSessionError(err)
}

export function showNotice(text: string, kind: 'error' | 'info' = 'info', refs: DocRef[] = [], more = 0): void {
  openNotice({ message: text, kind, refs, more })
}

/** Opens the error notice, except for blocked answers whose notice the client already opened. */
export function showApiError(err: unknown, fallback: string): void {
  if (explainedElsewhere(err)) return
  showNotice(errorText(err, fallback), 'error')
}

/** The same text as an error toast, for failures that need no reading. */
export function toastApiError(err: unknown, fallback: string): void {
  if (explainedElsewhere(err)) return
  toast(errorText(err, fallback), 'error')
}

export function showRefsNotice(result: unknown): boolean {
  if (!result || typeof result !== 'object') return false
  const top = result as Record<string, unknown>
  const data = (top.data && typeof top.data === 'object' ? top.data : {}) as Record<string, unknown>
  const refs = Array.isArray(top.refs) ? top.refs : Array.isArray(data.refs) ? data.refs : null
  if (!refs || refs.length === 0) return false
  const message = typeof top.message === 'string' ? top.message : typeof data.message === 'string' ? data.message : ''
  const more =
    typeof top.refs_more === 'number' ? top.refs_more : typeof data.refs_more === 'number' ? data.refs_more : 0
  showNotice(message, 'info', refs as DocRef[], more)
  return true
}
