// The stack of what is drawn above the page: open lists and calendars
// (popups), confirmations, dialogs and drawers. Escape belongs to the topmost
// layer only, so closing a product list never closes the sale drawer under
// it and loses what was typed. Ctrl+S belongs to the topmost dialog, and
// saves it when that dialog offers saving.

export type LayerKind = 'popup' | 'dialog'

export interface LayerHandlers {
  kind: LayerKind
  /** Escape pressed while this layer is on top; absent: Escape does nothing here. */
  onEscape?: () => void
  /** Ctrl+S (⌘+S) while this is the topmost dialog. */
  onSave?: () => void
}

interface Layer {
  id: number
  get: () => LayerHandlers
}

const stack: Layer[] = []
let seq = 0
let installed = false

function onKey(e: KeyboardEvent) {
  if (stack.length === 0) return
  if (e.key === 'Escape') {
    // A field that used Escape for itself (an inline editor) said so.
    if (e.defaultPrevented) return
    const top = stack[stack.length - 1].get()
    e.preventDefault()
    e.stopPropagation()
    top.onEscape?.()
    return
  }
  if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && (e.key === 's' || e.key === 'S')) {
    for (let i = stack.length - 1; i >= 0; i--) {
      const l = stack[i].get()
      if (l.kind !== 'dialog') continue
      // The browser's own "save page" never makes sense over a form.
      e.preventDefault()
      l.onSave?.()
      return
    }
  }
}

function install() {
  if (installed || typeof window === 'undefined') return
  installed = true
  window.addEventListener('keydown', onKey)
}

/**
 * Puts a layer on top of the stack; `get` is read at each key press, so a
 * layer always answers with its current handlers. Returns the removal.
 */
export function pushLayer(get: () => LayerHandlers): () => void {
  install()
  const layer = { id: ++seq, get }
  stack.push(layer)
  return () => {
    const i = stack.indexOf(layer)
    if (i >= 0) stack.splice(i, 1)
  }
}

/** Whether the layer drawn by `get` is the topmost one (nothing open above it). */
export function isTopLayer(get: () => LayerHandlers): boolean {
  return stack.length > 0 && stack[stack.length - 1].get === get
}

/** True when no other layer lies above the given depth (for tests and focus rules). */
export function layerDepth(): number {
  return stack.length
}
