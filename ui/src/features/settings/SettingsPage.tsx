import { useCallback, useEffect, useRef, useState } from 'react'
import { Trans, useTranslation } from 'react-i18next'
import { useNavigate } from 'react-router'
import {
  Boxes,
  Check,
  Copy,
  Download,
  Globe,
  Monitor,
  Moon,
  Receipt,
  RefreshCw,
  Ruler,
  Settings,
  Sun,
  Users,
  Warehouse,
  Wallet,
} from 'lucide-react'
import { payload } from '../../api/payload'
import { companySettings, fetchCompanySettings, useCompanySettings, usePermissions } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { PageHeader } from '../../components/Display'
import { Input } from '../../components/Input'
import { copyToClipboard, selectTextOf } from '../../lib/clipboard'
import { hasWindowCommands, invokeCommand } from '../../lib/platform'
import { IN_WINDOW, windowHttpPort } from '../../lib/where'
import { useAppStore, type Lang, type Theme } from '../../stores/app'
import { shownUser, useAuthStore } from '../../stores/auth'
import { AdminToolsCard } from './AdminTools'
import { fetchHealth, fetchLocalAddress, fetchTunnelStatus, putCompanySettings, startTunnel, stopTunnel } from './api'
import { BusinessCard, CostCard, DepositCard, FeeCollectCard, SystemCard } from './ConfigCards'
import { answerLost, failureText, readLocalAddress } from './logic'
import { LoadError, SettingsCard, useCardToast, useSavedMark, type Notify } from './parts'

function Tile({
  active,
  onClick,
  children,
  label,
}: {
  active: boolean
  onClick: () => void
  children: React.ReactNode
  label: string
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      aria-label={label}
      onClick={onClick}
      className={`flex min-w-[7rem] flex-1 flex-col items-center gap-1.5 rounded-xl border p-3 text-sm transition hover:bg-accent ${active ? 'border-primary ring-2 ring-primary/40' : ''}`}
    >
      {children}
    </button>
  )
}

function ThemeCard() {
  const { t } = useTranslation()
  const theme = useAppStore((s) => s.theme)
  const setTheme = useAppStore((s) => s.setTheme)
  const tiles: { value: Theme; label: string; Icon: typeof Sun }[] = [
    { value: 'light', label: t('settings.light'), Icon: Sun },
    { value: 'dark', label: t('settings.dark'), Icon: Moon },
    { value: 'system', label: t('settings.system'), Icon: Monitor },
  ]
  return (
    <SettingsCard title={t('settings.theme')}>
      <div className="flex flex-wrap gap-2">
        {tiles.map(({ value, label, Icon }) => (
          <Tile key={value} active={theme === value} onClick={() => setTheme(value)} label={label}>
            <Icon className="h-5 w-5" aria-hidden />
            {label}
          </Tile>
        ))}
      </div>
    </SettingsCard>
  )
}

/** Flags drawn in plain shapes, so no picture has to be fetched. */
function FlagVn() {
  return (
    <svg viewBox="0 0 30 20" className="h-5 w-7 rounded-sm" aria-hidden>
      <rect width="30" height="20" fill="#da251d" />
      <polygon
        fill="#ffff00"
        points="15,4 16.2,8.2 20.5,8.2 17,10.8 18.3,15 15,12.4 11.7,15 13,10.8 9.5,8.2 13.8,8.2"
      />
    </svg>
  )
}
function FlagGb() {
  return (
    <svg viewBox="0 0 60 30" className="h-5 w-7 rounded-sm" aria-hidden>
      <rect width="60" height="30" fill="#012169" />
      <path d="M0,0 L60,30 M60,0 L0,30" stroke="#fff" strokeWidth="6" />
      <path d="M0,0 L60,30 M60,0 L0,30" stroke="#c8102e" strokeWidth="2" />
      <path d="M30,0 V30 M0,15 H60" stroke="#fff" strokeWidth="10" />
      <path d="M30,0 V30 M0,15 H60" stroke="#c8102e" strokeWidth="6" />
    </svg>
  )
}

