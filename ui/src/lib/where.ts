// Where the interface runs: inside the desktop window (the shell injects its
// bridge object into every page) or in a plain browser of the local network.
// Decided once at load; every window/browser decision reads this flag. Kept
// free of imports: the first module of the page reads it before anything else
// is loaded.

// The shell exposes `window.__MERVANE__` with `invoke(name, args)`, which
// resolves with the command's JSON answer or rejects with its error text.
export type Bridge = { invoke?: (cmd: string, args?: unknown) => Promise<unknown> }

export function bridge(): Bridge | undefined {
  return (globalThis as unknown as { __MERVANE__?: Bridge }).__MERVANE__
}

export const IN_WINDOW: boolean = typeof window !== 'undefined' && bridge() !== undefined

/** The window's own scheme has no server behind it: the API is the local server's. */
export const API_BASE = IN_WINDOW ? 'http://127.0.0.1:44000/api' : '/api'
