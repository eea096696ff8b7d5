import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { KeyRound, Pencil, Trash2, UserCog } from 'lucide-react'
import { errorText, isBlockedError, showNotice, showRefsNotice } from '../../api/errors'
import { usePermissions } from '../../api/shared-hooks'
import { confirmAsk, toast } from '../../stores/dialogs'
import { DataTable, type Column } from '../../components/DataTable'
import { Badge, PageHeader } from '../../components/Display'
import { AddButton, Button } from '../../components/Button'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SearchBox } from '../../components/SearchBox'
import { SelectField } from '../../components/SelectField'
import { Switch } from '../../components/ConfirmDialog'
import { formatMoney } from '../../lib/format'
import { copyToClipboard, selectTextOf } from '../../lib/clipboard'
import { useLater } from '../../lib/useLater'
import {
  deleteEmployee,
  fetchOwners,
  fetchRoles,
  resetPassword,
  saveEmployee,
  setEmployeeActive,
  useEmployeeList,
} from './api'
import {
  blank,
  employeeBody,
  ownerLabel,
  validateEmployee,
  type Employee,
  type Form,
  type OwnerAccount,
  type Role,
} from './model'

export { employeeBody, ownerLabel, validateEmployee, type Employee, type OwnerAccount } from './model'

const k = (s: string) => `master.employees.${s}`

export { copyToClipboard }

function ResetDialog({ emp, onClose }: { emp: Employee; onClose: () => void }) {
  const { t } = useTranslation()
  const [pw, setPw] = useState('')
  const [err, setErr] = useState('')
  const [busy, setBusy] = useState(false)
  const [result, setResult] = useState<string | null>(null)
  const [copied, setCopied] = useState<'no' | 'yes' | 'manual'>('no')
  const later = useLater()
  const passwordBox = useRef<HTMLElement>(null)
  const submit = async () => {
    if (pw && pw.length < 6) return setErr(t(k('errPasswordMin')))
    setBusy(true)
    try {
      setResult(await resetPassword(emp.id, pw))
    } catch (e) {
      setErr(errorText(e, t(k('errReset'))))
    } finally {
      setBusy(false)
    }
  }
  if (result !== null) {
    return (
      <Modal
        open
        onClose={onClose}
        size="sm"
        title={t(k('newPasswordTitle'))}
        footer={<Button onClick={onClose}>{t('common.close')}</Button>}
      >
        <p className="text-sm">
          {t(k('sendPassword'), { name: emp.full_name, login: emp.username || emp.email || '' })}
        </p>
        <div className="mt-3 flex items-center gap-2">
          <code
            ref={passwordBox}
            className="flex-1 select-all rounded-lg border bg-muted px-3 py-2 font-mono"
            aria-label={t(k('newPasswordTitle'))}
          >
            {result}
          </code>
          <Button
            variant="outline"
            onClick={async () => {
              if (await copyToClipboard(result, passwordBox.current)) {
                window.getSelection()?.removeAllRanges()
                setCopied('yes')
                later(() => setCopied((c) => (c === 'yes' ? 'no' : c)), 2_000)
              } else {
                // Nothing reached the clipboard: leave the password selected for Ctrl+C and say so.
                selectTextOf(passwordBox.current)
                setCopied('manual')
              }
            }}
          >
            {copied === 'yes' ? t(k('copied')) : t(k('copy'))}
          </Button>
        </div>
        {copied === 'manual' && (
          <p role="status" className="mt-2 text-sm text-info">
            {t(k('copyManual'))}
          </p>
        )}
        <p className="mt-2 text-xs text-warning">{t(k('onceWarning'))}</p>
      </Modal>
    )
  }
  return (
    <Modal
      open
      size="sm"
      closable={!busy}
      onClose={onClose}
      title={t(k('resetTitle'))}
      footer={
        <>
          <Button variant="outline" disabled={busy} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button loading={busy} onClick={() => void submit()}>
            {t(k('resetSubmit'))}
          </Button>
        </>
      }
    >
      <p className="mb-3 text-sm">{t(k('resetConfirm'), { name: emp.full_name })}</p>
      <Input
        autoFocus
        label={t(k('resetField'))}
        value={pw}
        error={err || null}
        onChange={(e) => {
          setPw(e.target.value)
          setErr('')
        }}
        onKeyDown={(e) => e.key === 'Enter' && void submit()}
      />
      <p className="mt-1 text-xs text-muted-foreground">{t(k('resetHint'))}</p>
    </Modal>
  )
}

