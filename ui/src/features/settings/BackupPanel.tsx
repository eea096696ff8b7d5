// Backups: the server's list and policy, a full export, a new backup, the
// extra folder, and the restore behind two confirmations and a typed word.
import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { AxiosError } from 'axios'
import { payload } from '../../api/payload'
import { errorText } from '../../api/errors'
import { Button } from '../../components/Button'
import { ConfirmDialog } from '../../components/ConfirmDialog'
import { Modal } from '../../components/Modal'
import { chooseFolder, hasWindowCommands, saveGeneratedFile } from '../../lib/platform'
import {
  fetchBackupConfig,
  fetchBackups,
  fetchExportFile,
  makeBackup,
  putBackupExtraDir,
  restoreFromBackup,
  restoreFromFile,
} from './api'
import { backupTimeText, countText, defaultExportName, sizeText } from './logic'
import { LoadError, type Notify } from './parts'

interface BackupEntry {
  name: string
  path: string
  kind: string
  created_at: number
  size_bytes: number
}
interface BackupConfig {
  extra_dir?: string | null
  last_extra_ok_at?: number | null
  last_extra_error?: string | null
  last_extra_error_at?: number | null
  last_auto_at?: number | null
  last_auto_error?: string | null
}

const KIND_LABELS: Record<string, string> = {
  auto: 'settings.backup.kindAuto',
  manual: 'settings.backup.kindManual',
  before_restore: 'settings.backup.kindBeforeRestore',
  legacy_auto: 'settings.backup.kindLegacy',
}
const SHOWN = 30

type Target = { kind: 'file'; file: File } | { kind: 'listed'; name: string }

/** The `error` of a refused download, whose body arrives as bytes. */
async function exportFailure(e: unknown, fallback: string): Promise<string> {
  const data = (e as AxiosError | undefined)?.response?.data
  if (data instanceof Blob) {
    try {
      const body = JSON.parse(await data.text()) as { error?: unknown }
      if (typeof body.error === 'string' && body.error) return body.error
    } catch {
      /* not JSON */
    }
    return fallback
  }
  if (e instanceof Error && e.message && !(e as AxiosError).isAxiosError) return e.message
  return errorText(e, fallback)
}

/** "Full name (login), ..." of the owners a restore's answer names. */
export function restoredOwnerNames(owners: unknown): string {
  if (!Array.isArray(owners)) return ''
  return owners
    .filter((o): o is { full_name?: unknown; username?: unknown; id?: unknown } => !!o && typeof o === 'object')
    .map((o) => {
      const login = typeof o.username === 'string' && o.username ? o.username : String(o.id ?? '')
      return typeof o.full_name === 'string' && o.full_name ? `${o.full_name} (${login})` : login
    })
    .join(', ')
}

type BackupText = (key: string, v?: Record<string, unknown>) => string
type Busy = 'export' | 'create' | 'extra' | null

function useBackupText(): BackupText {
  const { t } = useTranslation()
  return (key, v) => t(`settings.backup.${key}`, v ?? {})
}

/** The server's backup list and policy, each read on its own: one failing keeps the other shown. */
function useBackupState() {
  const [list, setList] = useState<BackupEntry[] | null>(null)
  const [listFailed, setListFailed] = useState(false)
  const [config, setConfig] = useState<BackupConfig | null>(null)
  const [keepDays, setKeepDays] = useState<number | null>(null)
  const [configFailed, setConfigFailed] = useState(false)
  const [extra, setExtra] = useState('')

  const load = useCallback(() => {
    fetchBackups().then(
      (data) => {
        const d = payload<unknown>(data)
        setList(Array.isArray(d) ? (d as BackupEntry[]) : [])
        setListFailed(false)
      },
      () => setListFailed(true),
    )
    fetchBackupConfig().then(
      (data) => {
        const d = (payload<{ config?: BackupConfig; keep_days?: unknown }>(data) ?? {}) as {
          config?: BackupConfig
          keep_days?: unknown
        }
        const c = d.config ?? {}
        setConfig(c)
        setExtra(c.extra_dir ?? '')
        setKeepDays(typeof d.keep_days === 'number' ? d.keep_days : 14)
        setConfigFailed(false)
      },
      () => setConfigFailed(true),
    )
  }, [])
  useEffect(load, [load])
  return { list, listFailed, config, setConfig, keepDays, configFailed, extra, setExtra, load }
}

