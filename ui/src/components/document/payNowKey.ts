import { useEffect, useRef, type RefObject } from 'react'

const isPayNowKey = (e: KeyboardEvent) => e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && e.code === 'KeyT'

/**
 * Alt+T from anywhere in an order's form: runs `press` (the totals turn
 * paying now on and go to the amount) while the focus is inside the dialog
 * that holds `section`, so a form behind another dialog never answers. The
 * newest `press` runs; the listener stays one for the form's life.
 */
export function usePayNowKey(section: RefObject<HTMLElement | null>, press: () => void) {
  const latest = useRef(press)
  latest.current = press
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const dialog = section.current?.closest('[role="dialog"]')
      if (!isPayNowKey(e) || e.defaultPrevented || !dialog?.contains(document.activeElement)) return
      e.preventDefault()
      latest.current()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [section])
}