/**
 * The shop's owner accounts, above the list that leaves them out: every
 * account that can run the shop is in sight, whoever added it.
 */
function OwnerAccounts() {
  const { t } = useTranslation()
  const [owners, setOwners] = useState<OwnerAccount[]>([])
  useEffect(() => {
    let live = true
    fetchOwners().then(
      (rows) => {
        if (live) setOwners(rows)
      },
      () => undefined,
    )
    return () => {
      live = false
    }
  }, [])
  if (!owners.length) return null
  return (
    <p className="mb-3 text-sm" data-testid="owner-accounts">
      <span className="font-medium">{t(k('owners'))}</span> {owners.map((o) => ownerLabel(o, t)).join(', ')}
    </p>
  )
}

/**
 * The add and edit drawer's form: filled from the row, checked before the
 * save, and a refused save shown for three seconds. A corrected field drops
 * its refusal at once; the next save checks again.
 */
function useEmployeeForm(roles: Role[], refetch: () => void) {
  const { t } = useTranslation()
  const [form, setForm] = useState<Form | null>(null)
  const [editing, setEditing] = useState<Employee | null>(null)
  const [errors, setErrors] = useState<Partial<Record<keyof Form, string>>>({})
  const [saveError, setSaveError] = useState('')
  const later = useLater()
  const [saving, setSaving] = useState(false)

  const open = (emp: Employee | null) => {
    setEditing(emp)
    setErrors({})
    setSaveError('')
    setForm(
      emp
        ? {
            full_name: emp.full_name ?? '',
            username: emp.username ?? '',
            email: emp.email ?? '',
            password: '',
            role: emp.role ?? '',
            kpi_target: emp.kpi_target ?? 0,
            is_active: emp.is_active,
          }
        : { ...blank },
    )
  }
  const save = async () => {
    if (!form) return
    const isNew = !editing
    const errs = validateEmployee(form, isNew, roles, t)
    setErrors(errs)
    if (Object.keys(errs).length) return
    setSaving(true)
    try {
      const body = employeeBody(form, isNew)
      await saveEmployee(isNew ? undefined : editing!.id, body)
      setForm(null)
      refetch()
    } catch (e) {
      if (!isBlockedError(e)) {
        setSaveError(errorText(e, t(k('errSave'))))
        later(() => setSaveError(''), 3_000)
      }
    } finally {
      setSaving(false)
    }
  }
  const set = <K extends keyof Form>(key: K, v: Form[K]) => {
    setForm((f) => (f ? { ...f, [key]: v } : f))
    // The e-mail also answers "login name or e-mail", which stands under the login name.
    setErrors((e) => {
      const clear: (keyof Form)[] = [key]
      if (key === 'email' && e.username === t(k('errLoginOrEmail'))) clear.push('username')
      if (!clear.some((c) => e[c])) return e
      const next = { ...e }
      for (const c of clear) delete next[c]
      return next
    })
  }
  const close = () => setForm(null)
  return { form, editing, errors, saveError, saving, open, save, set, close }
}

type EmployeeForm = ReturnType<typeof useEmployeeForm>

