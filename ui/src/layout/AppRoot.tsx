import { useAuthStore } from '../stores/auth'
import { useAppStore } from '../stores/app'
import { useAuthGate } from '../auth/useAuthGate'
import { BootSplash } from '../auth/BootSplash'
import { LoginScreen } from '../auth/LoginScreen'
import { OwnerSetupScreen } from '../auth/OwnerSetupScreen'
import { PasswordDialog } from '../auth/PasswordDialog'
import { DialogHost } from '../components/DialogHost'
import { NoticeDialog } from '../components/NoticeDialog'
import { ConnectionBanner } from './ConnectionBanner'
import { ErrorScreen } from './ErrorScreen'
import { Header } from './Header'
import { PageHost } from './PageHost'
import { Sidebar } from './Sidebar'

function Gate() {
  const { phase, error, retry } = useAuthGate()
  if (phase === 'need-setup') return <OwnerSetupScreen />
  if (phase === 'need-login') return <LoginScreen />
  return <BootSplash phase={phase} error={error} retry={retry} />
}

function Layout() {
  const collapsed = useAppStore((s) => s.sidebarCollapsed)
  const mustChange = useAuthStore((s) => s.user?.must_change_password === true)
  return (
    <>
      <Sidebar />
      <Header />
      <main className={`min-h-screen overflow-x-clip pt-14 transition-[margin] ${collapsed ? 'ml-16' : 'ml-60'}`}>
        <div className="mx-auto max-w-[1680px] p-6">
          <PageHost />
        </div>
      </main>
      <ConnectionBanner />
      <NoticeDialog />
      {mustChange && <PasswordDialog open forced />}
      <DialogHost />
    </>
  )
}

export function AppRoot() {
  const signedIn = useAuthStore((s) => !!s.accessToken)
  return <ErrorScreen>{signedIn ? <Layout /> : <Gate />}</ErrorScreen>
}
