import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { AlertTriangle, ChevronDown, Download, Loader2, X } from 'lucide-react'
import { invokeCommand } from '../lib/platform'
import { bridge, IN_WINDOW, type BridgeEvent } from '../lib/where'

// The desktop program keeps itself up to date without interrupting work: the
// notice looks for a newer version in the background, downloads it while the
// user goes on working, and installs it on request or when the program is
// closed. Only in the window: a browser on the network never checks.

/** Check period and where the notice runs; tests change both. */
export const updateTuning = { checkPeriodMs: 15_000, inWindow: IN_WINDOW }

/** The program emits this when the user closes it while an update is pending. */
export const INSTALL_ON_EXIT_EVENT = 'mervane://install-update-on-exit'

/** The update plug-in's handle of a newer version. */
export interface UpdateHandle {
  rid: number
  version: string
}

type Kind =
  | { kind: 'idle' }
  | { kind: 'downloading'; downloaded: number; total: number | null }
  | { kind: 'ready' }
  | { kind: 'installing' }
  | { kind: 'failed' }

type Progress = { event?: string; data?: { contentLength?: number | null; chunkLength?: number } }

/** Listens to a program event; resolves with the function that stops listening. */
async function listenTo(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const listen = bridge()?.listen
  if (typeof listen !== 'function') throw new Error('events are not available')
  const stop = await Promise.resolve(listen(event, (e: BridgeEvent) => handler(e?.payload)))
  return typeof stop === 'function' ? stop : () => undefined
}

/**
 * Whether the update service calls the pending version critical. Asked of the
 * configured update service's own host; with none configured, on any failure,
 * a non-success status or no `is_critical`, the update is not critical.
 */
export async function isCriticalUpdate(): Promise<boolean> {
  const origin = bridge()?.updateOrigin
  if (!origin) return false
  try {
    const [platform, current] = await Promise.all([
      invokeCommand<string>('get_platform_id'),
      invokeCommand<string>('get_app_version'),
    ])
    const query = new URLSearchParams({ platform: String(platform), current: String(current) })
    const res = await fetch(`${origin}/api/v1/updater/check?${query}`, {
      headers: { Accept: 'application/json' },
      signal: AbortSignal.timeout(10_000),
    })
    if (!res.ok) return false
    const body = (await res.json()) as unknown
    const answer = body && typeof body === 'object' && 'data' in body ? (body as { data: unknown }).data : body
    return !!answer && typeof answer === 'object' && (answer as { is_critical?: unknown }).is_critical === true
  } catch {
    return false
  }
}

/** min(100, round(downloaded × 100 ÷ total)); none without a known total. */
export function downloadPercent(downloaded: number, total: number | null): number | null {
  if (!total || total <= 0) return null
  return Math.min(100, Math.round((downloaded * 100) / total))
}

const mb = (bytes: number) => (bytes / 1024 / 1024).toFixed(1)

/** "25.0 / 100.0 MB · 25%" with a known total, "3.2 MB" without one. */
export function downloadSizeText(downloaded: number, total: number | null): string {
  const pct = downloadPercent(downloaded, total)
  if (!total || total <= 0) return `${mb(downloaded)} MB`
  return `${mb(downloaded)} / ${mb(total)} MB${pct === null ? '' : ` · ${pct}%`}`
}

type Shown = { version: string; critical: boolean }
type Refs = {
  live: RefObject<boolean>
  busy: RefObject<boolean>
  pending: RefObject<UpdateHandle | null>
}

// One look for a newer version and, when there is one, its download.
function useCheck({ live, busy, pending }: Refs, setInfo: (i: Shown) => void, setKind: (k: Kind) => void) {
  return useCallback(async () => {
    // One run at a time, and one download while the notice lives.
    if (!live.current || busy.current || pending.current) return
    busy.current = true
    let handle: UpdateHandle | null = null
    try {
      handle = await invokeCommand<UpdateHandle | null>('plugin:updater|check')
      if (!handle || !live.current) return
      const critical = await isCriticalUpdate()
      if (!live.current) return
      setInfo({ version: String(handle.version), critical })
      setKind({ kind: 'downloading', downloaded: 0, total: null })
      let downloaded = 0
      let total: number | null = null
      const stop = await listenTo(`mervane://updater-progress/${handle.rid}`, (payload) => {
        const p = (payload ?? {}) as Progress
        if (p.event === 'Started') {
          const n = Number(p.data?.contentLength)
          total = Number.isFinite(n) && n > 0 ? n : null
          downloaded = 0
          setKind({ kind: 'downloading', downloaded, total })
        } else if (p.event === 'Progress') {
          downloaded += Number(p.data?.chunkLength) || 0
          setKind({ kind: 'downloading', downloaded, total })
        }
      })
      try {
        await invokeCommand('plugin:updater|download', { rid: handle.rid })
      } finally {
        stop()
      }
      if (!live.current) return
      pending.current = handle
      invokeCommand('set_update_pending', { pending: true }).catch(() => undefined)
      setKind({ kind: 'ready' })
    } catch {
      // Silent: the next period tries again, since nothing is pending.
      setKind({ kind: 'idle' })
    } finally {
      if (handle && pending.current !== handle)
        invokeCommand('plugin:resources|close', { rid: handle.rid }).catch(() => undefined)
      busy.current = false
    }
  }, [live, busy, pending, setInfo, setKind])
}

