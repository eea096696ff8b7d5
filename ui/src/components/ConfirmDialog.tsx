import { useEffect, useId, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Modal } from './Modal'
import { Button } from './Button'

export function ConfirmDialog({
  open,
  title,
  message,
  onConfirm,
  onCancel,
  loading,
  variant = 'destructive',
}: {
  open: boolean
  title: string
  message: string
  onConfirm: () => void
  onCancel: () => void
  loading?: boolean
  variant?: 'default' | 'destructive'
}) {
  const { t } = useTranslation()
  return (
    <Modal
      open={open}
      onClose={loading ? undefined : onCancel}
      title={title}
      size="sm"
      footer={
        <>
          <Button variant="outline" disabled={loading} onClick={onCancel}>
            {t('ui.cancel')}
          </Button>
          <Button variant={variant === 'destructive' ? 'destructive' : 'default'} loading={loading} onClick={onConfirm}>
            {t('ui.confirm')}
          </Button>
        </>
      }
    >
      <p className="whitespace-pre-line">{message}</p>
    </Modal>
  )
}

export function PromptDialog({
  open,
  title,
  label,
  message,
  defaultValue = '',
  submitLabel,
  onSubmit,
  onClose,
}: {
  open: boolean
  title: string
  label: string
  message?: string
  defaultValue?: string
  submitLabel?: string
  onSubmit: (text: string) => void
  onClose: () => void
}) {
  const { t } = useTranslation()
  const id = useId()
  const [text, setText] = useState(defaultValue)
  useEffect(() => {
    if (open) setText(defaultValue)
  }, [open, defaultValue])
  const submit = () => {
    const v = text.trim()
    if (v) onSubmit(v)
  }
  return (
    <Modal
      open={open}
      onClose={onClose}
      title={title}
      size="sm"
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('ui.cancel')}
          </Button>
          <Button disabled={!text.trim()} onClick={submit}>
            {submitLabel ?? t('common.save')}
          </Button>
        </>
      }
    >
      {message && <p className="mb-2 whitespace-pre-line text-sm">{message}</p>}
      <label htmlFor={id} className="mb-1 block text-xs font-medium text-muted-foreground">
        {label}
      </label>
      <input
        id={id}
        autoFocus
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => e.key === 'Enter' && submit()}
        className="h-9 w-full rounded-lg border px-3"
      />
    </Modal>
  )
}

export function Switch({
  checked,
  onChange,
  label,
  disabled,
}: {
  checked: boolean
  onChange: (v: boolean) => void
  label: string
  disabled?: boolean
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation()
        onChange(!checked)
      }}
      className={`relative inline-flex h-5 w-9 items-center rounded-full transition disabled:opacity-50 ${checked ? 'bg-primary' : 'bg-input'}`}
    >
      <span
        className={`inline-block h-4 w-4 rounded-full bg-white shadow transition ${checked ? 'translate-x-4' : 'translate-x-0.5'}`}
      />
    </button>
  )
}
