import { createContext, useContext, useEffect, useRef } from 'react'

/** Whether the page this component sits in is the one shown (the page host keeps hidden pages mounted). */
export const PageVisibleContext = createContext(true)

export function usePageVisible(): boolean {
  return useContext(PageVisibleContext)
}

const RECONNECTED = 'mervane:reconnected'
const UNREACHABLE = 'mervane:unreachable'

/**
 * A call found no server: the connection check runs at once rather than at
 * its next turn, and the server's next answer counts as the connection
 * coming back, even if the check never saw it lost.
 */
export function announceUnreachable(): void {
  window.dispatchEvent(new Event(UNREACHABLE))
}

/** Calls `fn` each time a call reports that it found no server. */
export function useOnUnreachable(fn: () => void): void {
  const cb = useRef(fn)
  cb.current = fn
  useEffect(() => {
    const on = () => cb.current()
    window.addEventListener(UNREACHABLE, on)
    return () => window.removeEventListener(UNREACHABLE, on)
  }, [])
}

/** The server answers again after the connection was lost: shown pages read their data anew. */
export function announceReconnected(): void {
  window.dispatchEvent(new Event(RECONNECTED))
}

/** Calls `fn` each time the server answers again after the connection was lost. */
export function useOnReconnected(fn: () => void): void {
  const cb = useRef(fn)
  cb.current = fn
  useEffect(() => {
    const on = () => cb.current()
    window.addEventListener(RECONNECTED, on)
    return () => window.removeEventListener(RECONNECTED, on)
  }, [])
}

/**
 * Calls `fn` each time the page becomes visible again (not on the first
 * showing): when the user comes back to it inside the program, when the
 * browser tab or the window that shows it is brought back from hiding, and
 * while it is shown, when the server answers again after a lost connection.
 */
export function useOnShownAgain(fn: () => void): void {
  const visible = usePageVisible()
  const was = useRef(visible)
  const cb = useRef(fn)
  cb.current = fn
  useEffect(() => {
    if (visible && !was.current) cb.current()
    was.current = visible
  }, [visible])
  useEffect(() => {
    if (!visible || typeof document === 'undefined') return
    const onShow = () => {
      if (document.visibilityState === 'visible') cb.current()
    }
    const onBack = () => cb.current()
    document.addEventListener('visibilitychange', onShow)
    window.addEventListener(RECONNECTED, onBack)
    return () => {
      document.removeEventListener('visibilitychange', onShow)
      window.removeEventListener(RECONNECTED, onBack)
    }
  }, [visible])
}
