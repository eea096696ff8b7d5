import { createContext, useContext, useEffect, useRef } from 'react'

/** Whether the page this component sits in is the one shown (the page host keeps hidden pages mounted). */
export const PageVisibleContext = createContext(true)

export function usePageVisible(): boolean {
  return useContext(PageVisibleContext)
}

/**
 * Calls `fn` each time the page becomes visible again (not on the first
 * showing): when the user comes back to it inside the program, and when the
 * browser tab or the window that shows it is brought back from hiding.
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
    document.addEventListener('visibilitychange', onShow)
    return () => document.removeEventListener('visibilitychange', onShow)
  }, [visible])
}
