import { useEffect, useId, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { AlertTriangle, CheckCircle2, Info, X, XCircle } from 'lucide-react'
import { pushLayer } from '../lib/layers'
import { dismissToast, settleConfirm, settlePrompt, useDialogStore, type ToastKind } from '../stores/dialogs'

const toastIcon: Record<ToastKind, typeof Info> = { success: CheckCircle2, error: XCircle, info: Info }

function ConfirmLayer() {
  const { t } = useTranslation()
  const first = useDialogStore((s) => s.confirms[0])
  const okRef = useRef<HTMLButtonElement>(null)
  const noRef = useRef<HTMLButtonElement>(null)
  useEffect(() => {
    if (!first) return
    const before = document.activeElement as HTMLElement | null
    ;(first.cancelFirst ? noRef : okRef).current?.focus()
    // On top of every layer: Escape answers this question, the dialog underneath stays open.
    const pop = pushLayer(() => ({ kind: 'dialog', onEscape: () => settleConfirm(first.id, false) }))
    return () => {
      pop()
      // The answer given, the focus goes back where the question found it.
      if (before?.isConnected && !document.querySelector('[role="alertdialog"]')?.contains(before)) before.focus()
    }
  }, [first])
  if (!first) return null
  const destructive = first.variant === 'destructive'
  return (
    <div
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/40 p-4"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) settleConfirm(first.id, false)
      }}
    >
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`confirm-${first.id}`}
        aria-describedby={`confirm-msg-${first.id}`}
        className="max-h-full w-full max-w-[28rem] overflow-auto overscroll-contain rounded-xl border bg-card p-5 shadow-xl"
      >
        <div className="mb-3 flex items-start gap-2">
          {destructive && <AlertTriangle className="mt-0.5 h-5 w-5 text-destructive" aria-hidden />}
          <h2 id={`confirm-${first.id}`} className="flex-1 font-semibold">
            {first.title ?? t('ui.confirmTitle')}
          </h2>
          <button
            type="button"
            aria-label={t('ui.close')}
            className="rounded p-1 hover:bg-accent"
            onClick={() => settleConfirm(first.id, false)}
          >
            <X className="h-4 w-4" />
          </button>
        </div>
        <p id={`confirm-msg-${first.id}`} className="whitespace-pre-line text-sm">
          {first.message}
        </p>
        <div className="mt-5 flex justify-end gap-2">
          <button
            ref={noRef}
            type="button"
            className="h-9 rounded-lg border px-4 hover:bg-accent"
            onClick={() => settleConfirm(first.id, false)}
          >
            {first.cancelLabel ?? t('ui.cancel')}
          </button>
          <button
            ref={okRef}
            type="button"
            className={`h-9 rounded-lg px-4 font-medium text-white ${destructive ? 'bg-destructive' : 'bg-brand-gradient'}`}
            onClick={() => settleConfirm(first.id, true)}
          >
            {first.confirmLabel ?? t('ui.confirm')}
          </button>
        </div>
      </div>
    </div>
  )
}

function PromptLayer() {
  const { t } = useTranslation()
  const first = useDialogStore((s) => s.prompts[0])
  const [text, setText] = useState('')
  const fieldId = useId()
  useEffect(() => {
    setText('')
    if (!first) return
    return pushLayer(() => ({ kind: 'dialog', onEscape: () => settlePrompt(first.id, null) }))
  }, [first])
  if (!first) return null
  const submit = () => {
    if (text.trim()) settlePrompt(first.id, text.trim())
  }
  return (
    <div
      className="fixed inset-0 z-[1000] flex items-center justify-center bg-black/40 p-4"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) settlePrompt(first.id, null)
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={`prompt-${first.id}`}
        className="max-h-full w-full max-w-[28rem] overflow-auto rounded-xl border bg-card p-5 shadow-xl"
      >
        <div className="mb-3 flex items-start gap-2">
          <AlertTriangle className="mt-0.5 h-5 w-5 text-warning" aria-hidden />
          <h2 id={`prompt-${first.id}`} className="flex-1 font-semibold">
            {first.title}
          </h2>
          <button
            type="button"
            aria-label={t('ui.close')}
            className="rounded p-1 hover:bg-accent"
            onClick={() => settlePrompt(first.id, null)}
          >
            <X className="h-4 w-4" />
          </button>
        </div>
        <p className="mb-3 whitespace-pre-line text-sm">{first.message}</p>
        <label htmlFor={fieldId} className="mb-1 block text-xs font-medium text-muted-foreground">
          {first.label}
          <span className="ml-0.5 text-destructive" aria-hidden>
            *
          </span>
        </label>
        <textarea
          id={fieldId}
          autoFocus
          required
          rows={3}
          value={text}
          onChange={(e) => setText(e.target.value)}
          className="w-full rounded-lg border px-3 py-2 text-sm"
        />
        <div className="mt-4 flex justify-end gap-2">
          <button
            type="button"
            className="h-9 rounded-lg border px-4 hover:bg-accent"
            onClick={() => settlePrompt(first.id, null)}
          >
            {t('ui.cancel')}
          </button>
          <button
            type="button"
            disabled={!text.trim()}
            className="h-9 rounded-lg bg-brand-gradient px-4 font-medium text-white disabled:opacity-50"
            onClick={submit}
          >
            {first.submitLabel}
          </button>
        </div>
      </div>
    </div>
  )
}

function Toasts() {
  const { t } = useTranslation()
  const toasts = useDialogStore((s) => s.toasts)
  // Top centre: a drawer keeps its save button and closing figures at the
  // bottom right and its back and close buttons at the top corners, so a
  // refusal shown here never hides what the user must read or press next.
  return (
    <div
      className="fixed left-1/2 top-3 z-[1100] flex w-80 max-w-[calc(100vw-2rem)] -translate-x-1/2 flex-col gap-2"
      aria-live="polite"
    >
      {toasts.map((x) => {
        const Icon = toastIcon[x.kind]
        return (
          <div
            key={x.id}
            role={x.kind === 'error' ? 'alert' : 'status'}
            className={`flex items-start gap-2 rounded-lg border p-3 shadow-lg ${x.kind === 'error' ? 'border-destructive bg-destructive text-white' : 'bg-card'}`}
          >
            <Icon
              className={`mt-0.5 h-4 w-4 shrink-0 ${x.kind === 'success' ? 'text-success' : x.kind === 'info' ? 'text-info' : ''}`}
              aria-hidden
            />
            <span className="flex-1 whitespace-pre-line text-sm">{x.message}</span>
            <button
              type="button"
              aria-label={t('toast.close')}
              onClick={() => dismissToast(x.id)}
              className="rounded p-0.5 opacity-70 hover:opacity-100"
            >
              <X className="h-3.5 w-3.5" />
            </button>
          </div>
        )
      })}
    </div>
  )
}

/** Confirmations and toasts; drawn above every dialog. */
export function DialogHost() {
  return (
    <>
      <PromptLayer />
      <ConfirmLayer />
      <Toasts />
    </>
  )
}
