import { useState, type FormEvent, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Lock, User } from 'lucide-react'
import { errorBody, isUnreachable } from '../api/errors'
import { Input } from '../components/Input'
import type { AuthAnswer } from './beginSession'
import { signIn } from './api'

/**
 * Why a sign-in was refused: the server's own text (its `message`, else its
 * `error`), else that the name or password is wrong. A sign-in that got no
 * answer says the server cannot be reached, never that the password is wrong.
 */
function refusalText(err: unknown, t: (k: string) => string): string {
  if (isUnreachable(err)) return t('common.unreachable')
  const b = errorBody(err)
  if (typeof b?.message === 'string' && b.message) return b.message
  if (typeof b?.error === 'string' && b.error) return b.error
  return t('auth.loginError')
}

/**
 * The state of a sign-in form: the name and password, the refusal and the
 * wait. Both must be filled before anything is sent; `onSignedIn` is handed
 * the server's answer.
 */
export function useSignIn(initialUsername: string, onSignedIn: (answer: AuthAnswer) => void) {
  const { t } = useTranslation()
  const [username, setUsername] = useState(initialUsername)
  const [password, setPassword] = useState('')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)

  const submit = async (e?: FormEvent) => {
    e?.preventDefault()
    if (!username.trim()) return setError(t('auth.usernameRequired'))
    if (!password) return setError(t('auth.passwordRequired'))
    setError('')
    setBusy(true)
    try {
      onSignedIn(await signIn(username.trim(), password))
    } catch (err) {
      setError(refusalText(err, t))
    } finally {
      setBusy(false)
    }
  }

  return { username, setUsername, password, setPassword, error, busy, submit }
}

/** The refusal above the fields of a sign-in or set-up form. */
export function AuthRefusal({ text }: { text: string }) {
  if (!text) return null
  return (
    <p
      role="alert"
      className="rounded-lg border border-destructive/30 bg-destructive/10 px-3 py-2 text-sm text-destructive"
    >
      {text}
    </p>
  )
}

/** The refusal, the user name and the password of a sign-in form; `between` stands under the user name. */
export function SignInFields({
  form,
  usernamePlaceholder,
  focusUsername = false,
  focusPassword = false,
  between,
}: {
  form: ReturnType<typeof useSignIn>
  usernamePlaceholder?: string
  /** The name is to be typed first (another account than the one shown). */
  focusUsername?: boolean
  /** The name is known already: the password is what is left to type. */
  focusPassword?: boolean
  between?: ReactNode
}) {
  const { t } = useTranslation()
  return (
    <>
      <AuthRefusal text={form.error} />
      <Input
        label={t('auth.username')}
        required
        autoComplete="username"
        autoFocus={focusUsername}
        placeholder={usernamePlaceholder}
        icon={<User className="h-4 w-4" />}
        value={form.username}
        onChange={(e) => form.setUsername(e.target.value)}
      />
      {between}
      <Input
        label={t('auth.password')}
        required
        type="password"
        autoComplete="current-password"
        autoFocus={focusPassword}
        placeholder="••••••••"
        icon={<Lock className="h-4 w-4" />}
        value={form.password}
        onChange={(e) => form.setPassword(e.target.value)}
      />
    </>
  )
}
