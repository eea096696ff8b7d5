import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router'
import { ChevronRight, KeyRound, LogOut, Monitor, Moon, Settings, Sun } from 'lucide-react'
import { shownUser, useAuthStore } from '../stores/auth'
import { useAppStore, type Theme } from '../stores/app'
import { signOut } from '../auth/api'
import { invokeCommand } from '../lib/platform'
import { GROUPS, SETTINGS_ENTRY, entryForBreadcrumb } from './pages'
import { usePermissionView } from '../stores/permissions'
import { canViewEntry } from './permissions'
import { PasswordDialog } from '../auth/PasswordDialog'
import { LangButton } from './LangButton'

const nextTheme: Record<Theme, Theme> = { light: 'dark', dark: 'system', system: 'light' }
const themeTip: Record<Theme, string> = {
  light: 'header.themeLight',
  dark: 'header.themeDark',
  system: 'header.themeSystem',
}
const roleKey: Record<string, string> = {
  owner: 'master.employees.roleOwner',
  admin: 'master.employees.roleAdmin',
  manager: 'master.employees.roleManager',
  sales: 'master.employees.roleSales',
  staff: 'master.employees.roleStaff',
}

// The program's version, shown in the user menu; none outside the desktop window.
function useAppVersion() {
  const [version, setVersion] = useState<string | null>(null)
  useEffect(() => {
    invokeCommand<string>('get_app_version').then(
      (v) => typeof v === 'string' && setVersion(v),
      () => undefined,
    )
  }, [])
  return version
}

// A press outside the open menu closes it.
function useCloseOnOutside(open: boolean, ref: RefObject<HTMLDivElement | null>, close: () => void) {
  useEffect(() => {
    if (!open) return
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close()
    }
    document.addEventListener('mousedown', onDown)
    return () => document.removeEventListener('mousedown', onDown)
  }, [open, ref, close])
}

function Breadcrumb({ entry }: { entry: ReturnType<typeof entryForBreadcrumb> }) {
  const { t } = useTranslation()
  return (
    <nav aria-label={t('header.breadcrumb')} className="flex flex-1 items-center gap-1 text-sm">
      {entry ? (
        <>
          {entry.group && (
            <>
              <span className="text-muted-foreground">{t(GROUPS[entry.group].label)}</span>
              <ChevronRight className="h-3.5 w-3.5 text-muted-foreground" aria-hidden />
            </>
          )}
          <span className="font-medium">{t(entry.label)}</span>
        </>
      ) : (
        <span className="font-medium">{t('nav.dashboard')}</span>
      )}
    </nav>
  )
}

function UserMenuItems({
  name,
  version,
  onClose,
  onPassword,
}: {
  name: string
  version: string | null
  onClose: () => void
  onPassword: () => void
}) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const user = useAuthStore(shownUser)
  const view = usePermissionView()
  const role = user?.role ?? ''
  const unset = user?.password_unset === true
  return (
    <div role="menu" className="nav-in absolute right-0 mt-1 w-64 rounded-lg border bg-popover p-1 shadow-lg">
      <div className="border-b px-3 py-2">
        <p className="font-medium">{name}</p>
        <p className="text-xs text-muted-foreground">
          {user?.email || user?.username} · {roleKey[role] ? t(roleKey[role]) : role}
        </p>
        {version && <p className="mt-1 text-[11px] text-muted-foreground">Mervane v{version}</p>}
      </div>
      {canViewEntry(SETTINGS_ENTRY, view, role) && (
        <button
          type="button"
          role="menuitem"
          className="flex w-full items-center gap-2 rounded px-3 py-2 text-left hover:bg-accent"
          onClick={() => {
            onClose()
            navigate('/settings')
          }}
        >
          <Settings className="h-4 w-4" aria-hidden />
          {t('nav.settings')}
        </button>
      )}
      <button
        type="button"
        role="menuitem"
        className="flex w-full items-center gap-2 rounded px-3 py-2 text-left hover:bg-accent"
        onClick={() => {
          onClose()
          onPassword()
        }}
      >
        <KeyRound className="h-4 w-4" aria-hidden />
        {unset ? t('settings.setPassword') : t('settings.changePassword')}
      </button>
      <button
        type="button"
        role="menuitem"
        className="flex w-full items-center gap-2 rounded px-3 py-2 text-left text-destructive hover:bg-accent"
        onClick={() => {
          onClose()
          void signOut()
        }}
      >
        <LogOut className="h-4 w-4" aria-hidden />
        {t('header.signOut')}
      </button>
    </div>
  )
}

export function Header() {
  const { t } = useTranslation()
  const location = useLocation()
  const user = useAuthStore(shownUser)
  const theme = useAppStore((s) => s.theme)
  const setTheme = useAppStore((s) => s.setTheme)
  const collapsed = useAppStore((s) => s.sidebarCollapsed)
  const [menu, setMenu] = useState(false)
  const [pwOpen, setPwOpen] = useState(false)
  const menuRef = useRef<HTMLDivElement>(null)
  const closeMenu = useCallback(() => setMenu(false), [])

  const version = useAppVersion()
  useCloseOnOutside(menu, menuRef, closeMenu)

  const entry = entryForBreadcrumb(location.pathname)
  const ThemeIcon = theme === 'light' ? Sun : theme === 'dark' ? Moon : Monitor
  const name = user?.full_name ?? ''
  const initial = name.trim() ? name.trim()[0].toUpperCase() : 'U'

  return (
    <header
      className={`fixed right-0 top-0 z-30 flex h-14 items-center gap-3 border-b bg-card/85 px-4 backdrop-blur ${collapsed ? 'left-16' : 'left-60'}`}
    >
      <Breadcrumb entry={entry} />
      <LangButton />
      <button
        type="button"
        onClick={() => setTheme(nextTheme[theme])}
        title={t(themeTip[theme])}
        aria-label={t(themeTip[theme])}
        className="h-8 w-8 rounded-lg border hover:bg-accent"
      >
        <ThemeIcon className="mx-auto h-4 w-4" aria-hidden />
      </button>
      <div className="relative" ref={menuRef}>
        <button
          type="button"
          aria-haspopup="menu"
          aria-expanded={menu}
          onClick={() => setMenu((m) => !m)}
          className="flex items-center gap-2 rounded-lg px-2 py-1 hover:bg-accent"
        >
          <span
            className="flex h-8 w-8 items-center justify-center rounded-full bg-brand-gradient text-sm font-semibold text-white"
            aria-hidden
          >
            {initial}
          </span>
          <span className="max-w-40 truncate text-sm">{name}</span>
        </button>
        {menu && <UserMenuItems name={name} version={version} onClose={closeMenu} onPassword={() => setPwOpen(true)} />}
      </div>
      <PasswordDialog open={pwOpen} onClose={() => setPwOpen(false)} />
    </header>
  )
}