function LanguageCard() {
  const { t } = useTranslation()
  const lang = useAppStore((s) => s.lang)
  const setLang = useAppStore((s) => s.setLang)
  const tiles: { value: Lang; label: string; Flag: () => React.ReactElement }[] = [
    { value: 'vi', label: t('settings.vietnamese'), Flag: FlagVn },
    { value: 'en', label: t('settings.english'), Flag: FlagGb },
  ]
  return (
    <SettingsCard title={t('settings.language')}>
      <div className="flex flex-wrap gap-2">
        {tiles.map(({ value, label, Flag }) => (
          <Tile key={value} active={lang === value} onClick={() => setLang(value)} label={label}>
            <Flag />
            {label}
          </Tile>
        ))}
      </div>
    </SettingsCard>
  )
}

const COMPANY_FIELDS = ['company_name', 'company_address', 'company_phone', 'company_email', 'company_tax_id'] as const
type CompanyField = (typeof COMPANY_FIELDS)[number]
const COMPANY_LABELS: Record<CompanyField, string> = {
  company_name: 'settings.companyName',
  company_address: 'settings.companyAddress',
  company_phone: 'settings.companyPhone',
  company_email: 'settings.companyEmail',
  company_tax_id: 'settings.companyTaxId',
}
const emptyCompany = (): Record<CompanyField, string> => ({
  company_name: '',
  company_address: '',
  company_phone: '',
  company_email: '',
  company_tax_id: '',
})

/**
 * Save writes the five fields together, so it stays locked until they were
 * read: saving one field over a failed read would blank the other four.
 */
function CompanyCard({ notify }: { notify: Notify }) {
  const { t } = useTranslation()
  const { applyOptimistic } = useCompanySettings()
  const [fields, setFields] = useState(emptyCompany)
  const [state, setState] = useState<'loading' | 'ok' | 'error'>('loading')
  const [busy, setBusy] = useState(false)
  const [saved, showSaved] = useSavedMark()
  const load = useCallback(() => {
    setState('loading')
    void fetchCompanySettings().then((ok) => {
      if (!ok) return setState('error')
      const stored = companySettings()
      const next = emptyCompany()
      for (const f of COMPANY_FIELDS) next[f] = stored[f] ?? ''
      setFields(next)
      setState('ok')
    })
  }, [])
  useEffect(load, [load])
  const save = async () => {
    if (state !== 'ok') return
    setBusy(true)
    try {
      await putCompanySettings(fields)
      applyOptimistic(fields)
      showSaved()
    } catch (e) {
      notify(t('settings.systemConfig.errSave', { message: failureText(e, t('errors.generic')) }), true)
    } finally {
      setBusy(false)
    }
  }
  return (
    <SettingsCard title={t('settings.company')} label={t('settings.company')}>
      <div className="grid gap-3 sm:grid-cols-2">
        {COMPANY_FIELDS.map((f) => (
          <Input
            key={f}
            label={t(COMPANY_LABELS[f])}
            value={fields[f]}
            disabled={state !== 'ok'}
            className={f === 'company_tax_id' ? 'sm:col-span-2' : ''}
            onChange={(e) => setFields((o) => ({ ...o, [f]: e.target.value }))}
          />
        ))}
      </div>
      <div className="mt-3 flex flex-wrap items-center gap-3">
        <Button onClick={() => void save()} loading={busy} disabled={state !== 'ok'}>
          {saved ? (
            <>
              <Check className="h-4 w-4" aria-hidden />
              {t('settings.saved')}
            </>
          ) : (
            t('common.save')
          )}
        </Button>
        {state === 'error' && <LoadError onRetry={load} text={t('settings.companyLoadFailed')} />}
      </div>
    </SettingsCard>
  )
}

function CatalogCard() {
  const { t } = useTranslation()
  const navigate = useNavigate()
  const tiles = [
    { path: '/products', label: 'nav.products', Icon: Boxes },
    { path: '/units', label: 'nav.units', Icon: Ruler },
    { path: '/warehouses', label: 'nav.warehouses', Icon: Warehouse },
    { path: '/accounts', label: 'nav.accounts', Icon: Wallet },
    { path: '/expense-codes', label: 'nav.expenseCodes', Icon: Receipt },
    { path: '/employees', label: 'nav.employees', Icon: Users },
  ]
  return (
    <SettingsCard title={t('settings.catalog.title')} description={t('settings.catalog.description')}>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-3">
        {tiles.map(({ path, label, Icon }) => (
          <button
            key={path}
            type="button"
            onClick={() => navigate(path)}
            className="flex items-center gap-2 rounded-xl border p-3 text-sm hover:bg-accent"
          >
            <Icon className="h-4 w-4 text-primary" aria-hidden />
            {t(label)}
          </button>
        ))}
      </div>
    </SettingsCard>
  )
}

