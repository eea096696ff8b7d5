// Pieces shared by the master-data pages: the short status line, the
// opening-debt day, the groups and their tab on the partner and product
// pages. Their server calls are in ./api.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { usePickerList } from '../../api/pickers'
import { dayStartSeconds, formatDate, isoDateOf, todayIso } from '../../lib/format'
import { errorText, isBlockedError } from '../../api/errors'
import { confirmAsk } from '../../stores/dialogs'
import { DataTable, type Column } from '../DataTable'
import { Button } from '../Button'
import { Input } from '../Input'
import { Modal } from '../Modal'
import { DocRowActions } from '../document/rowCells'
import { createByName, deleteMaster, saveMaster } from './api'

export type StatusKind = 'error' | 'info'

/** One status line: a new text replaces the old one and ends after `ms`. */
export function useStatusLine() {
  const [line, setLine] = useState<{ text: string; kind: StatusKind } | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const show = useCallback((text: string, kind: StatusKind = 'error', ms = 3_000) => {
    clearTimeout(timer.current)
    setLine({ text, kind })
    timer.current = setTimeout(() => setLine(null), ms)
  }, [])
  const node = line ? (
    <p
      role="status"
      className={`mb-2 rounded-lg px-3 py-2 text-sm ${line.kind === 'error' ? 'bg-destructive/10 text-destructive' : 'bg-info/10 text-info'}`}
    >
      {line.text}
    </p>
  ) : null
  return { show, node, text: line?.text ?? '' }
}

// The opening-debt day is the shop's UTC+7 day; the one calendar of the
// interface (lib/format) does the arithmetic, these only keep the partner
// form's conventions: null for no day, "—" when none is shown.

/** "YYYY-MM-DD" → epoch seconds of that day's 00:00 in UTC+7; null for the empty text. */
export function vnDayToEpoch(day: string): number | null {
  return /^\d{4}-\d{2}-\d{2}$/.test(day) ? dayStartSeconds(day) : null
}

/** Epoch seconds → the UTC+7 calendar day "YYYY-MM-DD", whatever the computer's zone. */
export function epochToVnDay(sec: number | null | undefined): string {
  return isoDateOf(sec)
}

/** Today as a UTC+7 calendar day. */
export function vnToday(now = Date.now()): string {
  return todayIso(new Date(now))
}

export function vnDayText(sec: number | null | undefined): string {
  return formatDate(sec) || '—'
}

export interface GroupRow {
  id: string
  code?: string | null
  name: string
  [k: string]: unknown
}

/** The groups of a partner or product list, for the filter, the form and the group tab. */
export function useGroups(path: string) {
  // The selects say when the groups are loading or could not be read: a
  // group typed into a list that failed may well exist already.
  const list = usePickerList<GroupRow>(path, {}, 1000)
  return { groups: list.rows, reload: list.reload, select: list.select }
}

/** Posts a group typed in a select; answers its id. */
export async function createGroup(
  path: string,
  name: string,
  reload: () => Promise<void>,
  fail: (text: string) => void,
  fallback: string,
): Promise<string | null> {
  try {
    const id = await createByName(path, name.trim())
    await reload()
    return id
  } catch (e) {
    if (!isBlockedError(e)) fail(errorText(e, fallback))
    return null
  }
}

/** Texts of one group tab, already translated. */
export interface GroupTexts {
  addTitle: string
  editTitle: string
}

