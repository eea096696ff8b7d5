import { useCallback, useEffect, useRef } from 'react'

/**
 * `setTimeout` bound to the component's life: whatever is still pending when
 * the component unmounts is dropped, so a status line that clears itself never
 * updates a page (or a test's document) that is already gone.
 */
export function useLater(): (fn: () => void, ms: number) => void {
  const pending = useRef(new Set<ReturnType<typeof setTimeout>>())
  useEffect(() => {
    const timers = pending.current
    return () => {
      timers.forEach(clearTimeout)
      timers.clear()
    }
  }, [])
  return useCallback((fn: () => void, ms: number) => {
    const id = setTimeout(() => {
      pending.current.delete(id)
      fn()
    }, ms)
    pending.current.add(id)
  }, [])
}