/** A copy button that says "copied" only when the text really reached the clipboard. */
function CopyButton({
  text,
  label,
  target,
  ms,
}: {
  text: string | null
  label: string
  target: React.RefObject<HTMLElement | null>
  ms: number
}) {
  const { t } = useTranslation()
  const [state, setState] = useState<'no' | 'yes' | 'manual'>('no')
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current)
    },
    [],
  )
  return (
    <>
      <Button
        variant="outline"
        size="sm"
        disabled={!text}
        onClick={async () => {
          if (!text) return
          if (await copyToClipboard(text, target.current)) {
            window.getSelection()?.removeAllRanges()
            setState('yes')
            if (timer.current) clearTimeout(timer.current)
            timer.current = setTimeout(() => setState((s) => (s === 'yes' ? 'no' : s)), ms)
          } else {
            selectTextOf(target.current)
            setState('manual')
          }
        }}
      >
        {state === 'yes' ? <Check className="h-3.5 w-3.5" aria-hidden /> : <Copy className="h-3.5 w-3.5" aria-hidden />}
        {state === 'yes' ? t('settings.copied') : label}
      </Button>
      {state === 'manual' && (
        <p role="status" className="w-full text-xs text-amber-600 dark:text-amber-400">
          {t('settings.copyManual')}
        </p>
      )}
    </>
  )
}

type Tunnel = { kind: 'loading' } | { kind: 'error' } | { kind: 'off' } | { kind: 'on'; url: string }

function tunnelOf(body: unknown): Tunnel {
  const d = payload<{ url?: unknown }>(body)
  const url = d && typeof d === 'object' && typeof d.url === 'string' && d.url ? d.url : null
  return url ? { kind: 'on', url } : { kind: 'off' }
}

type LocalAddress = { kind: 'loading' } | { kind: 'error' } | { kind: 'ok'; ip: string; port: number }
type ServerState = 'checking' | 'connected' | 'disconnected'

/** The server's state, its port and its address on the shop's network. */
function ServerFacts({ server, ip }: { server: ServerState; ip: LocalAddress }) {
  const { t } = useTranslation()
  return (
    <dl className="grid gap-3 sm:grid-cols-3">
      <div className="rounded-xl border p-3">
        <dt className="text-xs text-muted-foreground">{t('settings.serverStatus')}</dt>
        <dd
          className={`mt-1 font-medium ${server === 'connected' ? 'text-success' : server === 'disconnected' ? 'text-destructive' : 'text-muted-foreground'}`}
        >
          {server === 'checking' ? '…' : t(`settings.${server}`)}
        </dd>
      </div>
      <div className="rounded-xl border p-3">
        <dt className="text-xs text-muted-foreground">{t('settings.serverPort')}</dt>
        <dd className="mt-1 font-mono font-medium">
          {ip.kind === 'ok' ? ip.port : ip.kind === 'error' ? t('settings.unknown') : '…'}
        </dd>
      </div>
      <div className="rounded-xl border p-3">
        <dt className="text-xs text-muted-foreground">{t('settings.localIp')}</dt>
        <dd className="mt-1 font-mono font-medium">
          {ip.kind === 'ok' ? ip.ip : ip.kind === 'error' ? t('settings.unknown') : '…'}
        </dd>
      </div>
    </dl>
  )
}