/** The full export to a file the user saves, and a new backup on the server; each says where it went. */
function useBackupWrites(notify: Notify, load: () => void) {
  const b = useBackupText()
  const [busy, setBusy] = useState<Busy>(null)
  const [lines, setLines] = useState<{ exported?: string; created?: string }>({})

  const doExport = async () => {
    setBusy('export')
    setLines((l) => ({ ...l, exported: undefined }))
    try {
      const file = await fetchExportFile()
      const name = file.fileName || defaultExportName()
      const path = await saveGeneratedFile(name, await file.blob.arrayBuffer(), { name: b('fileFilter'), ext: 'zip' })
      if (path) setLines((l) => ({ ...l, exported: b('exportSaved', { path }) }))
    } catch (e) {
      notify(await exportFailure(e, b('errExport')), true)
    } finally {
      setBusy(null)
    }
  }

  const create = async () => {
    setBusy('create')
    try {
      const data = await makeBackup()
      const d = (payload<{ path?: string; size_bytes?: number; extra_copy_error?: string | null }>(data) ?? {}) as {
        path?: string
        size_bytes?: number
        extra_copy_error?: string | null
      }
      setLines((l) => ({
        ...l,
        created: b('created', { path: d.path ?? '', sizeKb: countText(Math.round((d.size_bytes ?? 0) / 1024)) }),
      }))
      if (d.extra_copy_error) notify(b('extraCopyFailed', { error: d.extra_copy_error }), true)
      load()
    } catch (e) {
      notify(errorText(e, b('errCreate')), true)
    } finally {
      setBusy(null)
    }
  }
  return { busy, setBusy, lines, doExport, create }
}

/** What a finished restore says: what it replaced, the owners from now on by name, and its warnings. */
function restoreDoneText(b: BackupText, data: unknown): string {
  type Done = {
    auto_backup_before_restore?: unknown
    replaced?: unknown
    note?: unknown
    owners?: unknown
    warnings?: unknown
  }
  const d = (payload<Done>(data) ?? {}) as Done
  // What the restore replaced is said in any case: users and rights came from the file.
  const replaced = typeof d.replaced === 'string' && d.replaced ? d.replaced : b('restoreReplaced')
  const note = typeof d.note === 'string' ? d.note : ''
  // Who can run the shop from now on, each by name: an owner the file
  // added is never a surprise found later.
  const owners = restoredOwnerNames(d.owners)
  const warnings = Array.isArray(d.warnings) ? d.warnings.filter((w) => typeof w === 'string') : []
  const done = b('restoreDone', { autoBackup: String(d.auto_backup_before_restore ?? ''), replaced, note })
  return [done.replace(/\s+$/, ''), owners ? b('restoreOwners', { names: owners }) : '', ...warnings]
    .filter(Boolean)
    .join(' ')
}

/** The restore's steps: the first confirmation, then the typed word, then the run. */
function useRestore(notify: Notify) {
  const b = useBackupText()
  const [target, setTarget] = useState<Target | null>(null)
  const [step, setStep] = useState<0 | 1 | 2>(0)
  const [typed, setTyped] = useState('')
  const [mismatch, setMismatch] = useState(false)
  const [restoring, setRestoring] = useState(false)
  const word = b('restoreTypeWord')

  const reset = () => {
    setTarget(null)
    setStep(0)
    setTyped('')
    setMismatch(false)
  }
  const begin = (tg: Target) => {
    setTarget(tg)
    setStep(1)
    setTyped('')
    setMismatch(false)
  }

  const runRestore = async () => {
    if (!target) return
    if (typed.trim() !== word) {
      setMismatch(true)
      return
    }
    setRestoring(true)
    try {
      const data = target.kind === 'file' ? await restoreFromFile(target.file) : await restoreFromBackup(target.name)
      notify(restoreDoneText(b, data))
      // No reload of the list: the restore ended this session too, and the
      // refused request would take the user to sign-in before they read this.
    } catch (e) {
      notify(errorText(e, b('errRestore')), true)
    } finally {
      setRestoring(false)
      reset()
    }
  }
  const onTyped = (v: string) => {
    setTyped(v)
    setMismatch(false)
  }
  return { target, step, setStep, typed, onTyped, mismatch, restoring, word, reset, begin, runRestore }
}

type Restore = ReturnType<typeof useRestore>

