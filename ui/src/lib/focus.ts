// Moving the focus along a form the way Tab does, for fields that choose a
// value with Enter or Tab from a list drawn elsewhere in the document.

const FOCUSABLE = 'input:not([type="hidden"]), select, textarea, button, a[href], [tabindex]'

function usable(el: HTMLElement): boolean {
  if ((el as HTMLInputElement).disabled) return false
  if (el.tabIndex < 0) return false
  if (el.closest('[data-popup]')) return false
  if (el.closest('[aria-hidden="true"], [inert]')) return false
  // Not laid out (display none) in a real browser; jsdom lays out nothing, so there every element counts.
  if (
    typeof el.getClientRects === 'function' &&
    el.getClientRects().length === 0 &&
    el.offsetParent === null &&
    !isJsdom()
  )
    return false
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
  if (
    next instanceof HTMLInputElement &&
    typeof next.select === 'function' &&
    next.type !== 'checkbox' &&
    next.type !== 'radio'
  )
    next.select()
  return true
}

/** A field that takes input: a typed field or a picker, never a plain button. */
function takesInput(el: HTMLElement): boolean {
  if (el instanceof HTMLButtonElement) return el.getAttribute('role') === 'combobox'
  return !(el instanceof HTMLAnchorElement)
}

/**
 * Focuses the next field after `from` that takes input, passing over
 * buttons (a line's delete button is never where a pick lands) and fields
 * marked `data-passed` (already filled, nothing left to choose there);
 * false, and the focus stays, when there is none.
 */
export function focusNextField(from: HTMLElement): boolean {
  const order = tabOrder(from)
  const i = order.indexOf(from)
  if (i < 0) return false
  const next = order.slice(i + 1).find((el) => takesInput(el) && !el.hasAttribute('data-passed'))
  if (!next) return false
  next.focus()
  if (
    next instanceof HTMLInputElement &&
    typeof next.select === 'function' &&
    next.type !== 'checkbox' &&
    next.type !== 'radio'
  )
    next.select()
  return true
}

const inputValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set

/** Types one character into a text field as the keyboard would (the selection replaced). */
function typeChar(el: HTMLInputElement, ch: string) {
  const start = el.selectionStart ?? el.value.length
  const end = el.selectionEnd ?? el.value.length
  const next = el.value.slice(0, start) + ch + el.value.slice(end)
  inputValue?.call(el, next)
  try {
    el.setSelectionRange(start + 1, start + 1)
  } catch {
    // Fields without a caret (numbers in some browsers) keep theirs.
  }
  el.dispatchEvent(new Event('input', { bubbles: true }))
}

/**
 * Applies keys that were typed while a field was busy, in order, each to
 * the field that has the focus by then: Tab moves on, Enter and the keys of
 * a picker go to its handlers, characters are typed into a text field.
 */
export async function replayKeys(at: HTMLElement | null, keys: string[]): Promise<void> {
  let el = at
  for (const key of keys) {
    if (!el) return
    if (key === 'Tab' || key === 'Shift+Tab') focusNext(el, key === 'Shift+Tab')
    else if (key.length === 1 && el instanceof HTMLInputElement) typeChar(el, key)
    else el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
    // Each key sees what the one before it drew.
    await new Promise((r) => setTimeout(r, 0))
    el = document.activeElement as HTMLElement | null
  }
}
