import { useCallback, useEffect, useState } from 'react'
import { useAuthStore } from '../stores/auth'
import { IN_WINDOW, invokeCommand } from '../lib/platform'
import { windowHttpPort } from '../lib/where'
import { t } from '../i18n'
import { firstAnswersNow, firstProbe, spendFirstProbe, type FirstAnswers } from './firstProbe'
import { fetchNeedsSetup, serverAnswers } from './api'

export type GatePhase = 'waiting-server' | 'need-setup' | 'need-login' | 'error' | 'ready'

/** Start-up pauses; tests shorten them. */
export const gateTuning = {
  startLimitMs: 300_000,
  healthPauseMs: 2_000,
  signedInHealthPauseMs: 1_500,
  statusPauseMs: 3_000,
  /** How long the window's server may be reported ready without answering before the splash says so. */
  unreachableAfterMs: 6_000,
  inWindow: IN_WINDOW,
}

/** The percentage the program reports for its own start-up; null when it cannot be read. */
async function bootPercent(): Promise<number | null> {
  try {
    const ans = await Promise.race([
      invokeCommand<[number, string]>('get_boot_progress'),
      sleep(5_000).then(() => null),
    ])
    return Array.isArray(ans) ? Number(ans[0]) : null
  } catch {
    return null
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

/** `needs_setup` as a truth value, or null when the probe fails. */
export async function probeNeedsSetup(timeout = 3_000): Promise<boolean | null> {
  try {
    return await fetchNeedsSetup(timeout)
  } catch {
    return null
  }
}

/** The screen that the server's answers call for once it is up. */
function afterHealth(needs: boolean | null): GatePhase {
  // A browser never offers the creation of the first owner.
  return needs === true && gateTuning.inWindow ? 'need-setup' : 'need-login'
}

/** With the first answers already in, the right screen is drawn at once, without the splash. */
function initialPhase(signedIn: boolean): GatePhase {
  const a: FirstAnswers | null = signedIn ? null : firstAnswersNow()
  return a?.healthy ? afterHealth(a.needsSetup) : 'waiting-server'
}

export function useAuthGate() {
  const accessToken = useAuthStore((s) => s.accessToken)
  const [phase, setPhase] = useState<GatePhase>(() => initialPhase(!!accessToken))
  const [error, setError] = useState<string | null>(null)
  // An empty database seen from a browser: the sign-in screen explains where the owner is created.
  const [ownerMissing, setOwnerMissing] = useState<boolean>(
    () => !accessToken && !gateTuning.inWindow && firstAnswersNow()?.needsSetup === true,
  )
  const [run, setRun] = useState(0)
  const retry = useCallback(() => {
    setPhase('waiting-server')
    setRun((n) => n + 1)
  }, [])

  useEffect(() => {
    let live = true
    ;(async () => {
      if (accessToken) {
        while (live && !(await serverAnswers())) await sleep(gateTuning.signedInHealthPauseMs)
        if (live) setPhase('ready')
        return
      }
      // undefined: not asked yet; null: the status probe failed.
      let needs: boolean | null | undefined
      const early = firstProbe()
      if (early) {
        // Its own fetches carry a time-out; this bound holds even where the
        // web view does not honour it, so the gate can never hang here.
        const a = await Promise.race([
          early,
          sleep(4_000).then((): FirstAnswers => ({ healthy: false, needsSetup: null })),
        ])
        if (!live) return
        spendFirstProbe()
        if (a.healthy) needs = a.needsSetup
      }
      if (needs === undefined) {
        setError(null)
        setPhase('waiting-server')
        const start = Date.now()
        // When the program reports its server ready, the server is up: if it
        // still does not answer, the page is talking to the wrong place and
        // waiting longer changes nothing.
        let readySince: number | null = null
        for (;;) {
          if (!live) return
          if (Date.now() - start > gateTuning.startLimitMs) {
            setError(t('splash.timeoutError'))
            setPhase('error')
            return
          }
          if (await serverAnswers()) break
          if (!live) return
          if (gateTuning.inWindow) {
            // A status that could not be read (a busy machine) is no news; only
            // a start-up reported as running again restarts the wait.
            const pct = await bootPercent()
            if (pct === 100) readySince ??= Date.now()
            else if (pct !== null) readySince = null
            if (readySince !== null && Date.now() - readySince >= gateTuning.unreachableAfterMs) {
              if (!live) return
              setError(t('splash.serverUnreachable', { address: `127.0.0.1:${windowHttpPort()}` }))
              setPhase('error')
              return
            }
          }
          await sleep(gateTuning.healthPauseMs)
        }
        if (!live) return
        needs = await probeNeedsSetup()
        if (!live) return
      }
      if (!live) return
      setOwnerMissing(needs === true && !gateTuning.inWindow)
      if (afterHealth(needs) === 'need-setup') {
        setPhase('need-setup')
        for (;;) {
          await sleep(gateTuning.statusPauseMs)
          if (!live) return
          if ((await probeNeedsSetup()) === false) {
            if (live) setPhase('need-login')
            return
          }
        }
      }
      setPhase('need-login')
    })()
    return () => {
      live = false
    }
  }, [accessToken, run])

  return { phase, error, retry, ownerMissing }
}
