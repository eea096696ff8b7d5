// The pages' texts come with the frame, before any page is drawn.
import '../i18n/pageTexts'
import { BrowserRouter, useInRouterContext } from 'react-router'
import { useAuthStore } from '../stores/auth'
import { useAppStore } from '../stores/app'
import { PasswordDialog } from '../auth/PasswordDialog'
import { DialogHost } from '../components/DialogHost'
import { NoticeDialog } from '../components/NoticeDialog'
import { ConnectionBanner } from './ConnectionBanner'
import { Header } from './Header'
import { PageHost } from './PageHost'
import { Sidebar } from './Sidebar'
import { UpdateNotice } from '../update/UpdateNotice'

/**
 * The signed-in frame, loaded apart from the sign-in screens, which need
 * neither it nor the router. The page's router comes with the frame; a host
 * that brings its own (a memory router) keeps it.
 */
export default function Layout() {
  const frame = <Frame />
  return useInRouterContext() ? frame : <BrowserRouter>{frame}</BrowserRouter>
}

function Frame() {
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
      <UpdateNotice />
      <ConnectionBanner />
      <NoticeDialog />
      {mustChange && <PasswordDialog open forced />}
      <DialogHost />
    </>
  )
}
