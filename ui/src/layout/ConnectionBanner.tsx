import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Loader2, WifiOff } from 'lucide-react'
import { announceReconnected } from '../lib/pageVisible'
import { serverAnswers } from '../auth/api'

type ConnState = 'starting' | 'ok' | 'lost'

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
        className="rounded border border-white/60 px-2 py-0.5 text-xs hover:bg-white/10"
        onClick={() => void check()}
      >
        {t('conn.reconnect')}
      </button>
    </div>
  )
}