/** A master's add or edit dialog: its fields, and a footer of its status line, "Huỷ" and "Lưu". */
export function MasterDialog({
  size,
  title,
  status,
  saving,
  onClose,
  onSave,
  children,
}: {
  size: 'sm' | 'md'
  title: string
  /** The dialog's own status line (a refused save says why there). */
  status: ReactNode
  saving: boolean
  onClose: () => void
  onSave: () => void
  children: ReactNode
}) {
  const { t } = useTranslation()
  return (
    <Modal
      open
      size={size}
      onClose={onClose}
      title={title}
      footer={
        <>
          {status && <span className="mr-auto">{status}</span>}
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button loading={saving} onClick={onSave}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      {children}
    </Modal>
  )
}

/** The group tab: code, name, edit and delete. The dialog is opened by the page's header button through `adding`. */
export function GroupTab({
  path,
  groups,
  load,
  reload,
  texts,
  adding,
  onAddingDone,
}: {
  path: string
  groups: GroupRow[]
  /** The groups' load: a list that is loading or could not be read is never shown as an empty one. */
  load: { loading: boolean; loadError: string | null; onRetry: () => void }
  reload: () => Promise<void>
  texts: GroupTexts
  adding: boolean
  onAddingDone: () => void
}) {
  const { t } = useTranslation()
  const status = useStatusLine()
  const [form, setForm] = useState<{ id?: string; code: string; name: string } | null>(null)
  const [saving, setSaving] = useState(false)
  useEffect(() => {
    if (adding) {
      setForm({ code: '', name: '' })
      onAddingDone()
    }
  }, [adding, onAddingDone])
  const save = async () => {
    if (!form || !form.name.trim()) return
    const body: Record<string, unknown> = { name: form.name.trim() }
    if (form.code.trim()) body.code = form.code.trim()
    setSaving(true)
    try {
      await saveMaster(path, form.id, body)
      setForm(null)
      await reload()
    } catch (e) {
      if (!isBlockedError(e)) status.show(errorText(e, t('md.common.errSave')))
    } finally {
      setSaving(false)
    }
  }
  const remove = async (g: GroupRow) => {
    if (
      !(await confirmAsk(t('md.common.deleteGroupConfirm', { name: g.name }), {
        title: t('md.common.deleteGroupTitle'),
        variant: 'destructive',
      }))
    )
      return
    try {
      await deleteMaster(path, g.id)
      await reload()
    } catch (e) {
      if (!isBlockedError(e)) status.show(errorText(e, t('md.common.errDelete')))
    }
  }
  const open = (g: GroupRow) => setForm({ id: g.id, code: g.code ?? '', name: g.name ?? '' })
  const columns: Column<GroupRow>[] = [
    {
      key: 'code',
      title: t('md.common.groupCode'),
      render: (v) => <span className="font-mono">{v ? String(v) : '—'}</span>,
    },
    { key: 'name', title: t('md.common.groupName') },
    {
      key: 'actions',
      render: (_v, g) => <DocRowActions name={g.name} onEdit={() => open(g)} onDelete={() => void remove(g)} />,
    },
  ]
  return (
    <div>
      {!form && status.node}
      <DataTable
        tableId={`groups-${path}`}
        hideColumnPicker
        columns={columns}
        rows={groups}
        loading={load.loading}
        error={load.loadError}
        onRetry={load.onRetry}
        rowKey={(g) => g.id}
        onRowClick={open}
      />
      {form && (
        <MasterDialog
          size="sm"
          title={form.id ? texts.editTitle : texts.addTitle}
          status={status.node}
          saving={saving}
          onClose={() => setForm(null)}
          onSave={() => void save()}
        >
          <div className="grid gap-3">
            <Input
              label={t('md.common.groupCode')}
              placeholder={t('md.common.autoIfBlank')}
              value={form.code}
              onChange={(e) => setForm({ ...form, code: e.target.value })}
            />
            <Input
              label={t('md.common.groupName')}
              required
              autoFocus
              value={form.name}
              onChange={(e) => setForm({ ...form, name: e.target.value })}
              onKeyDown={(e) => e.key === 'Enter' && void save()}
            />
          </div>
        </MasterDialog>
      )}
    </div>
  )
}

/** The two tabs of the partner and product pages. */
export function Tabs<K extends string>({
  value,
  onChange,
  tabs,
}: {
  value: K
  onChange: (k: K) => void
  tabs: { key: K; label: string }[]
}) {
  return (
    <div role="tablist" className="mb-3 flex gap-1 border-b">
      {tabs.map((tab) => (
        <button
          key={tab.key}
          type="button"
          role="tab"
          aria-selected={value === tab.key}
          onClick={() => onChange(tab.key)}
          className={`-mb-px border-b-2 px-3 py-2 text-sm ${value === tab.key ? 'border-primary font-medium text-primary' : 'border-transparent text-muted-foreground hover:text-foreground'}`}
        >
          {tab.label}
        </button>
      ))}
    </div>
  )
}
