import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { hasWindowCommands, invokeCommand } from '../lib/platform'
import { confirmAsk, toast } from '../stores/dialogs'
import { DialogHost } from '../components/DialogHost'
import type { GatePhase } from './useAuthGate'

export function BootSplash({
  phase,
  error,
  retry,
  pollMs = 400,
}: {
  phase: GatePhase
  error: string | null
  retry: () => void
  pollMs?: number
}) {
  const { t } = useTranslation()
  const [progress, setProgress] = useState({ pct: 0, label: '' })

  useEffect(() => {
    if (phase !== 'waiting-server') return
    let live = true
    const poll = () => {
      invokeCommand<[number, string]>('get_boot_progress').then(
        (ans) => {
          if (live && Array.isArray(ans)) setProgress({ pct: Number(ans[0]) || 0, label: String(ans[1] ?? '') })
        },
        () => undefined,
      )
    }
    poll()
    const id = setInterval(poll, pollMs)
    return () => {
      live = false
      clearInterval(id)
    }
  }, [phase, pollMs])

  const resetDb = async () => {
    const yes = await confirmAsk(t('splash.resetConfirm'), { variant: 'destructive' })
    if (!yes) return
    try {
      await invokeCommand('reset_local_db')
      toast(t('splash.resetDone'), 'info', 15_000)
    } catch (e) {
      toast(t('splash.resetFailed', { message: e instanceof Error ? e.message : String(e) }), 'error', 15_000)
    }
  }

  const waiting = phase === 'waiting-server'
  const text = waiting ? progress.label || t('splash.waitingServer') : t('splash.starting')

  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <div className="w-full max-w-md text-center">
        {error ? (
          <div role="alert">
            <p className="text-3xl text-destructive" aria-hidden>
              ⚠
            </p>
            <p className="mt-2 whitespace-pre-line">{error}</p>
            <div className="mt-4 flex justify-center gap-2">
              <button
                type="button"
                onClick={retry}
                className="h-9 rounded-lg bg-brand-gradient px-4 font-medium text-white"
              >
                {t('splash.retry')}
              </button>
              {/* Wiping the local database is a command of the desktop program; a browser on the network never offers it. */}
              {hasWindowCommands() && (
                <button
                  type="button"
                  onClick={() => void resetDb()}
                  className="h-9 rounded-lg border border-destructive px-4 font-medium text-destructive"
                >
                  {t('splash.resetDb')}
                </button>
              )}
            </div>
          </div>
        ) : (
          <div role="status" className="flex flex-col items-center">
            <div
              className="h-10 w-10 animate-spin rounded-full border-4 border-primary/20 border-t-primary"
              aria-hidden
            />
            <p className="mt-4">{text}</p>
            {waiting && (
              <div className="mt-3 w-64">
                <div
                  className="h-2 overflow-hidden rounded-full bg-muted"
                  role="progressbar"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={progress.pct}
                >
                  <div
                    className="h-full rounded-full bg-brand-gradient transition-[width] duration-300"
                    style={{ width: `${Math.max(5, progress.pct)}%` }}
                  />
                </div>
                <p className="mt-1 text-right text-[11px] tabular-nums text-muted-foreground">{progress.pct}%</p>
              </div>
            )}
            <p className="mt-3 text-xs text-muted-foreground">{t('splash.firstRunHint')}</p>
          </div>
        )}
      </div>
      <DialogHost />
    </div>
  )
}
