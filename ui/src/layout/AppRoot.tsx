import { lazy, Suspense, useEffect, useRef } from 'react'
import { useAuthStore } from '../stores/auth'
import { useAuthGate } from '../auth/useAuthGate'
import { BootSplash } from '../auth/BootSplash'
import { LoginScreen } from '../auth/LoginScreen'
import { OwnerSetupScreen } from '../auth/OwnerSetupScreen'
import { spendFirstProbe } from '../auth/firstProbe'
import { SessionEndedDialog } from '../auth/SessionEndedDialog'
import { ErrorScreen } from './ErrorScreen'

// The frame and its pages stay out of the first download: the sign-in screen
// must be usable before they are even fetched.
const loadLayout = () => import('./Layout')
const Layout = lazy(loadLayout)

function Gate() {
  const { phase, error, retry, ownerMissing } = useAuthGate()
  const signInShown = phase === 'need-login' || phase === 'need-setup'
  useEffect(() => {
    if (!signInShown) return
    // Fetched while the user types, so signing in shows the frame at once.
    const id = setTimeout(() => void loadLayout().catch(() => undefined), 300)
    return () => clearTimeout(id)
  }, [signInShown])
  if (phase === 'need-setup') return <OwnerSetupScreen />
  if (phase === 'need-login') return <LoginScreen ownerMissing={ownerMissing} />
  return <BootSplash phase={phase} error={error} retry={retry} />
}

export function AppRoot() {
  const signedIn = useAuthStore((s) => !!s.accessToken)
  const ended = useAuthStore((s) => (s.accessToken ? null : s.ended))
  // The frame belongs to one user: it stays while that user's session ended
  // on its own (with what was typed), and is built anew for another user.
  const frameOf = useAuthStore((s) => (s.accessToken ? (s.user?.id ?? '') : (s.ended?.user.id ?? null)))
  // A page that starts signed in does not show the gate now; the server's
  // first answers would be stale by the time a sign-out brings it back.
  // Only the state at load counts.
  const signedInAtLoad = useRef(signedIn)
  useEffect(() => {
    if (signedInAtLoad.current) spendFirstProbe()
  }, [])
  return (
    <ErrorScreen>
      {frameOf !== null ? (
        <Suspense fallback={null}>
          <Layout key={frameOf} />
          {ended && <SessionEndedDialog ended={ended} />}
        </Suspense>
      ) : (
        <Gate />
      )}
    </ErrorScreen>
  )
}
