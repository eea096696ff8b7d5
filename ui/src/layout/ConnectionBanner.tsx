import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Loader2, WifiOff } from 'lucide-react'
import { announceReconnected, useOnUnreachable } from '../lib/pageVisible'
import { serverAnswers } from '../auth/api'

type ConnState = 'starting' | 'ok' | 'lost'

/** The key of "Kết nối lại", written on the button. */
export const RECONNECT_KEY = 'Alt+R'
const isReconnectKey = (e: KeyboardEvent) => e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && e.code === 'KeyR'

export function ConnectionBanner({ intervalMs = 6_000 }: { intervalMs?: number }) {
  const { t } = useTranslation()
  const [state, setState] = useState<ConnState>('starting')
  const everOk = useRef(false)

  const lost = useRef(false)

  // Back in touch: the shown pages read their data again, in place. Nothing
  // is reloaded, so an open form keeps what was typed, as the banner promised.
  const check = useCallback(async () => {
    const ok = await serverAnswers()
    if (ok) everOk.current = true
    const next: ConnState = ok ? 'ok' : everOk.current ? 'lost' : 'starting'
    if (next === 'ok' && lost.current) announceReconnected()
    lost.current = next === 'lost'
    setState(next)
    return ok
  }, [])

  useEffect(() => {
    void check()
    const id = setInterval(() => void check(), intervalMs)
    return () => clearInterval(id)
  }, [check, intervalMs])

  // A save that found no server: whatever the last check saw, the next
  // answer is the connection back, and what the save showed goes with it.
  useOnUnreachable(() => {
    if (!everOk.current) return
    lost.current = true
    void check()
  })

  // The button's key works from anywhere, an open form included: its fields
  // hold the Tab, and the banner sits outside them.
  const shown = state === 'lost'
  useEffect(() => {
    if (!shown) return
    const onKey = (e: KeyboardEvent) => {
      if (!isReconnectKey(e) || e.defaultPrevented) return
      e.preventDefault()
      void check()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [shown, check])

  if (state === 'ok') return null
  if (state === 'starting') {
    return (
      <div
        role="status"
        className="fixed inset-x-0 top-0 z-[60] flex items-center justify-center gap-2 bg-info px-4 py-1.5 text-sm text-white"
      >
        <Loader2 className="h-4 w-4 animate-spin" aria-hidden />
        {t('conn.starting')}
      </div>
    )
  }
  return (
    <div
      role="alert"
      className="fixed inset-x-0 top-0 z-[60] flex flex-wrap items-center justify-center gap-3 bg-warning px-4 py-1.5 text-sm text-white"
    >
      <WifiOff className="h-4 w-4" aria-hidden />
      <span>{t('conn.reconnecting')}</span>
      <span className="opacity-80">{t('conn.notLocked')}</span>
      <button
        type="button"
        className="inline-flex items-center gap-1.5 rounded border border-white/60 px-2 py-0.5 text-xs hover:bg-white/10"
        aria-keyshortcuts={RECONNECT_KEY}
        title={RECONNECT_KEY}
        onClick={() => void check()}
      >
        {t('conn.reconnect')}
        <kbd aria-hidden className="rounded border border-white/40 px-1 font-sans text-[0.7rem] leading-4 opacity-80">
          {RECONNECT_KEY}
        </kbd>
      </button>
    </div>
  )
}
