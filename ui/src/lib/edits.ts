// A dialog knows that its form holds a change when something typed or
// chosen inside it says so: typed fields raise the browser's own input
// event; pickers, calendars and line buttons, which change the form
// without one, raise this event instead.

export const EDIT_EVENT = 'mervane-edit'

/** Tells the dialog holding `el` that its form now differs from what was opened. */
export function markEdited(el: Element | null | undefined): void {
  el?.dispatchEvent(new CustomEvent(EDIT_EVENT, { bubbles: true }))
}