/** The address other machines of the shop open, with its copy button. */
function LanBlock({ ip, onRetry }: { ip: LocalAddress; onRetry: () => void }) {
  const { t } = useTranslation()
  const lanBox = useRef<HTMLElement>(null)
  const lanUrl = ip.kind === 'ok' ? `http://${ip.ip}:${ip.port}` : null
  return (
    <div className="mt-3 rounded-xl border p-3">
      <h3 className="text-sm font-semibold">{t('settings.lan.title')}</h3>
      <p className="mt-1 text-sm text-muted-foreground">
        <Trans i18nKey="settings.lan.description" components={{ 1: <strong className="text-foreground" /> }} />
      </p>
      {ip.kind === 'error' ? (
        <div className="mt-2">
          <LoadError onRetry={onRetry} />
        </div>
      ) : (
        <div className="mt-2 flex flex-wrap items-center gap-2">
          <code
            ref={lanBox}
            aria-label={t('settings.lan.title')}
            className="rounded-lg border bg-muted px-3 py-1.5 font-mono text-sm"
          >
            {lanUrl ?? '…'}
          </code>
          <CopyButton text={lanUrl} label={t('settings.copyAddress')} target={lanBox} ms={2_000} />
        </div>
      )}
      <p className="mt-2 text-xs text-muted-foreground">{t('settings.lan.remoteHint')}</p>
    </div>
  )
}

function TunnelBadge({ tunnel }: { tunnel: Tunnel }) {
  const { t } = useTranslation()
  if (tunnel.kind === 'on')
    return (
      <span className="rounded-full bg-success/10 px-2 py-0.5 text-xs font-medium text-success">
        {t('settings.tunnel.running')}
      </span>
    )
  if (tunnel.kind === 'off')
    return (
      <span className="rounded-full bg-muted px-2 py-0.5 text-xs font-medium text-muted-foreground">
        {t('settings.tunnel.off')}
      </span>
    )
  if (tunnel.kind === 'error')
    return (
      <span className="rounded-full border px-2 py-0.5 text-xs font-medium text-muted-foreground">
        {t('settings.unknown')}
      </span>
    )
  return null
}

/** The tunnel to the outside: its state, its address when up, and the start and stop. */
function TunnelBlock({
  tunnel,
  onTunnel,
  reload,
  notify,
}: {
  tunnel: Tunnel
  onTunnel: (tunnel: Tunnel) => void
  reload: () => void
  notify: Notify
}) {
  const { t } = useTranslation()
  const [busy, setBusy] = useState<'start' | 'stop' | null>(null)
  const urlBox = useRef<HTMLElement>(null)

  const start = async () => {
    setBusy('start')
    try {
      onTunnel(tunnelOf(await startTunnel()))
    } catch (e) {
      notify(`${t('settings.tunnel.startError')}: ${failureText(e, t('errors.generic'))}`, true)
      // Without an answer the tunnel may be up all the same: ask again.
      if (answerLost(e)) reload()
    } finally {
      setBusy(null)
    }
  }
  const stop = async () => {
    setBusy('stop')
    try {
      await stopTunnel()
      onTunnel({ kind: 'off' })
    } catch (e) {
      if (answerLost(e)) reload()
    } finally {
      setBusy(null)
    }
  }

  return (
    <div className="mt-3 rounded-xl border p-3">
      <div className="flex flex-wrap items-center gap-2">
        <Globe className="h-4 w-4 text-primary" aria-hidden />
        <h3 className="flex-1 text-sm font-semibold">{t('settings.tunnel.title')}</h3>
        <TunnelBadge tunnel={tunnel} />
      </div>
      {tunnel.kind === 'error' && (
        <div className="mt-2">
          <LoadError onRetry={reload} />
        </div>
      )}
      {tunnel.kind === 'off' && (
        <>
          <p className="mt-1 text-sm text-muted-foreground">
            <Trans
              i18nKey="settings.tunnel.inactiveDescription"
              components={{ code: <code className="font-mono text-foreground" /> }}
            />
          </p>
          <Button
            className="mt-2"
            size="sm"
            loading={busy === 'start'}
            disabled={busy !== null}
            onClick={() => void start()}
          >
            {busy === 'start' ? t('settings.tunnel.starting') : t('settings.tunnel.start')}
          </Button>
        </>
      )}
      {tunnel.kind === 'on' && (
        <>
          <p className="mt-1 text-sm text-muted-foreground">{t('settings.tunnel.activeDescription')}</p>
          <div className="mt-2 flex flex-wrap items-center gap-2">
            <code ref={urlBox} className="rounded-lg border bg-muted px-3 py-1.5 font-mono text-sm">
              {tunnel.url}
            </code>
            <CopyButton text={tunnel.url} label={t('settings.tunnel.copyUrl')} target={urlBox} ms={1_500} />
          </div>
          <Button
            className="mt-2"
            size="sm"
            variant="outline"
            loading={busy === 'stop'}
            disabled={busy !== null}
            onClick={() => void stop()}
          >
            {busy === 'stop' ? t('settings.tunnel.stopping') : t('settings.tunnel.stop')}
          </Button>
        </>
      )}
    </div>
  )
}

