import { API_BASE, windowHeaders } from '../lib/where'

// The start-up gate's first two questions (is the server up, does it still
// need its first owner), asked by the page's first module while the rest of
// the interface is still being fetched and compiled. The gate takes the
// answers instead of asking again; a failed health answer leaves it to its
// usual retry loop. Plain fetch on purpose: the HTTP client must not be in
// the first module.

export interface FirstAnswers {
  healthy: boolean
  /** `needs_setup` as a truth value; null when the health answer failed or the status probe did. */
  needsSetup: boolean | null
}

let pending: Promise<FirstAnswers> | null = null
let settled: FirstAnswers | null = null

async function ask(path: string): Promise<unknown> {
  // Same limit as the gate's own probes.
  const res = await fetch(`${API_BASE}${path}`, {
    signal: AbortSignal.timeout(3_000),
    headers: { Accept: 'application/json', ...windowHeaders() },
  })
  if (!res.ok) throw new Error(`${path}: ${res.status}`)
  return res.json()
}

async function probe(): Promise<FirstAnswers> {
  try {
    await ask('/health')
  } catch {
    return { healthy: false, needsSetup: null }
  }
  try {
    const body = (await ask('/auth/status')) as { needs_setup?: unknown } | null
    return { healthy: true, needsSetup: Boolean(body?.needs_setup) }
  } catch {
    return { healthy: true, needsSetup: null }
  }
}

/** Starts the probe once per page load. */
export function startFirstProbe(): void {
  if (pending) return
  pending = probe().then((a) => (settled = a))
}

/** The probe while it is unused: its promise, or null once spent or never started. */
export function firstProbe(): Promise<FirstAnswers> | null {
  return pending
}

/** The answers when they are in and unused, for drawing the right screen at once. */
export function firstAnswersNow(): FirstAnswers | null {
  return pending ? settled : null
}

/**
 * The answers describe the server at load time only: after the gate has used
 * them, or when the page starts signed in (they would be stale by the time of
 * a sign-out), every later question goes to the server again.
 */
export function spendFirstProbe(): void {
  pending = null
  settled = null
}
