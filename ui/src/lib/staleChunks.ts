// After the program is updated and restarted, a page opened before the update
// still names the old chunks; the first page or frame it then opens fails to
// load. Loading the page again fetches the new ones. A second failure soon
// after is a real fault (a chunk that is missing from the build): it is left
// to the error screen instead of reloading for ever.

const KEY = 'mervane-chunk-reload-at'
const QUIET_MS = 10_000

export interface ReloadDeps {
  /** Where the last reload is remembered across the reload; null when the page has none. */
  storage: () => Pick<Storage, 'getItem' | 'setItem'> | null
  now: () => number
  reload: () => void
}

/** Reloads the page unless it was reloaded for this reason a moment ago. True when it reloads. */
export function reloadForMissingChunk(deps: ReloadDeps): boolean {
  const now = deps.now()
  try {
    const storage = deps.storage()
    // Without a memory across the reload, a missing chunk would reload for ever.
    if (!storage) return false
    const last = Number(storage.getItem(KEY))
    if (last > 0 && now - last < QUIET_MS) return false
    storage.setItem(KEY, String(now))
  } catch {
    return false
  }
  deps.reload()
  return true
}

function sessionStore(): Storage | null {
  try {
    return window.sessionStorage
  } catch {
    return null
  }
}

/** Installs the reload on the bundler's chunk-load failure event. */
export function reloadOnStaleChunks(): void {
  window.addEventListener('vite:preloadError', (event) => {
    if (reloadForMissingChunk({ storage: sessionStore, now: Date.now, reload: () => window.location.reload() })) {
      event.preventDefault()
    }
  })
}
