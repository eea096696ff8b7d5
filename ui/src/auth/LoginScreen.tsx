import { useState, type FormEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { Lock, User } from 'lucide-react'
import { api } from '../api/client'
import { Input } from '../components/Input'
import { Button } from '../components/Button'
import { Modal } from '../components/Modal'
import { AuthFrame } from './AuthFrame'
import { beginSession, type AuthAnswer } from './beginSession'

/** `ownerMissing`: the server has no account yet (seen from a browser, which never creates the first owner). */
export function LoginScreen({ ownerMissing = false }: { ownerMissing?: boolean }) {
  const { t } = useTranslation()
  const [username, setUsername] = useState('')
  const [password, setPassword] = useState('')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const [forgot, setForgot] = useState(false)

  const submit = async (e: FormEvent) => {
    e.preventDefault()
    if (!username.trim()) return setError(t('auth.usernameRequired'))
    if (!password) return setError(t('auth.passwordRequired'))
    setError('')
    setBusy(true)
    try {
      const res = await api.post<AuthAnswer>('/auth/login', { username: username.trim(), password })
      beginSession(res.data)
    } catch (err) {
      const b = (err as { response?: { data?: { message?: unknown; error?: unknown } } })?.response?.data
      setError(
        typeof b?.message === 'string' && b.message
          ? b.message
          : typeof b?.error === 'string' && b.error
            ? b.error
            : t('auth.loginError'),
      )
    } finally {
      setBusy(false)
    }
  }

  return (
    <AuthFrame titleKeys={['auth.smartTitleLine1', 'auth.smartTitleLine2', 'auth.smartSubtitle']}>
      <h1 className="text-2xl font-semibold">{t('auth.loginTitle')}</h1>
      <p className="mb-6 text-sm text-muted-foreground">{t('auth.loginSubtitle')}</p>
      {ownerMissing && (
        <p role="note" className="mb-4 rounded-lg border border-info/30 bg-info/10 px-3 py-2 text-sm text-info">
          {t('auth.ownerMissingHint')}
        </p>
      )}
      <form onSubmit={submit} className="space-y-4" noValidate>
        {error && (
          <p
            role="alert"
            className="rounded-lg border border-destructive/30 bg-destructive/10 px-3 py-2 text-sm text-destructive"
          >
            {error}
          </p>
        )}
        <Input
          label={t('auth.username')}
          required
          autoComplete="username"
          placeholder={t('auth.usernamePlaceholder')}
          icon={<User className="h-4 w-4" />}
          value={username}
          onChange={(e) => setUsername(e.target.value)}
        />
        <Input
          label={t('auth.password')}
          required
          type="password"
          autoComplete="current-password"
          placeholder="••••••••"
          icon={<Lock className="h-4 w-4" />}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <div className="flex justify-end">
          <button type="button" className="text-xs text-primary hover:underline" onClick={() => setForgot(true)}>
            {t('auth.forgotPassword')}
          </button>
        </div>
        <Button type="submit" size="lg" loading={busy} className="w-full justify-center">
          {t('auth.loginButton')}
        </Button>
      </form>
      <Modal
        open={forgot}
        onClose={() => setForgot(false)}
        title={t('auth.forgotPasswordTitle')}
        size="sm"
        footer={<Button onClick={() => setForgot(false)}>{t('common.close')}</Button>}
      >
        <p>{t('auth.forgotPasswordStaff')}</p>
      </Modal>
    </AuthFrame>
  )
}
