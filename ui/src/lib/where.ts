// Where the interface runs: inside the desktop window (the shell injects its
// bridge object into every page) or in a plain browser of the local network.
// Decided once at load; every window/browser decision reads this flag. Kept
// free of imports: the first module of the page reads it before anything else
// is loaded.

// The shell exposes `window.__MERVANE__` with `invoke(name, args)`, which
// resolves with the command's JSON answer or rejects with its error text,
// `listen(event, handler)` for the program's events, the port its own server
// listens on and the update service's origin (null when none is configured).
export type BridgeEvent = { event: string; payload: unknown }
export type Bridge = {
  invoke?: (cmd: string, args?: unknown) => Promise<unknown>
  listen?: (event: string, handler: (e: BridgeEvent) => void) => Promise<() => void> | (() => void)
  httpPort?: number
  updateOrigin?: string | null
  /** This run's window key: the server tells the window's requests from other programs on this PC by it. */
  windowKey?: string
}

export function bridge(): Bridge | undefined {
  return (globalThis as unknown as { __MERVANE__?: Bridge }).__MERVANE__
}

export const IN_WINDOW: boolean = typeof window !== 'undefined' && bridge() !== undefined

/** The port of the program's own server as the window reports it (44000 when it does not). */
export function windowHttpPort(): number {
  const p = bridge()?.httpPort
  return typeof p === 'number' && Number.isInteger(p) && p > 0 && p < 65536 ? p : 44000
}

/**
 * The window's own scheme has no server behind it: the API is the local
 * server's, on whatever port the program was started with.
 */
/** The header every request of the window carries (none in a browser). */
export function windowHeaders(): Record<string, string> {
  const key = bridge()?.windowKey
  return typeof key === 'string' && key !== '' ? { 'x-mervane-window': key } : {}
}

export const API_BASE = IN_WINDOW ? `http://127.0.0.1:${windowHttpPort()}/api` : '/api'
