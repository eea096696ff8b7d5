import { useEffect, useRef, useState, type FormEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { Lock, User } from 'lucide-react'
import { api } from '../api/client'
import { errorText } from '../api/errors'
import { Button } from '../components/Button'
import { Input } from '../components/Input'
import { Modal } from '../components/Modal'
import { useAuthStore, type EndedSession } from '../stores/auth'
import type { AuthAnswer } from './beginSession'

/**
 * Takes every part of the page but the one holding `keep` out of reach (the
 * frame, forms and drawers of the ended session): no pointer, key or screen
 * reader gets to them, so nothing there passes for signed in. Returns the
 * undoing.
 */
function setAsideAllBut(keep: Element): () => void {
  const set: Element[] = []
  for (const el of Array.from(document.body.children)) {
    if (el.contains(keep) || el.hasAttribute('inert')) continue
    el.setAttribute('inert', '')
    el.setAttribute('aria-hidden', 'true')
    set.push(el)
  }
  return () => {
    for (const el of set) {
      el.removeAttribute('inert')
      el.removeAttribute('aria-hidden')
    }
  }
}

/**
 * Signing in again over the pages of a session that ended on its own. The
 * same user finds every page as it was, open forms and what was typed in
 * them; another user starts afresh on the dashboard.
 */
export function SessionEndedDialog({ ended }: { ended: EndedSession }) {
  const { t } = useTranslation()
  const [username, setUsername] = useState(ended.user.username)
  const [password, setPassword] = useState('')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const sameUser = username.trim().toLowerCase() === ended.user.username.toLowerCase()
  // Until the session is back, the pages under the prompt are kept but out
  // of reach: what they show (the user's name, menus, forms) is not signed in.
  const form = useRef<HTMLFormElement>(null)
  useEffect(() => (form.current ? setAsideAllBut(form.current) : undefined), [])

  const submit = async (e?: FormEvent) => {
    e?.preventDefault()
    if (!username.trim()) return setError(t('auth.usernameRequired'))
    if (!password) return setError(t('auth.passwordRequired'))
    setError('')
    setBusy(true)
    try {
      const res = await api.post<AuthAnswer>('/auth/login', { username: username.trim(), password })
      const answer = res.data
      // The pages of one user are no one else's to see: another account opens the frame anew.
      if (answer.user.id !== ended.user.id) window.history.replaceState(null, '', '/')
      useAuthStore.getState().setSession(answer.user, answer.access_token, answer.refresh_token)
    } catch (err) {
      setError(errorText(err, t('auth.loginError')))
    } finally {
      setBusy(false)
    }
  }

  return (
    <Modal
      open
      size="sm"
      z={900}
      closable={false}
      title={t('auth.sessionEndedTitle')}
      footer={
        <Button loading={busy} onClick={() => void submit()}>
          {t('auth.sessionSignInAgain')}
        </Button>
      }
    >
      <form ref={form} onSubmit={submit} className="space-y-3" noValidate>
        <p className="text-sm">{t(ended.reason === 'elsewhere' ? 'auth.sessionElsewhere' : 'auth.sessionExpired')}</p>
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
          icon={<User className="h-4 w-4" />}
          value={username}
          onChange={(e) => setUsername(e.target.value)}
        />
        {!sameUser && <p className="text-xs text-muted-foreground">{t('auth.sessionOtherUser')}</p>}
        <Input
          label={t('auth.password')}
          required
          type="password"
          autoComplete="current-password"
          autoFocus
          placeholder="••••••••"
          icon={<Lock className="h-4 w-4" />}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {/* Enter in a field submits. */}
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
    </Modal>
  )
}
