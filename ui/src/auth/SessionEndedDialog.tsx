import { useEffect, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../components/Button'
import { Modal } from '../components/Modal'
import { useAuthStore, type EndedSession } from '../stores/auth'
import { SignInFields, useSignIn } from './SignIn'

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
 * them; another user starts afresh on the dashboard. An account the server
 * refused (switched off, removed) is told so in the server's words and
 * offered a sign-in with another account, not the same one again.
 */
export function SessionEndedDialog({ ended }: { ended: EndedSession }) {
  const { t } = useTranslation()
  const refused = ended.reason === 'refused'
  const signIn = useSignIn(refused ? '' : ended.user.username, (answer) => {
    // The pages of one user are no one else's to see: another account opens the frame anew.
    if (answer.user.id !== ended.user.id) window.history.replaceState(null, '', '/')
    useAuthStore.getState().setSession(answer.user, answer.access_token, answer.refresh_token)
  })
  const sameUser = signIn.username.trim().toLowerCase() === ended.user.username.toLowerCase()
  // Until the session is back, the pages under the prompt are kept but out
  // of reach: what they show (the user's name, menus, forms) is not signed in.
  const form = useRef<HTMLFormElement>(null)
  useEffect(() => (form.current ? setAsideAllBut(form.current) : undefined), [])

  return (
    <Modal
      open
      size="sm"
      z={900}
      closable={false}
      title={t(refused ? 'auth.sessionRefusedTitle' : 'auth.sessionEndedTitle')}
      footer={
        <Button loading={signIn.busy} onClick={() => void signIn.submit()}>
          {t(refused ? 'auth.login' : 'auth.sessionSignInAgain')}
        </Button>
      }
    >
      <form ref={form} onSubmit={(e) => void signIn.submit(e)} className="space-y-3" noValidate>
        {refused ? (
          <>
            <p role="alert" className="text-sm font-medium text-destructive">
              {ended.message}
            </p>
            <p className="text-sm">{t('auth.sessionRefusedHint')}</p>
          </>
        ) : (
          <p className="text-sm">{t(ended.reason === 'elsewhere' ? 'auth.sessionElsewhere' : 'auth.sessionExpired')}</p>
        )}
        <SignInFields
          form={signIn}
          focusUsername={refused}
          focusPassword={!refused}
          between={!sameUser && <p className="text-xs text-muted-foreground">{t('auth.sessionOtherUser')}</p>}
        />
        {/* Enter in a field submits. */}
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
    </Modal>
  )
}
