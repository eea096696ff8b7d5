// Copying a text for the user. The clipboard interface exists only on secure
// pages (the window, https, localhost): a browser on the shop's network over
// plain http has none, and the older copy command of a selected text is all
// that is left there. Callers report "copied" only when this says so.

/** Selects the whole text of `el`, for a copy by hand. */
export function selectTextOf(el: HTMLElement | null): void {
  const sel = window.getSelection()
  if (!el || !sel) return
  const range = document.createRange()
  range.selectNodeContents(el)
  sel.removeAllRanges()
  sel.addRange(range)
}

/** Copies `text` to the clipboard; true only when the copy went through. */
export async function copyToClipboard(text: string, el: HTMLElement | null): Promise<boolean> {
  try {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
      await navigator.clipboard.writeText(text)
      return true
    }
  } catch {
    /* refused: try the copy command below */
  }
  try {
    selectTextOf(el)
    return typeof document.execCommand === 'function' && document.execCommand('copy') === true
  } catch {
    return false
  }
}
