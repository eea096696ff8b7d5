import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router'
import { ChevronDown, ChevronsLeft, ChevronsRight, Search } from 'lucide-react'
import { fetchSettings } from '../api/settings'
import { shownUser, useAuthStore } from '../stores/auth'
import { useAppStore } from '../stores/app'
import type { CommissionMode, GroupId, PageEntry } from '../lib/pageEntry'
import { GROUPS, MAIN_NAV, SETTINGS_ENTRY, isActive } from './pages'
import { usePermissionView, viewableOf } from '../stores/permissions'
import { canViewEntry } from './permissions'
import { searchMenu, type Candidate } from './menuSearch'
import { settingOn } from '../lib/settingFlags'
import { fetchPermissionEntries } from './api'

const isMac = typeof navigator !== 'undefined' && /mac/i.test(navigator.userAgent)

function useRightsAndSettings(role: string | undefined): CommissionMode {
  const [mode, setMode] = useState<CommissionMode>('product')
  useEffect(() => {
    let live = true
    usePermissionView.setState({ loaded: false, error: false })
    fetchPermissionEntries()
      .then((entries) => {
        if (!live) return
        usePermissionView.setState({ viewable: viewableOf(entries, role ?? ''), entries, loaded: true, error: false })
      })
      .catch(() => {
        if (live) usePermissionView.setState({ loaded: true, error: true })
      })
    fetchSettings()
      .then((found) => {
        if (!live) return
        const s = found ?? {}
        usePermissionView.setState({ dailyLockOn: settingOn(s.ap_dung_khoa_theo_ngay, false) })
        setMode(
          s.commission_mode === 'revenue_tier' || s.commission_mode === 'group_pct' ? s.commission_mode : 'product',
        )
      })
      .catch(() => undefined)
    return () => {
      live = false
    }
  }, [role])
  return mode
}

const linkCls = (active: boolean, collapsed: boolean) =>
  `flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm transition ${
    active
      ? 'bg-sidebar-gradient text-white shadow'
      : 'text-sidebar-foreground/85 hover:bg-sidebar-accent hover:text-sidebar-accent-foreground'
  } ${collapsed ? 'justify-center px-0' : ''}`

function EntryLink({ entry: e, path, collapsed }: { entry: PageEntry; path: string; collapsed: boolean }) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const Icon = e.icon
  const active = isActive(e, path)
  return (
    <li>
      <a
        href={e.path}
        aria-current={active ? 'page' : undefined}
        title={collapsed ? t(e.label) : undefined}
        className={linkCls(active, collapsed)}
        onClick={(ev) => {
          ev.preventDefault()
          navigate(e.path)
        }}
      >
        <Icon className="h-4 w-4 shrink-0" aria-hidden />
        {/* A long name wraps: cut short, two entries could read alike. */}
        {collapsed ? (
          <span className="sr-only">{t(e.label)}</span>
        ) : (
          <span className="min-w-0 break-words">{t(e.label)}</span>
        )}
      </a>
    </li>
  )
}

type NavGroupData = (typeof GROUPS)[GroupId] & { id: GroupId; entries: PageEntry[] }

function NavGroup({
  group: g,
  open,
  hasActive,
  path,
  collapsed,
  onToggle,
}: {
  group: NavGroupData
  open: boolean
  hasActive: boolean
  path: string
  collapsed: boolean
  onToggle: () => void
}) {
  const { t } = useTranslation()
  const GIcon = g.icon
  return (
    <div className="mt-1">
      {collapsed ? (
        <hr className="my-2 border-sidebar-border" />
      ) : (
        <button
          type="button"
          aria-expanded={open}
          onClick={onToggle}
          className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-xs font-semibold uppercase tracking-wide text-sidebar-muted hover:text-sidebar-foreground"
        >
          <GIcon className="h-4 w-4" aria-hidden />
          <span className="flex-1">{t(g.label)}</span>
          {!open && hasActive && <span className="h-1.5 w-1.5 rounded-full bg-sidebar-primary" aria-hidden />}
          <ChevronDown className={`h-3.5 w-3.5 transition ${open ? 'rotate-180' : ''}`} aria-hidden />
        </button>
      )}
      {(open || collapsed) && (
        <ul className="nav-in space-y-0.5">
          {g.entries.map((e) => (
            <EntryLink key={e.path} entry={e} path={path} collapsed={collapsed} />
          ))}
        </ul>
      )}
    </div>
  )
}

