// Moving the focus along a form the way Tab does, for fields that choose a
// value with Enter or Tab from a list drawn elsewhere in the document.

const FOCUSABLE = 'input:not([type="hidden"]), select, textarea, button, a[href], [tabindex]'

function usable(el: HTMLElement): boolean {
  if ((el as HTMLInputElement).disabled) return false
  if (el.tabIndex < 0) return false
  if (el.closest('[data-popup]')) return false
  if (el.closest('[aria-hidden="true"], [inert]')) return false
  // Not laid out (display none) in a real browser; jsdom lays out nothing, so there every element counts.
  if (typeof el.getClientRects === 'function' && el.getClientRects().length === 0 && el.offsetParent === null && !isJsdom()) return false
  return true
}

function isJsdom(): boolean {
  return typeof navigator !== 'undefined' && /jsdom/i.test(navigator.userAgent)
}

/** The fields Tab would visit inside the dialog (or page) holding `from`, in order. */
export function tabOrder(from: HTMLElement): HTMLElement[] {
  const scope = (from.closest('[role="dialog"], [role="alertdialog"]') as HTMLElement | null) ?? document.body
  return Array.from(scope.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => el === from || usable(el))
}

/** Focuses the field after `from` (before it when `backwards`); false when there is none. */
export function focusNext(from: HTMLElement, backwards = false): boolean {
  const order = tabOrder(from)
  const i = order.indexOf(from)
  if (i < 0) return false
  const next = order[backwards ? i - 1 : i + 1]
  if (!next) return false
  next.focus()
  if (next instanceof HTMLInputElement && typeof next.select === 'function' && next.type !== 'checkbox' && next.type !== 'radio') next.select()
  return true
}
