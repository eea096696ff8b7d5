import { useEffect, useId, useRef, type ReactNode, type RefObject } from 'react'
import { createPortal } from 'react-dom'
import { ArrowLeft, X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { isTopLayer, pushLayer, type LayerHandlers } from '../lib/layers'
import { EDIT_EVENT } from '../lib/edits'
import { tabOrder } from '../lib/focus'
import { confirmAsk } from '../stores/dialogs'

const widths = {
  sm: 'max-w-[28rem]',
  md: 'max-w-[42rem]',
  lg: 'max-w-[56rem]',
  xl: 'max-w-[72rem]',
  full: 'max-w-[95vw]',
}

// While any dialog is open the page behind does not scroll.
let openCount = 0
function lockScroll() {
  openCount += 1
  document.body.style.overflow = 'hidden'
}
function unlockScroll() {
  openCount = Math.max(0, openCount - 1)
  if (openCount === 0) document.body.style.overflow = ''
}

export interface ModalProps {
  open: boolean
  onClose?: () => void
  title?: ReactNode
  size?: keyof typeof widths
  footer?: ReactNode
  drawer?: boolean
  children?: ReactNode
  /** Layer: forced dialogs sit above pages, confirmations above everything. */
  z?: number
  closable?: boolean
  /** Ctrl+S (⌘+S) while this is the topmost dialog: the form's own save. */
  onSave?: () => void
  /**
   * Whether the form inside holds unsaved changes; by default the dialog
   * watches what is typed and chosen inside it. False: it never asks.
   */
  dirty?: boolean
  /**
   * The focus opens on the first field still empty (a quick dialog that
   * comes with what was typed in its picker), else on the first field.
   */
  focusEmpty?: boolean
}

const FIELD =
  'input:not([type="hidden"]):not([disabled]), textarea:not([disabled]), select:not([disabled]), button[role="combobox"]:not([disabled])'

/** A typed field with nothing in it yet (a number field at zero says so itself). */
function isEmptyField(el: HTMLElement): boolean {
  if (el.hasAttribute('data-empty')) return true
  return (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) && el.value.trim() === ''
}

/**
 * The first field of a dialog that takes input (not its back or close
 * button), or with `empty` its first empty one; else its first focusable element.
 */
function firstField(box: HTMLElement, empty: boolean): HTMLElement | null {
  const fields = Array.from(box.querySelectorAll<HTMLElement>(FIELD)).filter(
    (el) => !el.closest('[data-popup]') && el.tabIndex >= 0,
  )
  return (
    (empty ? fields.find(isEmptyField) : undefined) ??
    fields[0] ??
    tabOrder(box).find((el) => box.contains(el) && el !== box) ??
    null
  )
}

/** Past the last field of the topmost dialog Tab comes back to its first (Shift+Tab the other way). */
function keepTabInside(e: KeyboardEvent, el: HTMLElement | null, layer: () => LayerHandlers) {
  if (e.key !== 'Tab' || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey || !el) return
  // Only the topmost dialog keeps the Tab (a list or a dialog opened above it has its own).
  if (!isTopLayer(layer) || document.querySelector('[role="alertdialog"]')) return
  const order = tabOrder(el).filter((x) => el.contains(x))
  if (order.length === 0) return
  const at = order.indexOf(document.activeElement as HTMLElement)
  const edge = e.shiftKey ? at <= 0 : at === order.length - 1 || at < 0
  if (!edge) return
  e.preventDefault()
  const next = e.shiftKey ? order[order.length - 1] : order[0]
  next.focus()
}

type Latest = Pick<ModalProps, 'onClose' | 'closable' | 'onSave' | 'dirty' | 'focusEmpty'>

/**
 * One opening of the dialog, set up once and undone on closing in the one
 * effect: the page's scroll held, the dialog's layer (Escape, Ctrl+S), the
 * focus into the dialog, what is typed watched, Tab kept inside; then the
 * focus back to the opener.
 */
function useDialogOpening(
  open: boolean,
  box: RefObject<HTMLDivElement | null>,
  touched: RefObject<boolean>,
  latest: RefObject<Latest>,
  closeNow: RefObject<() => Promise<void>>,
) {
  useEffect(() => {
    if (!open) return
    lockScroll()
    const opener = document.activeElement as HTMLElement | null
    touched.current = false
    // Escape reaches this dialog only while nothing lies above it (an open
    // list, a calendar, a confirmation, a dialog opened from this one).
    const layer = (): LayerHandlers => ({
      kind: 'dialog',
      onEscape: () => void closeNow.current(),
      onSave: latest.current.onSave ? () => latest.current.onSave?.() : undefined,
    })
    const pop = pushLayer(layer)
    const el = box.current
    // The focus goes into the dialog, to its first field, unless something inside already took it.
    if (el && !el.contains(document.activeElement)) firstField(el, !!latest.current.focusEmpty)?.focus()
    const onEdit = (e: Event) => {
      const target = e.target as HTMLElement | null
      // Searching (inside an open list, or a search box) changes nothing of the form.
      if (target?.closest?.('[data-popup]') || (target instanceof HTMLInputElement && target.type === 'search')) return
      touched.current = true
    }
    // Tab stays inside the topmost dialog: past its last field it comes back to the first.
    const onTab = (e: KeyboardEvent) => keepTabInside(e, el, layer)
    el?.addEventListener('input', onEdit)
    el?.addEventListener(EDIT_EVENT, onEdit)
    document.addEventListener('keydown', onTab)
    return () => {
      pop()
      unlockScroll()
      el?.removeEventListener('input', onEdit)
      el?.removeEventListener(EDIT_EVENT, onEdit)
      document.removeEventListener('keydown', onTab)
      // Back to the button that opened it, when that is still on the page.
      if (opener?.isConnected && opener !== document.body) opener.focus()
    }
  }, [open, box, touched, latest, closeNow])
}

function TitleBar({
  titleId,
  title,
  drawer,
  closable,
  onClose,
}: {
  titleId: string
  title: ReactNode
  drawer?: boolean
  closable: boolean
  onClose: () => void
}) {
  const { t } = useTranslation()
  return (
    <div className="flex shrink-0 items-center gap-2 border-b px-5 py-3">
      {drawer && closable && (
        <button
          type="button"
          onClick={onClose}
          className="rounded p-1 hover:bg-accent"
          aria-label={t('ui.back')}
          title={t('ui.back')}
        >
          <ArrowLeft className="h-4 w-4" />
        </button>
      )}
      <h2 id={titleId} className="flex-1 text-base font-semibold">
        {title}
      </h2>
      {closable && (
        <button type="button" onClick={onClose} className="rounded p-1 hover:bg-accent" aria-label={t('ui.close')}>
          <X className="h-4 w-4" />
        </button>
      )}
    </div>
  )
}

export function Modal({
  open,
  onClose,
  title,
  size = 'md',
  footer,
  drawer,
  children,
  z = 50,
  closable = true,
  onSave,
  dirty,
  focusEmpty,
}: ModalProps) {
  const { t } = useTranslation()
  const titleId = useId()
  const box = useRef<HTMLDivElement>(null)
  // Something was typed or chosen inside since the dialog opened.
  const touched = useRef(false)
  const asking = useRef(false)
  const latest = useRef({ onClose, closable, onSave, dirty, focusEmpty })
  latest.current = { onClose, closable, onSave, dirty, focusEmpty }

  /**
   * Closing without the form's own buttons (Escape, the margin, the back
   * and close buttons): a form with unsaved changes asks first, and staying
   * is what Enter answers.
   */
  const requestClose = async () => {
    const l = latest.current
    if (!l.closable || asking.current) return
    const changed = l.dirty ?? touched.current
    if (changed) {
      asking.current = true
      const leave = await confirmAsk(t('ui.discardChanges'), {
        title: t('ui.discardTitle'),
        confirmLabel: t('ui.discard'),
        cancelLabel: t('ui.stay'),
        cancelFirst: true,
        variant: 'destructive',
      })
      asking.current = false
      if (!leave) return
    }
    latest.current.onClose?.()
  }
  // The dialog's layer is set up once per opening and closes through the latest requestClose.
  const closeNow = useRef(requestClose)
  closeNow.current = requestClose

  useDialogOpening(open, box, touched, latest, closeNow)
  if (!open) return null
  // Drawn at the end of the document, never inside the element that opened it:
  // a fixed box inside a blurred or transformed ancestor (the header) is placed
  // against that ancestor instead of the window and ends up off screen.
  return createPortal(
    <div
      className="fixed inset-0 flex items-center justify-center bg-black/40 p-4"
      style={{ zIndex: z }}
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget || !closable) return
        // The press on the margin must not take the focus away from the question it raises.
        e.preventDefault()
        void requestClose()
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        className={`flex min-h-0 w-full flex-col rounded-xl border bg-card text-card-foreground shadow-xl ${drawer ? 'h-full max-h-full max-w-[1400px]' : `max-h-[min(90vh,100%)] ${widths[size]}`}`}
      >
        {(title || closable) && (
          <TitleBar
            titleId={titleId}
            title={title}
            drawer={drawer}
            closable={closable}
            onClose={() => void requestClose()}
          />
        )}
        <div className="min-h-0 flex-1 overflow-auto overscroll-contain px-5 py-4">{children}</div>
        {footer && <div className="flex shrink-0 flex-wrap justify-end gap-2 border-t px-5 py-3">{footer}</div>}
      </div>
    </div>,
    document.body,
  )
}
