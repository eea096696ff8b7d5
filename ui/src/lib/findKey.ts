import { useEffect, type RefObject } from 'react'
import { layerDepth } from './layers'
import { usePageVisible } from './pageVisible'

// Ctrl+F (⌘+F) on a list page goes to its search box rather than the
// browser's own find, which searches only the rows drawn on screen.

/** The key that goes to a list's search box, as written beside the box. */
export const FIND_KEY = 'Ctrl+F'

export const isFindKey = (e: KeyboardEvent) =>
  (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && (e.key === 'f' || e.key === 'F')

/**
 * Ctrl+F on the shown page, with nothing open above it, focuses `box` and
 * selects what it holds. A box inside a dialog is left to the dialog; of two
 * boxes on one page the first one drawn takes the key.
 */
export function useFindKey(box: RefObject<HTMLInputElement | null>): void {
  const visible = usePageVisible()
  useEffect(() => {
    if (!visible) return
    const onKey = (e: KeyboardEvent) => {
      const el = box.current
      if (!isFindKey(e) || e.defaultPrevented || layerDepth() > 0 || !el || el.disabled) return
      if (el.closest('[role="dialog"], [role="alertdialog"]')) return
      e.preventDefault()
      el.focus()
      el.select()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [visible, box])
}
