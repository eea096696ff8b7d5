import { useEffect, useId, useRef, type ReactNode } from 'react'
import { createPortal } from 'react-dom'
import { ArrowLeft, X } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { pushLayer } from '../lib/layers'

const widths = { sm: 'max-w-[28rem]', md: 'max-w-[42rem]', lg: 'max-w-[56rem]', xl: 'max-w-[72rem]', full: 'max-w-[95vw]' }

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
}

export function Modal({ open, onClose, title, size = 'md', footer, drawer, children, z = 50, closable = true, onSave }: ModalProps) {
  const { t } = useTranslation()
  const titleId = useId()
  const latest = useRef({ onClose, closable, onSave })
  latest.current = { onClose, closable, onSave }
  useEffect(() => {
    if (!open) return
    lockScroll()
    // Escape reaches this dialog only while nothing lies above it (an open
    // list, a calendar, a confirmation, a dialog opened from this one).
    const pop = pushLayer(() => ({
      kind: 'dialog',
      onEscape: () => {
        if (latest.current.closable) latest.current.onClose?.()
      },
      onSave: latest.current.onSave ? () => latest.current.onSave?.() : undefined,
    }))
    return () => {
      pop()
      unlockScroll()
    }
  }, [open])
  if (!open) return null
  // Drawn at the end of the document, never inside the element that opened it:
  // a fixed box inside a blurred or transformed ancestor (the header) is placed
  // against that ancestor instead of the window and ends up off screen.
  return createPortal(
    <div
      className="fixed inset-0 flex items-center justify-center bg-black/40 p-4"
      style={{ zIndex: z }}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && closable) onClose?.()
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={title ? titleId : undefined}
        className={`flex min-h-0 w-full flex-col rounded-xl border bg-card text-card-foreground shadow-xl ${drawer ? 'h-full max-h-full max-w-[1400px]' : `max-h-[min(90vh,100%)] ${widths[size]}`}`}
      >
        {(title || closable) && (
          <div className="flex shrink-0 items-center gap-2 border-b px-5 py-3">
            {drawer && closable && (
              <button type="button" onClick={onClose} className="rounded p-1 hover:bg-accent" aria-label={t('ui.back')} title={t('ui.back')}>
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
        )}
        <div className="min-h-0 flex-1 overflow-auto overscroll-contain px-5 py-4">{children}</div>
        {footer && <div className="flex shrink-0 flex-wrap justify-end gap-2 border-t px-5 py-3">{footer}</div>}
      </div>
    </div>,
    document.body,
  )
}