function ConnectionCard({ notify }: { notify: Notify }) {
  const { t } = useTranslation()
  const [server, setServer] = useState<ServerState>('checking')
  const [ip, setIp] = useState<LocalAddress>({ kind: 'loading' })
  const [tunnel, setTunnel] = useState<Tunnel>({ kind: 'loading' })

  const loadIp = useCallback(() => {
    setIp({ kind: 'loading' })
    fetchLocalAddress().then(
      // The server names the port it listens on (the program may run on
      // another than the usual 44000); the window knows its own as well.
      (data) => setIp({ kind: 'ok', ...readLocalAddress(data, IN_WINDOW ? windowHttpPort() : 44000) }),
      () => setIp({ kind: 'error' }),
    )
  }, [])
  const loadTunnel = useCallback(() => {
    setTunnel({ kind: 'loading' })
    fetchTunnelStatus().then(
      (data) => setTunnel(tunnelOf(data)),
      () => setTunnel({ kind: 'error' }),
    )
  }, [])
  useEffect(() => {
    fetchHealth().then(
      () => setServer('connected'),
      () => setServer('disconnected'),
    )
    loadIp()
    loadTunnel()
  }, [loadIp, loadTunnel])

  return (
    <SettingsCard title={t('settings.connection')}>
      <ServerFacts server={server} ip={ip} />
      <LanBlock ip={ip} onRetry={loadIp} />
      <TunnelBlock tunnel={tunnel} onTunnel={setTunnel} reload={loadTunnel} notify={notify} />
    </SettingsCard>
  )
}

/** The update plug-in's handle of a newer version (`body`: its release notes). */
interface UpdateHandle {
  rid: number
  version: string
  body?: string | null
}

type Check =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'upToDate' }
  | { kind: 'available'; handle: UpdateHandle }
  | { kind: 'installing'; handle: UpdateHandle }
  | { kind: 'error'; message: string }

/**
 * Version and update check. The check goes through the window's signed
 * update channel only: its answer carries no link, and the page never hands a
 * text from the network to the system browser.
 */
