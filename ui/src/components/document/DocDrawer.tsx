import type { ReactNode } from 'react'
import { Modal } from '../Modal'

interface DocDrawerProps {
  /** The frame's close: the list stays where it was. */
  onClose: () => void
  title: ReactNode
  footer: ReactNode
  /** Ctrl+S (⌘+S): the form's save, absent while it cannot save (a view, a form still loading). */
  onSave?: () => void
  children?: ReactNode
}

/** The drawer a document opens in, its view or its form: the whole window, over the list. */
export function DocDrawer({ children, ...p }: DocDrawerProps) {
  return (
    <Modal open drawer size="full" {...p}>
      {children}
    </Modal>
  )
}
