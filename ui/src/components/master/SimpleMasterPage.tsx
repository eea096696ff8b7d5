// The pattern of the warehouse, account and expense-code pages: a searchable
// paged list over every status, a small dialog, the active switch (whose
// answer may carry a notice), delete with a confirmation and the code rename.
import { useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { LucideIcon } from 'lucide-react'
import { payload } from '../../api/payload'
import { errorText, isBlockedError, showRefsNotice } from '../../api/errors'
import { useList } from '../../api/hooks'
import { useManualCodesAllowed } from '../../api/shared-hooks'
import { confirmAsk } from '../../stores/dialogs'
import { DataTable, listTableProps, type Column } from '../DataTable'
import { PageHeader } from '../Display'
import { AddButton } from '../Button'
import { Input } from '../Input'
import { SearchBox } from '../SearchBox'
import { Switch } from '../ConfirmDialog'
import { CodeChip } from '../CodeChip'
import { DocRowActions } from '../document/rowCells'
import { MasterDialog, useStatusLine } from './parts'
import { deleteMaster, renameCode, saveMaster, toggleActive } from './api'

export interface MasterRecord {
  id?: string
  code?: string | null
  name: string
  is_active?: boolean
  [k: string]: unknown
}

const NOTICE_MS = 8_000

/** A `notice` of a write answer (stock or money still held there). */
function noticeOf(body: unknown): string {
  const top = (body ?? {}) as Record<string, unknown>
  const d = payload<Record<string, unknown>>(body)
  const n = (d && typeof d === 'object' ? d.notice : undefined) ?? top.notice
  return typeof n === 'string' ? n : ''
}

export interface SimpleMasterSetup<R extends MasterRecord> {
  path: string
  entity: string
  /** Text prefix, e.g. "md.warehouses". */
  texts: string
  icon: LucideIcon
  blank: () => R
  /** Columns between the code and the status. */
  columns: (t: (k: string) => string) => Column<R>[]
  /** The page's own dialog fields after code and name. */
  fields?: (form: R, set: (patch: Partial<R>) => void) => ReactNode
  /** The fields posted or put. */
  body: (form: R) => Record<string, unknown>
  /** Above the list (the accounts page's warning). */
  banner?: (reloadKey: number) => ReactNode
  /** Replaces the plain name input (the account's brand pick goes beside it). */
  nameField?: (form: R, set: (patch: Partial<R>) => void, error: string | undefined) => ReactNode
}

export function SimpleMasterPage<R extends MasterRecord>({ setup }: { setup: SimpleMasterSetup<R> }) {
  const { t } = useTranslation()
  const k = (x: string, o?: Record<string, unknown>) => t(`${setup.texts}.${x}`, o ?? {})
  const manual = useManualCodesAllowed()
  const status = useStatusLine()
  const dialogStatus = useStatusLine()
  const list = useList<R>(setup.path, { all: true })
  const [form, setForm] = useState<R | null>(null)
  const [editing, setEditing] = useState<R | null>(null)
  const [nameError, setNameError] = useState<string | undefined>()
  const [saving, setSaving] = useState(false)
  const [tick, setTick] = useState(0)
  const bump = useRef(0)
  const changed = () => {
    bump.current += 1
    setTick(bump.current)
    list.refetch()
  }

  const open = (r: R | null) => {
    setEditing(r)
    setNameError(undefined)
    setForm(r ? { ...setup.blank(), ...r } : setup.blank())
  }
  const set = (patch: Partial<R>) => setForm((f) => (f ? { ...f, ...patch } : f))
  const save = async () => {
    if (!form) return
    if (!String(form.name ?? '').trim()) return setNameError(t('md.common.errName'))
    setSaving(true)
    try {
      const body = setup.body(form)
      const code = String(form.code ?? '').trim()
      if (manual && code) body.code = code
      const answer = await saveMaster(setup.path, editing?.id, body)
      setForm(null)
      const notice = noticeOf(answer)
      if (notice) status.show(notice, 'info', NOTICE_MS)
      changed()
    } catch (e) {
      if (!isBlockedError(e)) dialogStatus.show(errorText(e, t('md.common.errSave')))
    } finally {
      setSaving(false)
    }
  }
  const toggle = async (r: R) => {
    try {
      const notice = await toggleActive(setup.entity, r.id!, !(r.is_active !== false))
      if (notice) status.show(notice, 'info', NOTICE_MS)
      changed()
    } catch (e) {
      status.show(errorText(e, t('md.common.errToggle')))
    }
  }
  const rename = async (r: R, code: string) => {
    try {
      await renameCode(setup.path, r.id!, code)
      changed()
    } catch (e) {
      if (!isBlockedError(e)) status.show(errorText(e, t('md.common.errRename')))
    }
  }
  const remove = async (r: R) => {
    if (!(await confirmAsk(k('deleteConfirm', { name: r.name }), { title: k('deleteTitle'), variant: 'destructive' })))
      return
    try {
      const answer = await deleteMaster(setup.path, r.id!)
      if (!showRefsNotice(answer)) {
        const d = payload<Record<string, unknown>>(answer)
        if (d && typeof d === 'object' && d.deactivated && typeof d.message === 'string' && d.message)
          status.show(d.message, 'info')
      }
      changed()
    } catch (e) {
      if (!isBlockedError(e)) status.show(errorText(e, t('md.common.errDelete')))
    }
  }

  const columns: Column<R>[] = [
    {
      key: 'code',
      title: k('colCode'),
      render: (v, r) => (
        <CodeChip
          code={v as string}
          canRename={manual}
          promptTitle={t('md.common.renamePrompt', { code: String(v ?? '') })}
          onRename={(c) => rename(r, c)}
        />
      ),
    },
    ...setup.columns((x) => k(x)),
    {
      key: 'is_active',
      title: t('md.common.status'),
      render: (v, r) => (
        <Switch checked={v !== false} label={`${t('md.common.status')}: ${r.name}`} onChange={() => void toggle(r)} />
      ),
    },
    {
      key: 'actions',
      render: (_v, r) => <DocRowActions name={r.name} onEdit={() => open(r)} onDelete={() => void remove(r)} />,
    },
  ]

  return (
    <div>
      <PageHeader
        icon={setup.icon}
        title={k('title')}
        subtitle={k('subtitle')}
        actions={<AddButton onClick={() => open(null)}>{k('add')}</AddButton>}
      />
      {setup.banner?.(tick)}
      <div className="filter-bar mb-3">
        <SearchBox value="" onChange={list.setSearch} placeholder={k('search')} />
      </div>
      {status.node}
      <DataTable
        tableId={setup.entity}
        columns={columns}
        {...listTableProps(list)}
        rowKey={(r) => String(r.id)}
        onRowClick={open}
      />
      {form && (
        <MasterDialog
          size="md"
          title={editing ? k('editTitle') : k('add')}
          status={dialogStatus.node}
          saving={saving}
          onClose={() => setForm(null)}
          onSave={() => void save()}
        >
          <div className="grid gap-3">
            <div>
              <Input
                label={k('fCode')}
                disabled={!manual}
                placeholder={t('md.common.auto')}
                value={String(form.code ?? '')}
                onChange={(e) => set({ code: e.target.value } as Partial<R>)}
              />
              {!manual && <p className="mt-1 text-xs text-muted-foreground">{t('md.common.codeHint')}</p>}
            </div>
            {setup.nameField ? (
              setup.nameField(form, set, nameError)
            ) : (
              <Input
                label={k('fName')}
                required
                value={String(form.name ?? '')}
                error={nameError}
                onChange={(e) => {
                  set({ name: e.target.value } as Partial<R>)
                  setNameError(undefined)
                }}
              />
            )}
            {setup.fields?.(form, set)}
          </div>
        </MasterDialog>
      )}
    </div>
  )
}