function RestoreDialogs({ restore }: { restore: Restore }) {
  const { t } = useTranslation()
  const b = useBackupText()
  const { target, step, setStep, typed, onTyped, mismatch, restoring, word, reset, runRestore } = restore
  const targetName = target ? (target.kind === 'file' ? target.file.name : target.name) : ''
  return (
    <>
      <ConfirmDialog
        open={step === 1}
        title={b('restoreBtn')}
        message={b('restoreConfirm1', { name: targetName })}
        onCancel={reset}
        onConfirm={() => setStep(2)}
      />
      <Modal
        open={step === 2}
        size="sm"
        title={b('restoreBtn')}
        onClose={restoring ? undefined : reset}
        footer={
          <>
            <Button variant="outline" disabled={restoring} onClick={reset}>
              {t('ui.cancel')}
            </Button>
            <Button
              variant="destructive"
              loading={restoring}
              disabled={typed.trim() !== word}
              onClick={() => void runRestore()}
            >
              {b('restoreBtn')}
            </Button>
          </>
        }
      >
        <p className="text-sm font-medium text-destructive">{b('restoreConfirm2')}</p>
        <label htmlFor="restore-word" className="mt-3 block text-sm">
          {b('restoreTypeHint', { word })}
        </label>
        <input
          id="restore-word"
          autoFocus
          autoComplete="off"
          className="mt-1 h-9 w-full rounded-lg border bg-transparent px-3 font-mono outline-none focus:border-primary"
          placeholder={word}
          value={typed}
          disabled={restoring}
          onChange={(e) => onTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void runRestore()
          }}
        />
        {mismatch && (
          <p role="alert" className="mt-2 text-sm text-destructive">
            {b('restoreTypeMismatch')}
          </p>
        )}
      </Modal>
    </>
  )
}

/** The extra folder every backup is copied to, with its last copy's outcome. */
function ExtraFolder({
  config,
  onConfig,
  extra,
  onExtra,
  busy,
  setBusy,
  notify,
}: {
  config: BackupConfig | null
  onConfig: (c: BackupConfig) => void
  extra: string
  onExtra: (dir: string) => void
  busy: Busy
  setBusy: (busy: Busy) => void
  notify: Notify
}) {
  const b = useBackupText()
  const inWindow = hasWindowCommands()
  const extraStored = config?.extra_dir ?? ''

  const saveExtra = async () => {
    const dir = extra.trim()
    setBusy('extra')
    try {
      const data = await putBackupExtraDir(dir || null)
      const d = (payload<{ config?: BackupConfig }>(data) ?? {}) as { config?: BackupConfig }
      const c = d.config ?? { ...(config ?? {}), extra_dir: dir || null }
      onConfig(c)
      onExtra(c.extra_dir ?? '')
      notify(dir ? b('extraSaved') : b('extraCleared'))
    } catch (e) {
      notify(errorText(e, b('extraErrSave')), true)
    } finally {
      setBusy(null)
    }
  }

  const pickFolder = async () => {
    try {
      const dir = await chooseFolder(extra.trim() || undefined)
      if (dir) onExtra(dir)
    } catch (e) {
      notify(e instanceof Error ? e.message : String(e), true)
    }
  }

  return (
    <div className="mt-3 rounded-lg border p-3">
      <h4 className="text-sm font-medium">{b('extraTitle')}</h4>
      <p className="text-xs text-muted-foreground">{b('extraDesc')}</p>
      <div className="mt-2 flex flex-wrap gap-2">
        <input
          aria-label={b('extraTitle')}
          className="h-8 min-w-[16rem] flex-1 rounded-lg border bg-transparent px-3 text-sm outline-none focus:border-primary"
          placeholder={b('extraPlaceholder')}
          value={extra}
          disabled={config === null}
          onChange={(e) => onExtra(e.target.value)}
        />
        {inWindow && (
          <Button size="sm" variant="outline" onClick={() => void pickFolder()}>
            {b('extraPick')}
          </Button>
        )}
        <Button
          size="sm"
          loading={busy === 'extra'}
          disabled={config === null || busy !== null || extra.trim() === extraStored}
          onClick={() => void saveExtra()}
        >
          {b('extraSave')}
        </Button>
      </div>
      {extraStored && config?.last_extra_ok_at ? (
        <p className="mt-1 text-xs text-success">
          {b('extraLastOk', { time: backupTimeText(config.last_extra_ok_at) })}
        </p>
      ) : null}
      {extraStored && config?.last_extra_error ? (
        <p className="mt-1 text-xs text-destructive">
          {b('extraLastError', { time: backupTimeText(config.last_extra_error_at), error: config.last_extra_error })}
        </p>
      ) : null}
    </div>
  )
}

