import { useState, type FormEvent } from 'react'
import { Trans, useTranslation } from 'react-i18next'
import { Input } from '../components/Input'
import { Button } from '../components/Button'
import { AuthFrame } from './AuthFrame'
import { probeNeedsSetup } from './useAuthGate'
import { beginSession } from './beginSession'
import { registerOwner, type OwnerRegistration } from './api'
import { AuthRefusal } from './SignIn'

/** User names keep only lower-case a–z, digits, "_" and ".". */
export function cleanUsername(s: string): string {
  return s.toLowerCase().replace(/[^a-z0-9_.]/g, '')
}

export function OwnerSetupScreen() {
  const { t } = useTranslation()
  const [fullName, setFullName] = useState('')
  const [username, setUsername] = useState('')
  const [email, setEmail] = useState('')
  const [password, setPassword] = useState('')
  const [again, setAgain] = useState('')
  const [error, setError] = useState('')
  const [note, setNote] = useState('')
  const [busy, setBusy] = useState(false)

  const submit = async (e: FormEvent) => {
    e.preventDefault()
    if (password.length < 6) return setError(t('auth.passwordMin6'))
    if (password !== again) return setError(t('auth.passwordMismatch'))
    if (username.length < 3) return setError(t('auth.usernameMin'))
    setError('')
    setBusy(true)
    try {
      const owner: OwnerRegistration = { username, password, full_name: fullName.trim() }
      if (email.trim()) owner.email = email.trim()
      beginSession(await registerOwner(owner))
    } catch (err) {
      const b = (err as { response?: { data?: { error?: unknown } } })?.response?.data
      setError(typeof b?.error === 'string' && b.error ? b.error : t('auth.registerFailed'))
    } finally {
      setBusy(false)
    }
  }

  const hasAccount = async () => {
    setNote('')
    const needs = await probeNeedsSetup(5_000)
    if (needs === true) setNote(t('auth.noAccountYet'))
    else if (needs === false) window.location.reload()
    else setNote(t('auth.serverNotReady'))
  }

  return (
    <AuthFrame titleKeys={['auth.setupTitleLine1', 'auth.setupTitleLine2', 'auth.setupSubtitle']}>
      <h1 className="text-2xl font-semibold">{t('auth.setupTitle')}</h1>
      <p className="mb-6 mt-1 text-sm text-muted-foreground">
        <Trans i18nKey="auth.ownerNote" components={{ strong: <strong /> }} />
      </p>
      <form onSubmit={submit} className="space-y-3" noValidate>
        <AuthRefusal text={error} />
        <Input
          label={t('auth.fullName')}
          required
          // The first run starts at its first field, not at the language switch before it.
          autoFocus
          placeholder={t('auth.fullNamePlaceholder')}
          value={fullName}
          onChange={(e) => setFullName(e.target.value)}
        />
        <Input
          label={t('auth.username')}
          required
          autoComplete="username"
          placeholder={t('auth.setupUsernamePlaceholder')}
          value={username}
          onChange={(e) => setUsername(cleanUsername(e.target.value))}
        />
        <Input
          label={t('auth.emailOptional')}
          type="email"
          autoComplete="email"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
        />
        <Input
          label={t('auth.password')}
          required
          type="password"
          autoComplete="new-password"
          placeholder={t('auth.passwordPlaceholderMin')}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <Input
          label={t('auth.passwordAgain')}
          required
          type="password"
          autoComplete="new-password"
          value={again}
          onChange={(e) => setAgain(e.target.value)}
        />
        <Button type="submit" size="lg" loading={busy} className="w-full justify-center">
          {t('auth.setupButton')}
        </Button>
      </form>
      <p className="mt-4 text-center text-sm">
        {t('auth.hasAccount')}{' '}
        <button type="button" className="text-primary hover:underline" onClick={() => void hasAccount()}>
          {t('auth.login')}
        </button>
      </p>
      {note && (
        <p role="status" className="mt-2 text-center text-sm text-muted-foreground">
          {note}
        </p>
      )}
    </AuthFrame>
  )
}