// While the notice lives: checks now, each period and on focus, and answers
// the program's close with the pending install.
function useUpdateLoop({ live, pending }: Refs, check: () => Promise<void>, setKind: (k: Kind) => void) {
  useEffect(() => {
    if (!updateTuning.inWindow) return
    live.current = true
    let stopExit: (() => void) | null = null
    let gone = false
    // Closing the program while an update is pending: the program waits for
    // this notice to install it (or to let it go), so closing is never blocked.
    listenTo(INSTALL_ON_EXIT_EVENT, () => {
      const handle = pending.current
      pending.current = null
      if (!handle) {
        invokeCommand('plugin:process|exit', { code: 0 }).catch(() => undefined)
        return
      }
      setKind({ kind: 'installing' })
      void (async () => {
        try {
          await invokeCommand('plugin:updater|install', { rid: handle.rid })
          await invokeCommand('plugin:process|restart')
        } catch {
          await invokeCommand('plugin:process|exit', { code: 0 }).catch(() => undefined)
        }
      })()
    }).then(
      (stop) => (gone ? stop() : (stopExit = stop)),
      () => undefined,
    )
    void check()
    const timer = setInterval(() => void check(), updateTuning.checkPeriodMs)
    const onFocus = () => void check()
    window.addEventListener('focus', onFocus)
    return () => {
      gone = true
      live.current = false
      clearInterval(timer)
      window.removeEventListener('focus', onFocus)
      stopExit?.()
    }
  }, [live, pending, check, setKind])
}

function useUpdater() {
  const [state, setState] = useState<Kind>({ kind: 'idle' })
  const [info, setInfo] = useState<Shown | null>(null)
  const [collapsed, setCollapsed] = useState(false)
  const [dismissed, setDismissed] = useState(false)
  const live = useRef(false)
  const busy = useRef(false)
  const pending = useRef<UpdateHandle | null>(null)
  const lastKind = useRef<Kind['kind']>('idle')
  const refs: Refs = { live, busy, pending }

  // Collapsing and dismissing last until the kind changes (progress within a
  // download is no change), so a dismissed download shows again once ready.
  const setKind = useCallback((next: Kind) => {
    if (!live.current) return
    if (next.kind !== lastKind.current) {
      lastKind.current = next.kind
      setCollapsed(false)
      setDismissed(false)
    }
    setState(next)
  }, [])

  const check = useCheck(refs, setInfo, setKind)

  const installNow = useCallback(async () => {
    const handle = pending.current
    if (!handle) return
    setKind({ kind: 'installing' })
    try {
      await invokeCommand('plugin:updater|install', { rid: handle.rid })
      await invokeCommand('plugin:process|restart')
    } catch {
      // The update stays pending: the user may retry, or leave it for the exit.
      setKind({ kind: 'failed' })
    }
  }, [setKind])

  useUpdateLoop(refs, check, setKind)
  return { state, info, collapsed, setCollapsed, dismissed, setDismissed, installNow }
}

function InstallingOverlay() {
  const { t } = useTranslation()
  return (
    <div className="fixed inset-0 z-[1200] flex items-center justify-center bg-black/70 p-4 backdrop-blur-sm">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="update-installing-title"
        className="w-full max-w-sm rounded-xl border bg-card p-6 text-center shadow-xl"
      >
        <Loader2 className="mx-auto h-12 w-12 animate-spin text-primary" aria-hidden />
        <h2 id="update-installing-title" className="mt-4 text-lg font-semibold">
          {t('update.installingTitle')}
        </h2>
        <p className="mt-2 text-sm text-muted-foreground">{t('update.installingOverlayHint')}</p>
      </div>
    </div>
  )
}