// The menu search's words and highlight live here, not in the box: a folded
// menu drops the box and keeps what was typed. Ctrl/⌘ K unfolds the menu and
// puts the caret in the box once it is drawn.
function useMenuSearch(listed: PageEntry[], showSettings: boolean, setCollapsed: (c: boolean) => void) {
  const { t } = useTranslation()
  const [query, setQuery] = useState('')
  const [hi, setHi] = useState(0)
  const searchRef = useRef<HTMLInputElement>(null)
  const candidates: Candidate<PageEntry>[] = [
    ...listed.map((e) => ({ item: e, label: t(e.label), group: e.group ? t(GROUPS[e.group].label) : '' })),
    ...(showSettings ? [{ item: SETTINGS_ENTRY, label: t(SETTINGS_ENTRY.label), group: t('nav.groupSystem') }] : []),
  ]
  const hits = searchMenu(query, candidates)

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = isMac ? e.metaKey : e.ctrlKey
      if (mod && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'k') {
        e.preventDefault()
        setCollapsed(false)
        setTimeout(() => searchRef.current?.focus(), 0)
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [setCollapsed])

  return { query, setQuery, hi, setHi, hits, searchRef }
}

function MenuSearch({ search }: { search: ReturnType<typeof useMenuSearch> }) {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const { query, setQuery, hi, setHi, hits, searchRef } = search
  const go = (p: string) => navigate(p)
  return (
    <div className="relative px-3 pb-2">
      <Search className="pointer-events-none absolute left-5 top-2.5 h-4 w-4 text-sidebar-muted" aria-hidden />
      <input
        ref={searchRef}
        type="search"
        aria-label={t('nav.menuSearch')}
        placeholder={t('nav.menuSearch')}
        value={query}
        onChange={(e) => {
          setQuery(e.target.value)
          setHi(0)
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' && hits.length) {
            e.preventDefault()
            setHi((h) => (h + 1) % hits.length)
          } else if (e.key === 'ArrowUp' && hits.length) {
            e.preventDefault()
            setHi((h) => (h - 1 + hits.length) % hits.length)
          } else if (e.key === 'Enter') {
            const hit = hits[hi] ?? hits[0]
            if (hit) {
              go(hit.item.path)
              setQuery('')
            }
          } else if (e.key === 'Escape') {
            if (query) setQuery('')
            else (e.target as HTMLInputElement).blur()
          }
        }}
        className="h-9 w-full rounded-lg border border-sidebar-border !bg-sidebar-accent pl-8 pr-14 text-sm !text-sidebar-foreground outline-none"
      />
      <kbd className="pointer-events-none absolute right-5 top-2.5 text-[10px] text-sidebar-muted">
        {isMac ? '⌘K' : 'Ctrl K'}
      </kbd>
      {query && (
        <div className="nav-in absolute inset-x-3 z-50 mt-1 rounded-lg border border-sidebar-border bg-sidebar p-1 shadow-xl">
          {hits.length === 0 ? (
            <p className="px-3 py-2 text-sm text-sidebar-muted">{t('nav.menuSearchNoResult')}</p>
          ) : (
            <ul role="listbox" aria-label={t('nav.menuSearch')}>
              {hits.map((h, i) => (
                <li key={h.item.path} role="option" aria-selected={i === hi}>
                  <button
                    type="button"
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => {
                      go(h.item.path)
                      setQuery('')
                    }}
                    className={`flex w-full items-center justify-between gap-2 rounded px-3 py-1.5 text-left text-sm ${i === hi ? 'bg-sidebar-accent text-white' : ''}`}
                  >
                    <span>{h.label}</span>
                    <span className="text-[11px] text-sidebar-muted">{h.group}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <p className="px-3 py-1 text-[10px] text-sidebar-muted">{t('nav.menuSearchHint')}</p>
        </div>
      )}
    </div>
  )
}

export function Sidebar() {
  const { t } = useTranslation()
  const location = useLocation()
  const role = useAuthStore((s) => shownUser(s)?.role)
  const collapsed = useAppStore((s) => s.sidebarCollapsed)
  const setCollapsed = useAppStore((s) => s.setSidebarCollapsed)
  const view = usePermissionView()
  const mode = useRightsAndSettings(role)
  const path = location.pathname

  const listed = useMemo(
    () => MAIN_NAV.filter((e) => (!e.commission || e.commission === mode) && canViewEntry(e, view, role)),
    [mode, view, role],
  )
  const top = listed.filter((e) => !e.group)
  const groups: NavGroupData[] = (Object.keys(GROUPS) as GroupId[])
    .map((id) => ({ id, ...GROUPS[id], entries: listed.filter((e) => e.group === id) }))
    .filter((g) => g.entries.length > 0)
  const activeGroup = groups.find((g) => g.entries.some((e) => isActive(e, path)))?.id
  const [openGroup, setOpenGroup] = useState<GroupId | undefined>(activeGroup)
  // The group holding the active page opens by itself, in the same render.
  const [seenActive, setSeenActive] = useState(activeGroup)
  if (seenActive !== activeGroup) {
    setSeenActive(activeGroup)
    if (activeGroup) setOpenGroup(activeGroup)
  }
  const showSettings = canViewEntry(SETTINGS_ENTRY, view, role)
  const search = useMenuSearch(listed, showSettings, setCollapsed)

  return (
    <aside
      className={`bg-sidebar-surface fixed inset-y-0 left-0 z-40 flex flex-col border-r border-sidebar-border text-sidebar-foreground transition-[width] ${collapsed ? 'w-16' : 'w-60'}`}
    >
      <div className="flex items-center gap-3 px-4 py-4">
        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-sidebar-gradient text-lg font-bold text-white">
          M
        </span>
        {!collapsed && (
          <div>
            <p className="font-semibold leading-tight">Mervane</p>
            <p className="text-[11px] text-sidebar-muted">{t('app.tagline')}</p>
          </div>
        )}
      </div>
      {!collapsed && <MenuSearch search={search} />}
      <nav aria-label={t('nav.mainMenu')} className="scrollbar-hide flex-1 overflow-y-auto px-2 pb-2">
        {view.error && role !== 'owner' && role !== 'admin' && !collapsed && (
          <p role="note" className="mb-2 rounded-lg bg-warning/20 px-3 py-2 text-xs text-sidebar-foreground">
            {t('nav.permError')}
          </p>
        )}
        <ul className="space-y-0.5">
          {top.map((e) => (
            <EntryLink key={e.path} entry={e} path={path} collapsed={collapsed} />
          ))}
        </ul>
        {groups.map((g) => {
          const open = openGroup === g.id
          return (
            <NavGroup
              key={g.id}
              group={g}
              open={open}
              hasActive={g.id === activeGroup}
              path={path}
              collapsed={collapsed}
              onToggle={() => setOpenGroup(open ? undefined : g.id)}
            />
          )
        })}
      </nav>
      <div className="border-t border-sidebar-border p-2">
        {showSettings && (
          <ul>
            <EntryLink entry={SETTINGS_ENTRY} path={path} collapsed={collapsed} />
          </ul>
        )}
        <button
          type="button"
          onClick={() => setCollapsed(!collapsed)}
          className={linkCls(false, collapsed)}
          aria-label={collapsed ? t('nav.expand') : t('nav.collapse')}
        >
          {collapsed ? (
            <ChevronsRight className="h-4 w-4" aria-hidden />
          ) : (
            <ChevronsLeft className="h-4 w-4" aria-hidden />
          )}
          {!collapsed && <span>{t('nav.collapse')}</span>}
        </button>
      </div>
    </aside>
  )
}