/** The latest backups on the server, each with its own restore. */
function BackupList({
  list,
  restoring,
  onRestore,
}: {
  list: BackupEntry[] | null
  restoring: boolean
  onRestore: (name: string) => void
}) {
  const { t } = useTranslation()
  const b = useBackupText()
  const shown = (list ?? []).slice(0, SHOWN)
  const more = (list?.length ?? 0) - shown.length
  if (shown.length === 0) return null
  return (
    <div className="mt-3">
      <p className="text-sm font-medium">
        {b('recentTitle', { count: shown.length })}
        {more > 0 && <span className="font-normal text-muted-foreground"> {b('recentMore', { count: more })}</span>}
      </p>
      <p className="text-xs text-muted-foreground">{b('pathHint')}</p>
      <p className="text-xs text-muted-foreground">{b('restoreHint')}</p>
      <ul aria-label={b('recentTitle', { count: shown.length })} className="mt-2 divide-y rounded-lg border">
        {shown.map((e) => (
          <li key={e.name} className="flex flex-wrap items-center gap-2 px-3 py-2 text-xs">
            <span className="rounded bg-muted px-1.5 py-0.5">
              {KIND_LABELS[e.kind] ? t(KIND_LABELS[e.kind]) : e.kind}
            </span>
            <span className="min-w-0 flex-1 truncate font-mono" title={e.path}>
              {e.name}
            </span>
            <span className="text-muted-foreground">
              {backupTimeText(e.created_at)} · {sizeText(e.size_bytes)}
            </span>
            <Button
              size="sm"
              variant="outline"
              disabled={restoring}
              aria-label={`${b('restoreThis')} ${e.name}`}
              onClick={() => onRestore(e.name)}
            >
              {b('restoreThis')}
            </Button>
          </li>
        ))}
      </ul>
    </div>
  )
}

/** How long automatic backups are kept and how the last one went. */
function BackupPolicy({ config, keepDays }: { config: BackupConfig | null; keepDays: number | null }) {
  const b = useBackupText()
  if (keepDays === null) return null
  return (
    <div className="mt-1 space-y-0.5 text-xs">
      <p>{b('autoPolicy', { days: keepDays })}</p>
      {config?.last_auto_at ? <p>{b('lastAuto', { time: backupTimeText(config.last_auto_at) })}</p> : null}
      {config?.last_auto_error ? (
        <p className="text-destructive">{b('lastAutoError', { error: config.last_auto_error })}</p>
      ) : null}
    </div>
  )
}

export function BackupPanel({ notify }: { notify: Notify }) {
  const b = useBackupText()
  const { list, listFailed, config, setConfig, keepDays, configFailed, extra, setExtra, load } = useBackupState()
  const { busy, setBusy, lines, doExport, create } = useBackupWrites(notify, load)
  const restore = useRestore(notify)
  const { restoring, begin } = restore
  const fileInput = useRef<HTMLInputElement>(null)

  return (
    <section aria-label={b('title')} className="rounded-xl border p-3">
      <h3 className="text-sm font-semibold">{b('title')}</h3>
      <p className="mt-0.5 text-xs text-muted-foreground">{b('description')}</p>
      {configFailed ? (
        <div className="mt-2">
          <LoadError onRetry={load} />
        </div>
      ) : (
        <BackupPolicy config={config} keepDays={keepDays} />
      )}
      <p className="mt-2 text-xs text-muted-foreground">{b('exportDesc')}</p>
      <div className="mt-2 flex flex-wrap gap-2">
        <Button
          size="sm"
          variant="outline"
          loading={busy === 'export'}
          disabled={busy !== null}
          onClick={() => void doExport()}
        >
          {busy === 'export' ? b('exporting') : b('exportBtn')}
        </Button>
        <Button size="sm" loading={busy === 'create'} disabled={busy !== null} onClick={() => void create()}>
          {busy === 'create' ? b('creating') : b('createBtn')}
        </Button>
        <Button size="sm" variant="destructive" disabled={restoring} onClick={() => fileInput.current?.click()}>
          {b('restoreBtn')}
        </Button>
        <input
          ref={fileInput}
          type="file"
          accept=".zip,.sql"
          aria-label={b('restoreFile')}
          className="hidden"
          onChange={(e) => {
            const f = e.target.files?.[0]
            e.target.value = ''
            if (f) begin({ kind: 'file', file: f })
          }}
        />
      </div>
      {lines.exported && <p className="mt-2 text-sm text-success">{lines.exported}</p>}
      {lines.created && <p className="mt-2 text-sm text-success">{lines.created}</p>}

      <ExtraFolder
        config={config}
        onConfig={setConfig}
        extra={extra}
        onExtra={setExtra}
        busy={busy}
        setBusy={setBusy}
        notify={notify}
      />

      {listFailed && (
        <div className="mt-3">
          <LoadError onRetry={load} />
        </div>
      )}
      <BackupList list={list} restoring={restoring} onRestore={(name) => begin({ kind: 'listed', name })} />
      <RestoreDialogs restore={restore} />
    </section>
  )
}