function EmployeeDrawer({ edit, form, roles }: { edit: EmployeeForm; form: Form; roles: Role[] }) {
  const { t } = useTranslation()
  const { editing, errors, saveError, saving, save, set, close } = edit
  return (
    <Modal
      open
      drawer
      onClose={close}
      title={editing ? t(k('editTitle')) : t(k('add'))}
      footer={
        <>
          {saveError && (
            <span role="status" className="mr-auto text-sm text-destructive">
              {saveError}
            </span>
          )}
          <Button variant="outline" onClick={close}>
            {t('common.cancel')}
          </Button>
          <Button loading={saving} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      <div className="grid max-w-2xl gap-3">
        <Input
          label={t(k('fullName'))}
          required
          value={form.full_name}
          error={errors.full_name}
          onChange={(e) => set('full_name', e.target.value)}
        />
        <div>
          <Input
            label={t(k('login'))}
            autoComplete="off"
            value={form.username}
            error={errors.username}
            onChange={(e) => set('username', e.target.value)}
          />
          {!errors.username && <p className="mt-1 text-xs text-muted-foreground">{t(k('loginHint'))}</p>}
        </div>
        <Input
          label={t(k('emailOptional'))}
          type="email"
          value={form.email}
          onChange={(e) => set('email', e.target.value)}
        />
        <Input
          label={editing ? t(k('passwordEdit')) : t(k('password'))}
          required={!editing}
          type="password"
          autoComplete="new-password"
          value={form.password}
          error={errors.password}
          onChange={(e) => set('password', e.target.value)}
        />
        <SelectField
          label={t(k('colRole'))}
          required
          value={form.role}
          error={errors.role}
          placeholder={t(k('rolePlaceholder'))}
          onChange={(v) => set('role', v)}
          options={roles.map((r) => ({ value: r.key, label: r.label }))}
        />
        <MoneyField label={t(k('kpiField'))} value={form.kpi_target} min={0} onChange={(n) => set('kpi_target', n)} />
        {editing && (
          <div className="flex items-center gap-2 text-sm">
            <Switch checked={form.is_active} label={t(k('colStatus'))} onChange={(v) => set('is_active', v)} />
            <span>
              {t(k('colStatus'))}: {form.is_active ? t(k('inUse')) : t(k('notInUse'))}
            </span>
          </div>
        )}
      </div>
    </Modal>
  )
}

interface RowActs {
  onToggle: (r: Employee) => void
  onEdit: (r: Employee) => void
  onReset: (r: Employee) => void
  onRemove: (r: Employee) => void
}

/** Edit, new password and delete of one row; a click here never opens the row. */
function EmployeeActions({ r, acts }: { r: Employee; acts: RowActs }) {
  const { t } = useTranslation()
  return (
    <span className="inline-flex gap-1" onClick={(e) => e.stopPropagation()}>
      <button
        type="button"
        aria-label={`${t('actions.edit')}: ${r.full_name}`}
        className="rounded p-1 hover:bg-accent"
        onClick={() => acts.onEdit(r)}
      >
        <Pencil className="h-4 w-4" />
      </button>
      <button
        type="button"
        aria-label={`${t(k('resetAction'))}: ${r.full_name}`}
        className="rounded p-1 hover:bg-accent"
        onClick={() => acts.onReset(r)}
      >
        <KeyRound className="h-4 w-4" />
      </button>
      <button
        type="button"
        aria-label={`${t('actions.delete')}: ${r.full_name}`}
        className="rounded p-1 text-destructive hover:bg-accent"
        onClick={() => acts.onRemove(r)}
      >
        <Trash2 className="h-4 w-4" />
      </button>
    </span>
  )
}

function employeeColumns(t: TFunction, roleLabel: (key: string) => string, acts: RowActs): Column<Employee>[] {
  return [
    { key: 'code', title: t(k('colCode')), render: (v) => (v ? String(v) : '—') },
    { key: 'full_name', title: t(k('colName')) },
    {
      key: 'username',
      title: t(k('colLogin')),
      render: (v, r) => (
        <span className="inline-flex items-center gap-2">
          {v ? String(v) : '—'}
          {r.must_change_password && <Badge variant="warning">{t(k('pendingChange'))}</Badge>}
        </span>
      ),
    },
    { key: 'email', title: 'Email', render: (v) => (v ? String(v) : '—') },
    { key: 'role', title: t(k('colRole')), render: (v) => roleLabel(String(v ?? '')) },
    { key: 'kpi_target', title: t(k('colKpi')), align: 'right', render: (v) => formatMoney(Number(v) || 0) },
    {
      key: 'is_active',
      title: t(k('colStatus')),
      render: (v, r) => (
        <Switch checked={!!v} label={`${t(k('colStatus'))}: ${r.full_name}`} onChange={() => acts.onToggle(r)} />
      ),
    },
    { key: 'actions', render: (_v, r) => <EmployeeActions r={r} acts={acts} /> },
  ]
}

export function EmployeesPage() {
  const { t } = useTranslation()
  const perms = usePermissions()
  const list = useEmployeeList()
  const [status, setStatus] = useState<'active' | 'inactive' | 'all'>('active')
  const [roles, setRoles] = useState<Role[]>([])
  const edit = useEmployeeForm(roles, list.refetch)
  const [resetFor, setResetFor] = useState<Employee | null>(null)

  useEffect(() => {
    fetchRoles().then(
      (rows) => setRoles(rows),
      () => undefined,
    )
  }, [])

  if (perms.loaded && !perms.canView('master.employees')) {
    return (
      <div>
        <PageHeader icon={UserCog} title={t('nav.employees')} />
        <p role="alert" className="rounded-lg border bg-card p-4 text-muted-foreground">
          {t(k('noAccess'))}
        </p>
      </div>
    )
  }

  const roleLabel = (key: string) => roles.find((r) => r.key === key)?.label ?? key
  const remove = async (emp: Employee) => {
    if (
      !(await confirmAsk(t(k('deleteConfirm'), { name: emp.full_name }), {
        title: t(k('deleteTitle')),
        variant: 'destructive',
      }))
    )
      return
    try {
      const { done: d, answer } = await deleteEmployee(emp.id)
      if (d.deactivated && !d.deleted) {
        if (!showRefsNotice(answer)) {
          const summary = typeof d.links_summary === 'string' ? d.links_summary : ''
          showNotice(summary ? t(k('deactivatedWith'), { links: summary }) : t(k('deactivated')), 'info')
        }
      } else toast(t(k('deleted')))
      list.refetch()
    } catch (e) {
      if (!isBlockedError(e)) toast(errorText(e, t(k('errDelete'))), 'error')
    }
  }
  const toggle = async (emp: Employee) => {
    try {
      await setEmployeeActive(emp.id, !emp.is_active)
      list.refetch()
    } catch (e) {
      toast(errorText(e, t(k('errToggle'))), 'error')
    }
  }

  const columns = employeeColumns(t, roleLabel, {
    onToggle: (r) => void toggle(r),
    onEdit: edit.open,
    onReset: setResetFor,
    onRemove: (r) => void remove(r),
  })

  return (
    <div>
      <PageHeader
        icon={UserCog}
        title={t('nav.employees')}
        subtitle={t(k('subtitle'))}
        actions={<AddButton onClick={() => edit.open(null)}>{t(k('add'))}</AddButton>}
      />
      <div className="filter-bar mb-3">
        <SearchBox value="" onChange={list.setSearch} placeholder={t(k('searchPlaceholder'))} />
        <SelectField
          searchable={false}
          value={status}
          onChange={(v) => {
            setStatus(v as typeof status)
            list.setFilters(v === 'all' ? { all: true } : { is_active: v === 'active' })
          }}
          options={[
            { value: 'active', label: t(k('filterActive')) },
            { value: 'inactive', label: t(k('filterInactive')) },
            { value: 'all', label: t(k('filterAll')) },
          ]}
        />
      </div>
      <OwnerAccounts />
      {list.error && (
        <p role="alert" className="mb-2 text-sm text-destructive">
          {list.error}
        </p>
      )}
      <DataTable
        tableId="employees"
        columns={columns}
        rows={list.data}
        loading={list.loading}
        rowKey={(r) => r.id}
        onRowClick={edit.open}
        sort={list.sort}
        onSortChange={list.setSort}
        paging={{ page: list.page, limit: list.limit, total: list.total, onPageChange: list.setPage }}
      />
      {edit.form && <EmployeeDrawer edit={edit} form={edit.form} roles={roles} />}
      {resetFor && <ResetDialog emp={resetFor} onClose={() => setResetFor(null)} />}
    </div>
  )
}