function UpdatePill({ state, version, onExpand }: { state: Kind; version: string; onExpand: () => void }) {
  const { t } = useTranslation()
  const pct = state.kind === 'downloading' ? downloadPercent(state.downloaded, state.total) : null
  const text =
    state.kind === 'downloading'
      ? pct === null
        ? t('update.pillPreparing')
        : t('update.pillDownloading', { pct })
      : t('update.pillReady', { version })
  return (
    <button
      type="button"
      title={t('update.expand')}
      onClick={onExpand}
      className="fixed bottom-4 right-4 z-[900] inline-flex items-center gap-2 rounded-full border bg-card px-4 py-2 text-sm shadow-lg hover:bg-accent"
    >
      {state.kind === 'downloading' ? (
        <Loader2 className="h-4 w-4 animate-spin text-primary" aria-hidden />
      ) : (
        <Download className="h-4 w-4 text-primary" aria-hidden />
      )}
      {text}
    </button>
  )
}

function UpdateCard({ notice }: { notice: ReturnType<typeof useUpdater> & { info: Shown } }) {
  const { t } = useTranslation()
  const { state, info, setCollapsed, setDismissed, installNow } = notice
  const version = info.version
  const pct = state.kind === 'downloading' ? downloadPercent(state.downloaded, state.total) : null
  const title =
    state.kind === 'downloading'
      ? t('update.downloadingTitle', { version })
      : state.kind === 'ready'
        ? t('update.readyTitle', { version })
        : t('update.failedTitle')
  const hint =
    state.kind === 'downloading'
      ? t('update.downloadingHint')
      : state.kind === 'ready'
        ? t('update.readyHint')
        : t('update.failedHint')

  return (
    <section
      aria-label={title}
      className="fixed bottom-4 right-4 z-[900] w-80 max-w-[calc(100vw-2rem)] rounded-xl border bg-card p-4 shadow-xl"
    >
      <div className="flex items-start gap-3">
        {state.kind === 'downloading' ? (
          <Loader2 className="mt-0.5 h-5 w-5 shrink-0 animate-spin text-primary" aria-hidden />
        ) : state.kind === 'ready' ? (
          <Download className="mt-0.5 h-5 w-5 shrink-0 text-primary" aria-hidden />
        ) : (
          <AlertTriangle className="mt-0.5 h-5 w-5 shrink-0 text-amber-500" aria-hidden />
        )}
        <div className="min-w-0 flex-1">
          <h2 className="text-sm font-semibold">{title}</h2>
          <p className="mt-1 text-xs text-muted-foreground">{hint}</p>
        </div>
        <button
          type="button"
          aria-label={t('update.collapse')}
          title={t('update.collapse')}
          className="rounded p-1 hover:bg-accent"
          onClick={() => setCollapsed(true)}
        >
          <ChevronDown className="h-4 w-4" aria-hidden />
        </button>
        {!info.critical && (
          <button
            type="button"
            aria-label={t('update.dismiss')}
            title={t('update.dismiss')}
            className="rounded p-1 hover:bg-accent"
            onClick={() => setDismissed(true)}
          >
            <X className="h-4 w-4" aria-hidden />
          </button>
        )}
      </div>
      {state.kind === 'downloading' && (
        <div className="mt-3">
          <div
            className="h-1.5 overflow-hidden rounded-full bg-muted"
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={pct ?? undefined}
          >
            {pct === null ? (
              <div className="h-full w-1/3 animate-pulse rounded-full bg-primary" data-testid="update-bar-unknown" />
            ) : (
              <div className="h-full rounded-full bg-primary transition-[width]" style={{ width: `${pct}%` }} />
            )}
          </div>
          <p className="mt-1 text-right text-[11px] tabular-nums text-muted-foreground">
            {downloadSizeText(state.downloaded, state.total)}
          </p>
        </div>
      )}
      {(state.kind === 'ready' || state.kind === 'failed') && (
        <div className="mt-3 flex flex-wrap justify-end gap-2">
          <button
            type="button"
            className="h-8 rounded-lg border px-3 text-sm hover:bg-accent"
            onClick={() => setCollapsed(true)}
          >
            {t('update.later')}
          </button>
          <button
            type="button"
            className="h-8 rounded-lg bg-brand-gradient px-3 text-sm font-medium text-white"
            onClick={() => void installNow()}
          >
            {state.kind === 'ready' ? t('update.restartNow') : t('update.retryInstall')}
          </button>
        </div>
      )}
      {info.critical && <p className="mt-2 text-xs text-amber-600 dark:text-amber-400">{t('update.criticalNote')}</p>}
    </section>
  )
}

export function UpdateNotice() {
  const notice = useUpdater()
  const { state, info, collapsed, setCollapsed, dismissed } = notice

  if (!updateTuning.inWindow) return null
  if (state.kind === 'installing') return <InstallingOverlay />
  if (state.kind === 'idle' || !info || dismissed) return null
  if (collapsed) return <UpdatePill state={state} version={info.version} onExpand={() => setCollapsed(false)} />
  return <UpdateCard notice={{ ...notice, info }} />
}
