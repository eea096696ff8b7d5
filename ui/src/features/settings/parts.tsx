// Small pieces shared by the cards of the settings page.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { AlertCircle } from 'lucide-react'
import { RetryButton } from '../../components/Button'
import { payload } from '../../api/payload'
import { fetchSystemSettings } from './api'
import { storedTexts } from './logic'

export type Notify = (text: string, error?: boolean) => void

/**
 * A card family's own toast at the bottom right, 3.5 s. A newer message
 * replaces the older one.
 */
export function useCardToast(): { notify: Notify; node: ReactNode } {
  const [msg, setMsg] = useState<{ text: string; error: boolean; id: number } | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current)
    },
    [],
  )
  const notify = useCallback<Notify>((text, error = false) => {
    if (timer.current) clearTimeout(timer.current)
    setMsg({ text, error, id: Date.now() })
    timer.current = setTimeout(() => setMsg(null), 3_500)
  }, [])
  const node = msg ? (
    <div
      role={msg.error ? 'alert' : 'status'}
      className={`fixed bottom-4 right-4 z-[950] max-w-sm rounded-lg border px-4 py-2 text-sm shadow-lg ${msg.error ? 'border-destructive/40 bg-destructive text-white' : 'bg-card'}`}
    >
      {msg.text}
    </div>
  ) : null
  return { notify, node }
}

/** The unknown state of a card whose data could not be read, with a retry. */
export function LoadError({ onRetry, text }: { onRetry: () => void; text?: string }) {
  const { t } = useTranslation()
  return (
    <div role="alert" className="flex flex-wrap items-center gap-2 text-sm text-destructive">
      <AlertCircle className="h-4 w-4" aria-hidden />
      <span>{text ?? t('settings.loadFailed')}</span>
      <RetryButton onRetry={onRetry} className="text-foreground" />
    </div>
  )
}

export function SettingsCard({
  title,
  description,
  children,
  label,
}: {
  title: ReactNode
  description?: ReactNode
  children?: ReactNode
  label?: string
}) {
  return (
    <section aria-label={label} className="rounded-2xl border bg-card p-4 shadow-sm">
      <h2 className="font-semibold">{title}</h2>
      {description && <p className="mt-0.5 text-sm text-muted-foreground">{description}</p>}
      <div className="mt-3">{children}</div>
    </section>
  )
}

export type LoadState = 'loading' | 'ok' | 'error'

/**
 * GET "/settings/system" for one card; each card reads on its own, so one
 * failed read locks only that card's save.
 */
export function useSystemSettings(): { state: LoadState; values: Record<string, string>; reload: () => void } {
  const [state, setState] = useState<LoadState>('loading')
  const [values, setValues] = useState<Record<string, string>>({})
  const [round, setRound] = useState(0)
  useEffect(() => {
    let live = true
    setState('loading')
    fetchSystemSettings().then(
      (data) => {
        if (!live) return
        setValues(storedTexts(payload(data)))
        setState('ok')
      },
      () => live && setState('error'),
    )
    return () => {
      live = false
    }
  }, [round])
  return { state, values, reload: useCallback(() => setRound((n) => n + 1), []) }
}

/** "Đã lưu …" with a tick for two seconds after a save. */
export function useSavedMark(): [boolean, () => void] {
  const [on, setOn] = useState(false)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current)
    },
    [],
  )
  const show = useCallback(() => {
    setOn(true)
    if (timer.current) clearTimeout(timer.current)
    timer.current = setTimeout(() => setOn(false), 2_000)
  }, [])
  return [on, show]
}