function VersionCard() {
  const { t } = useTranslation()
  const inWindow = hasWindowCommands()
  const [version, setVersion] = useState<string | null>(null)
  const [platform, setPlatform] = useState<string | null>(null)
  const [check, setCheck] = useState<Check>({ kind: 'idle' })
  const held = useRef<UpdateHandle | null>(null)

  const release = useCallback(() => {
    const h = held.current
    held.current = null
    if (h) invokeCommand('plugin:resources|close', { rid: h.rid }).catch(() => undefined)
  }, [])

  useEffect(() => {
    if (!inWindow) return
    invokeCommand<string>('get_app_version').then(
      (v) => setVersion(String(v)),
      () => undefined,
    )
    invokeCommand<string>('get_platform_id').then(
      (p) => setPlatform(String(p)),
      () => undefined,
    )
    return release
  }, [inWindow, release])

  const ready = inWindow && !!version && !!platform
  const runCheck = async () => {
    if (!ready || check.kind === 'checking' || check.kind === 'installing') return
    release()
    setCheck({ kind: 'checking' })
    try {
      const handle = await invokeCommand<UpdateHandle | null>('plugin:updater|check')
      if (!handle || typeof handle !== 'object' || !handle.version) {
        setCheck({ kind: 'upToDate' })
        return
      }
      held.current = handle
      setCheck({ kind: 'available', handle })
    } catch (e) {
      setCheck({ kind: 'error', message: e instanceof Error && e.message ? e.message : t('settings.connectionError') })
    }
  }
  const install = async (handle: UpdateHandle) => {
    setCheck({ kind: 'installing', handle })
    try {
      await invokeCommand('plugin:updater|download_and_install', { rid: handle.rid })
      held.current = null
      await invokeCommand('plugin:process|restart')
    } catch (e) {
      setCheck({ kind: 'error', message: e instanceof Error && e.message ? e.message : t('settings.connectionError') })
    }
  }

  return (
    <SettingsCard title={t('settings.update.cardTitle')} label={t('settings.update.cardTitle')}>
      <dl className="grid gap-3 sm:grid-cols-2">
        <div className="rounded-xl border p-3">
          <dt className="text-xs text-muted-foreground">{t('settings.update.appVersion')}</dt>
          <dd className="mt-1 font-mono font-medium">{version ? `v${version}` : '—'}</dd>
        </div>
        <div className="rounded-xl border p-3">
          <dt className="text-xs text-muted-foreground">{t('settings.update.platform')}</dt>
          <dd className="mt-1 font-mono font-medium">{platform ?? '—'}</dd>
        </div>
      </dl>
      {inWindow ? (
        <div className="mt-3 flex flex-wrap items-center gap-3">
          <Button
            variant="outline"
            size="sm"
            disabled={!ready || check.kind === 'checking' || check.kind === 'installing'}
            onClick={() => void runCheck()}
          >
            <RefreshCw className={`h-3.5 w-3.5 ${check.kind === 'checking' ? 'animate-spin' : ''}`} aria-hidden />
            {check.kind === 'checking' ? t('settings.update.checking') : t('settings.update.checkNow')}
          </Button>
          {check.kind === 'upToDate' && (
            <span role="status" className="inline-flex items-center gap-1 text-sm text-success">
              <Check className="h-4 w-4" aria-hidden />
              {t('settings.update.upToDate')}
            </span>
          )}
          {check.kind === 'error' && (
            <span role="alert" className="text-sm text-destructive">
              {t('settings.update.errorLabel', { message: check.message })}
            </span>
          )}
        </div>
      ) : (
        <p className="mt-3 text-xs text-muted-foreground">{t('settings.update.browserOnly')}</p>
      )}
      {(check.kind === 'available' || check.kind === 'installing') && (
        <div role="status" className="mt-3 rounded-xl border border-primary/40 bg-primary/5 p-3">
          <p className="font-medium text-primary">
            {t('settings.update.versionLabel', {
              title: t('settings.update.newAvailableTitle'),
              version: check.handle.version,
            })}
          </p>
          {check.handle.body && <p className="mt-1 whitespace-pre-line text-sm">{check.handle.body}</p>}
          <Button
            className="mt-2"
            size="sm"
            loading={check.kind === 'installing'}
            onClick={() => void install(check.handle)}
          >
            {check.kind !== 'installing' && <Download className="h-3.5 w-3.5" aria-hidden />}
            {check.kind === 'installing' ? t('settings.update.installing') : t('settings.update.downloadNew')}
          </Button>
        </div>
      )}
    </SettingsCard>
  )
}

export function SettingsPage() {
  const { t } = useTranslation()
  const role = useAuthStore((s) => shownUser(s)?.role)
  const { canView } = usePermissions()
  const general = useCardToast()
  const ownerOrAdmin = role === 'owner' || role === 'admin'
  const mayRecalc = ownerOrAdmin || canView('admin.recalc_cost')
  const mayBackup = ownerOrAdmin || canView('admin.backup')
  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-4">
      <PageHeader icon={Settings} title={t('settings.title')} subtitle={t('settings.subtitle')} />
      <ThemeCard />
      <LanguageCard />
      {ownerOrAdmin && (
        <>
          <CompanyCard notify={general.notify} />
          <CatalogCard />
          <ConnectionCard notify={general.notify} />
        </>
      )}
      <VersionCard />
      {ownerOrAdmin && <ConfigFamily />}
      {(mayRecalc || mayBackup) && (
        <AdminToolsCard mayRecalc={mayRecalc} mayBackup={mayBackup} ownerOrAdmin={ownerOrAdmin} />
      )}
      {general.node}
    </div>
  )
}

function ConfigFamily() {
  const cards = useCardToast()
  return (
    <>
      <SystemCard notify={cards.notify} />
      <DepositCard />
      <BusinessCard notify={cards.notify} />
      <CostCard notify={cards.notify} />
      <FeeCollectCard notify={cards.notify} />
      {cards.node}
    </>
  )
}
