import { useEffect, useState, type FormEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { useAuthStore } from '../stores/auth'
import { Modal } from '../components/Modal'
import { Input } from '../components/Input'
import { Button } from '../components/Button'
import { changePassword, signOut } from './api'

function failureText(err: unknown, fallback: string): string {
  const b = (err as { response?: { data?: { error?: unknown; message?: unknown } } })?.response?.data
  if (b && typeof b.error === 'string' && b.error) return b.error
  if (b && typeof b.message === 'string' && b.message) return b.message
  return fallback
}

// The dialog's fields, its error and its one save: emptied each time it opens.
function usePasswordForm(open: boolean, forced: boolean, setVariant: boolean) {
  const { t } = useTranslation()
  const [oldPw, setOldPw] = useState('')
  const [newPw, setNewPw] = useState('')
  const [again, setAgain] = useState('')
  const [error, setError] = useState('')
  const [done, setDone] = useState(false)
  const [busy, setBusy] = useState(false)

  useEffect(() => {
    if (open) {
      setOldPw('')
      setNewPw('')
      setAgain('')
      setError('')
      setDone(false)
    }
  }, [open])

  const submit = async (e?: FormEvent) => {
    e?.preventDefault()
    if (!setVariant && !oldPw) return setError(t('settings.oldPasswordRequired'))
    if (newPw.length < 6) return setError(t('settings.passwordTooShort'))
    if (newPw !== again) return setError(t('settings.passwordMismatch'))
    if (!setVariant && newPw === oldPw) return setError(t('settings.passwordSameAsOld'))
    setError('')
    setBusy(true)
    try {
      const body = await changePassword(setVariant ? '' : oldPw, newPw)
      const s = useAuthStore.getState()
      if (s.user) {
        s.setSession(
          { ...s.user, must_change_password: false, password_unset: false },
          body.access_token || s.accessToken,
          body.refresh_token || s.refreshToken,
        )
      }
      if (!forced) setDone(true)
    } catch (err) {
      setError(failureText(err, t('settings.passwordError')))
    } finally {
      setBusy(false)
    }
  }

  return { oldPw, setOldPw, newPw, setNewPw, again, setAgain, error, done, busy, submit }
}

type PasswordForm = ReturnType<typeof usePasswordForm>

function PasswordFields({ form, forced, setVariant }: { form: PasswordForm; forced: boolean; setVariant: boolean }) {
  const { t } = useTranslation()
  return (
    <form onSubmit={form.submit} className="space-y-3" noValidate>
      {forced && <p className="text-sm text-muted-foreground">{t('settings.forcedChangeHint')}</p>}
      {setVariant ? (
        <p className="text-sm text-muted-foreground">{t('settings.setPasswordHint')}</p>
      ) : (
        <Input
          type="password"
          autoComplete="current-password"
          label={forced ? t('settings.forcedOldPassword') : t('settings.oldPassword')}
          value={form.oldPw}
          onChange={(e) => form.setOldPw(e.target.value)}
        />
      )}
      <Input
        type="password"
        autoComplete="new-password"
        label={t('settings.newPassword')}
        value={form.newPw}
        onChange={(e) => form.setNewPw(e.target.value)}
      />
      <Input
        type="password"
        autoComplete="new-password"
        label={t('settings.confirmPassword')}
        value={form.again}
        onChange={(e) => form.setAgain(e.target.value)}
      />
      {form.error && (
        <p role="alert" className="rounded-lg bg-destructive/10 px-3 py-2 text-sm text-destructive">
          {form.error}
        </p>
      )}
      <button type="submit" hidden aria-hidden tabIndex={-1} />
    </form>
  )
}

/**
 * Normal mode: opened from the header ("set password" when the account has no
 * password of its own). Forced mode: drawn over every page while the stored
 * user must replace a temporary password; it cannot be closed.
 */
export function PasswordDialog({
  open,
  onClose,
  forced = false,
}: {
  open: boolean
  onClose?: () => void
  forced?: boolean
}) {
  const { t } = useTranslation()
  const user = useAuthStore((s) => s.user)
  const setVariant = !forced && user?.password_unset === true
  const form = usePasswordForm(open, forced, setVariant)
  const { busy, submit } = form

  const title = forced
    ? t('settings.forcedChangeTitle')
    : setVariant
      ? t('settings.setPassword')
      : t('settings.changePassword')
  if (form.done) {
    return (
      <Modal
        open={open}
        onClose={onClose}
        title={title}
        size="sm"
        footer={<Button onClick={onClose}>{t('common.close')}</Button>}
      >
        <p role="status" className="font-medium text-success">
          {t('settings.passwordChanged')}
        </p>
        <p className="mt-1 text-sm text-muted-foreground">{t('settings.passwordChangedHint')}</p>
      </Modal>
    )
  }
  return (
    <Modal
      open={open}
      onClose={forced ? undefined : onClose}
      closable={!forced}
      z={forced ? 800 : 50}
      title={title}
      size="sm"
      footer={
        <>
          {forced ? (
            <Button variant="outline" onClick={() => void signOut()}>
              {t('header.signOut')}
            </Button>
          ) : (
            <Button variant="outline" onClick={onClose}>
              {t('common.cancel')}
            </Button>
          )}
          <Button loading={busy} onClick={() => void submit()}>
            {forced ? t('settings.forcedChangeSubmit') : t('settings.submit')}
          </Button>
        </>
      }
    >
      <PasswordFields form={form} forced={forced} setVariant={setVariant} />
    </Modal>
  )
}
