import { create } from 'zustand'

export interface ConfirmRequest {
  id: number
  message: string
  title?: string
  confirmLabel?: string
  /** The label of the answer no (Cancel by default). */
  cancelLabel?: string
  /** The answer no has the focus: Enter keeps things as they are. */
  cancelFirst?: boolean
  variant: 'default' | 'destructive'
  resolve: (yes: boolean) => void
}

export type ToastKind = 'success' | 'error' | 'info'
export interface ToastItem {
  id: number
  message: string
  kind: ToastKind
}

export interface PromptRequest {
  id: number
  title: string
  message: string
  label: string
  submitLabel: string
  resolve: (text: string | null) => void
}

interface DialogState {
  confirms: ConfirmRequest[]
  prompts: PromptRequest[]
  toasts: ToastItem[]
}

// One counter for confirmations and toasts alike.
let nextId = 1

export const useDialogStore = create<DialogState>()(() => ({ confirms: [], prompts: [], toasts: [] }))

/** Queues a confirmation; only the first of the queue is drawn. Resolves true on confirm. */
export function confirmAsk(
  message: string,
  opts: {
    title?: string
    confirmLabel?: string
    cancelLabel?: string
    cancelFirst?: boolean
    variant?: 'default' | 'destructive'
  } = {},
): Promise<boolean> {
  return new Promise((resolve) => {
    const req: ConfirmRequest = {
      id: nextId++,
      message,
      variant: opts.variant ?? 'default',
      title: opts.title,
      confirmLabel: opts.confirmLabel,
      cancelLabel: opts.cancelLabel,
      cancelFirst: opts.cancelFirst,
      resolve,
    }
    useDialogStore.setState((s) => ({ confirms: [...s.confirms, req] }))
  })
}

export function settleConfirm(id: number, yes: boolean): void {
  const req = useDialogStore.getState().confirms.find((c) => c.id === id)
  if (!req) return
  useDialogStore.setState((s) => ({ confirms: s.confirms.filter((c) => c.id !== id) }))
  req.resolve(yes)
}

/**
 * Asks for one required text (a reason that goes into the audit log);
 * resolves with the trimmed text, or null when the user cancels.
 */
export function promptAsk(opts: {
  title: string
  message: string
  label: string
  submitLabel: string
}): Promise<string | null> {
  return new Promise((resolve) => {
    const req: PromptRequest = { id: nextId++, ...opts, resolve }
    useDialogStore.setState((s) => ({ prompts: [...s.prompts, req] }))
  })
}

export function settlePrompt(id: number, text: string | null): void {
  const req = useDialogStore.getState().prompts.find((p) => p.id === id)
  if (!req) return
  useDialogStore.setState((s) => ({ prompts: s.prompts.filter((p) => p.id !== id) }))
  req.resolve(text)
}

export function dismissToast(id: number): void {
  useDialogStore.setState((s) => ({ toasts: s.toasts.filter((x) => x.id !== id) }))
}

export function toast(message: string, kind: ToastKind = 'success', duration = 3_500): void {
  const id = nextId++
  useDialogStore.setState((s) => ({ toasts: [...s.toasts, { id, message, kind }] }))
  setTimeout(() => dismissToast(id), duration)
}
