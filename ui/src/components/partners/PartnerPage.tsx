// The customer and supplier pages: twins that differ in their paths, texts,
// a few columns and the customer's sales employee and cash-only flag.
import { useCallback, useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Search, Truck, Users } from 'lucide-react'
import { errorText, isBlockedError } from '../../api/errors'
import { type PickerSelectState, useEmployeeChoices } from '../../api/pickers'
import { useManualCodesAllowed } from '../../api/shared-hooks'
import type { Column } from '../DataTable'
import { Button } from '../Button'
import { Input } from '../Input'
import { Modal } from '../Modal'
import { MoneyField, NumberField } from '../NumberField'
import { DateField } from '../DateField'
import { SelectField } from '../SelectField'
import { Switch } from '../ConfirmDialog'
import { CodeChip } from '../CodeChip'
import { formatMoney } from '../../lib/format'
import { DocRowActions } from '../document/rowCells'
import { createEmployee } from '../document/api'
import { ImportExcelDialog } from '../import/ImportExcelDialog'
import { createGroup, epochToVnDay, useStatusLine, vnDayText, vnDayToEpoch, vnToday } from '../master/parts'
import {
  ActiveSwitchLine,
  GroupedMasterView,
  MasterFormDrawer,
  answerMessage,
  useGroupedMaster,
} from '../master/masterList'
import { fetchTaxRecord } from '../master/outside'
import { saveMaster } from '../master/api'
import { fetchTaxCodeMatches, type TaxMatch } from './api'

export type PartnerKind = 'customers' | 'suppliers'

export interface Partner {
  id?: string
  code?: string | null
  name: string
  phone?: string | null
  email?: string | null
  address?: string | null
  tax_code?: string | null
  customer_group_id?: string | null
  supplier_group_id?: string | null
  sales_employee_id?: string | null
  credit_limit?: number | null
  credit_days?: number | null
  opening_balance?: number | null
  opening_balance_date?: number | null
  no_credit?: boolean
  note?: string | null
  is_active?: boolean
  [k: string]: unknown
}

interface KindSetup {
  path: string
  groupsPath: string
  groupField: 'customer_group_id' | 'supplier_group_id'
  groupName: string
  taxCheck: string
  entity: string
  texts: string
}

const setups: Record<PartnerKind, KindSetup> = {
  customers: {
    path: '/customers',
    groupsPath: '/customer-groups',
    groupField: 'customer_group_id',
    groupName: 'customer_group_name',
    taxCheck: '/customer-tax-check',
    entity: 'customers',
    texts: 'md.customers',
  },
  suppliers: {
    path: '/suppliers',
    groupsPath: '/supplier-groups',
    groupField: 'supplier_group_id',
    groupName: 'supplier_group_name',
    taxCheck: '/supplier-tax-check',
    entity: 'suppliers',
    texts: 'md.suppliers',
  },
}

export function blankPartner(kind: PartnerKind): Partner {
  const base: Partner = {
    code: '',
    name: '',
    phone: '',
    email: '',
    address: '',
    tax_code: '',
    credit_limit: 0,
    credit_days: 0,
    opening_balance: 0,
    opening_balance_date: null,
    note: '',
    is_active: true,
  }
  return kind === 'customers'
    ? { ...base, customer_group_id: null, sales_employee_id: null, no_credit: false }
    : { ...base, supplier_group_id: null }
}

/** The form's refusals, in the order they are checked; `today` is the UTC+7 calendar day. */
export function validatePartner(
  f: Partner,
  texts: string,
  t: (k: string) => string,
  today = vnToday(),
): Partial<Record<'name' | 'opening_balance_date', string>> {
  const e: Partial<Record<'name' | 'opening_balance_date', string>> = {}
  if (!String(f.name ?? '').trim()) e.name = t(`${texts}.errName`)
  const day = epochToVnDay(f.opening_balance_date)
  if (day && day > today) e.opening_balance_date = t(`${texts}.errFutureDate`)
  return e
}

/** The duplicate warning of a tax code, from the other partners that carry it. */
export function taxDuplicateText(
  matches: TaxMatch[],
  editing: boolean,
  tax: string,
  texts: string,
  t: (k: string, o?: Record<string, unknown>) => string,
): string {
  if (matches.length === 0) return ''
  const first = matches[0]
  const head = editing
    ? t(`${texts}.taxDupEdit`, { name: first.name ?? '', code: first.code ?? '', tax })
    : t(`${texts}.taxDupNew`, { name: first.name ?? '', code: first.code ?? '' })
  return `⚠ ${head}${matches.length > 1 ? t(`${texts}.taxDupMore`, { n: matches.length - 1 }) : ''}`
}

function QuickSalesEmployee({
  initialName,
  onClose,
  onCreated,
}: {
  initialName: string
  onClose: () => void
  onCreated: (id: string) => void
}) {
  const { t } = useTranslation()
  const k = (s: string) => t(`md.customers.${s}`)
  const [f, setF] = useState({ full_name: initialName, email: '', password: '' })
  const [errs, setErrs] = useState<Record<string, string>>({})
  const [err, setErr] = useState('')
  const [busy, setBusy] = useState(false)
  const save = async () => {
    const e: Record<string, string> = {}
    if (!f.full_name.trim()) e.full_name = k('quickEmpNameErr')
    if (!f.email.trim()) e.email = k('quickEmpEmailErr')
    if (f.password.length < 6) e.password = k('quickEmpPasswordErr')
    setErrs(e)
    if (Object.keys(e).length) return
    setBusy(true)
    try {
      const id = await createEmployee({
        full_name: f.full_name.trim(),
        email: f.email.trim(),
        password: f.password,
        role: 'sales',
        kpi_target: 0,
        is_active: true,
      })
      if (id) onCreated(id)
      else onClose()
    } catch (e2) {
      setErr(errorText(e2, t('md.common.errSave')))
    } finally {
      setBusy(false)
    }
  }
  return (
    <Modal
      open
      size="sm"
      z={60}
      onClose={onClose}
      title={k('quickEmpTitle')}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      <div className="grid gap-3">
        <Input
          label={k('quickEmpName')}
          required
          autoFocus
          value={f.full_name}
          error={errs.full_name}
          onChange={(e) => setF({ ...f, full_name: e.target.value })}
        />
        <Input
          label={k('quickEmpEmail')}
          required
          type="email"
          value={f.email}
          error={errs.email}
          onChange={(e) => setF({ ...f, email: e.target.value })}
        />
        <Input
          label={k('quickEmpPassword')}
          required
          type="password"
          autoComplete="new-password"
          value={f.password}
          error={errs.password}
          onChange={(e) => setF({ ...f, password: e.target.value })}
        />
        <p className="text-xs text-muted-foreground">{k('quickEmpHint')}</p>
        {err && (
          <p role="alert" className="text-sm text-destructive">
            {err}
          </p>
        )}
      </div>
    </Modal>
  )
}

function PartnerForm({
  kind,
  row,
  groups,
  reloadGroups,
  groupsSelect,
  onClose,
  onSaved,
}: {
  kind: PartnerKind
  row: Partner | null
  groups: { id: string; name: string }[]
  reloadGroups: () => Promise<void>
  groupsSelect: PickerSelectState
  onClose: () => void
  onSaved: () => void
}) {
  const { t } = useTranslation()
  const s = setups[kind]
  const k = (x: string, o?: Record<string, unknown>) => t(`${s.texts}.${x}`, o ?? {})
  const manual = useManualCodesAllowed()
  const status = useStatusLine()
  const [form, setForm] = useState<Partner>(() => (row ? { ...row } : blankPartner(kind)))
  const [errors, setErrors] = useState<ReturnType<typeof validatePartner>>({})
  const [saving, setSaving] = useState(false)
  const [dup, setDup] = useState('')
  const [lookup, setLookup] = useState<{ text: string; bad: boolean } | null>(null)
  const [looking, setLooking] = useState(false)
  const [quickEmp, setQuickEmp] = useState<string | null>(null)
  const employees = useEmployeeChoices<{ id: string; full_name?: string; name?: string }>({ all: true })
  const editing = !!row?.id
  // A field's error leaves as soon as that field changes.
  const set = (patch: Partial<Partner>) => {
    setForm((f) => ({ ...f, ...patch }))
    setErrors((e) =>
      Object.keys(patch).some((k) => k in e)
        ? (Object.fromEntries(Object.entries(e).filter(([k]) => !(k in patch))) as typeof e)
        : e,
    )
  }

  const tax = String(form.tax_code ?? '').trim()
  useEffect(() => {
    setDup('')
    if (!tax) return
    let live = true
    const timer = setTimeout(() => {
      fetchTaxCodeMatches(s.taxCheck, tax, editing ? row!.id : undefined).then(
        (matches) => {
          if (live) setDup(taxDuplicateText(matches, editing, tax, s.texts, t))
        },
        () => undefined,
      )
    }, 500)
    return () => {
      live = false
      clearTimeout(timer)
    }
  }, [tax, editing, row, s.taxCheck, s.texts, t])

  const runLookup = async () => {
    setLooking(true)
    try {
      const ans = await fetchTaxRecord(tax)
      const d = ans?.data
      if (ans?.code === '00' && d) {
        const name = typeof d.name === 'string' ? d.name : ''
        const address = typeof d.address === 'string' ? d.address : ''
        const st = typeof d.status === 'string' ? d.status : ''
        setForm((f) => ({
          ...f,
          name: String(f.name ?? '').trim() ? f.name : name,
          address: String(f.address ?? '').trim() ? f.address : address,
        }))
        setLookup({ text: `${name}${address ? ` — ${address}` : ''}${st ? ` (${st})` : ''}`, bad: false })
      } else {
        setLookup({ text: typeof ans?.desc === 'string' && ans.desc ? ans.desc : k('lookupNotFound'), bad: true })
      }
    } catch {
      setLookup({ text: k('lookupError'), bad: true })
    } finally {
      setLooking(false)
    }
  }

  const save = async () => {
    const errs = validatePartner(form, s.texts, t)
    setErrors(errs)
    if (Object.keys(errs).length) return
    setSaving(true)
    try {
      const body: Record<string, unknown> = { ...form }
      if (!manual || !String(body.code ?? '').trim()) delete body.code
      await saveMaster(s.path, editing ? row!.id : undefined, body)
      onSaved()
    } catch (e) {
      if (!isBlockedError(e)) status.show(errorText(e, k('errSave')))
    } finally {
      setSaving(false)
    }
  }

  const opening = Number(form.opening_balance ?? 0)
  const noCredit = kind === 'customers' && !!form.no_credit
  return (
    <MasterFormDrawer
      title={editing ? k('editTitle') : k('addTitle')}
      statusNode={status.node}
      saving={saving}
      onClose={onClose}
      onSave={() => void save()}
    >
      <div className="grid max-w-3xl gap-3 sm:grid-cols-2">
        <div>
          <Input
            label={k('fCode')}
            disabled={!manual}
            placeholder={manual ? t('md.common.autoIfBlank') : undefined}
            value={String(form.code ?? '')}
            onChange={(e) => set({ code: e.target.value })}
          />
          {!manual && <p className="mt-1 text-xs text-muted-foreground">{t('md.common.codeHint')}</p>}
        </div>
        <Input
          label={k('fName')}
          required
          value={String(form.name ?? '')}
          error={errors.name}
          onChange={(e) => set({ name: e.target.value })}
        />
        <SelectField
          label={k('fGroup')}
          value={String(form[s.groupField] ?? '')}
          onChange={(v) => set({ [s.groupField]: v || null })}
          options={[{ value: '', label: t('md.common.none') }, ...groups.map((g) => ({ value: g.id, label: g.name }))]}
          onCreate={(name) => createGroup(s.groupsPath, name, reloadGroups, status.show, t('md.common.errSave'))}
          createLabel={(name) => t('md.common.addQuoted', { name })}
          {...groupsSelect}
        />
        {kind === 'customers' ? (
          <SelectField
            label={k('fSales')}
            value={String(form.sales_employee_id ?? '')}
            onChange={(v) => set({ sales_employee_id: v || null })}
            options={[
              { value: '', label: t('md.common.none') },
              ...employees.rows.map((e) => ({ value: e.id, label: String(e.full_name ?? e.name ?? '') })),
            ]}
            onSearchChange={employees.search}
            {...employees.select}
            onCreate={(name) => {
              setQuickEmp(name)
              return null
            }}
            createLabel={(name) => t('md.common.addQuoted', { name })}
          />
        ) : (
          <span />
        )}
        <Input label={k('fPhone')} value={String(form.phone ?? '')} onChange={(e) => set({ phone: e.target.value })} />
        <Input
          label={k('fEmail')}
          type="email"
          value={String(form.email ?? '')}
          onChange={(e) => set({ email: e.target.value })}
        />
        <Input
          className="sm:col-span-2"
          label={k('fAddress')}
          value={String(form.address ?? '')}
          onChange={(e) => set({ address: e.target.value })}
        />
        <div className="sm:col-span-2">
          <div className="flex items-end gap-2">
            <Input
              className="flex-1"
              label={k('fTax')}
              value={String(form.tax_code ?? '')}
              onChange={(e) => {
                set({ tax_code: e.target.value })
                setLookup(null)
              }}
            />
            <Button variant="outline" disabled={!tax} loading={looking} onClick={() => void runLookup()}>
              <Search className="h-4 w-4" aria-hidden />
              {k('lookup')}
            </Button>
          </div>
          {lookup && (
            <p role="status" className={`mt-1 text-xs ${lookup.bad ? 'text-destructive' : 'text-success'}`}>
              {lookup.text}
            </p>
          )}
          {dup && <p className="mt-1 text-xs text-warning">{dup}</p>}
        </div>
        <NumberField
          label={k('fLimit')}
          decimals={0}
          min={0}
          disabled={noCredit}
          value={Number(form.credit_limit ?? 0)}
          onChange={(n) => set({ credit_limit: n })}
        />
        <NumberField
          label={k('fDays')}
          decimals={0}
          min={0}
          disabled={noCredit}
          value={Number(form.credit_days ?? 0)}
          onChange={(n) => set({ credit_days: n })}
        />
        {kind === 'customers' && (
          <div className="sm:col-span-2">
            <label className="inline-flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={noCredit}
                onChange={(e) =>
                  set(e.target.checked ? { no_credit: true, credit_limit: 0, credit_days: 0 } : { no_credit: false })
                }
              />
              {k('noCredit')}
            </label>
            <p className="text-xs text-muted-foreground">{k('noCreditHint')}</p>
          </div>
        )}
        <MoneyField label={k('fOpening')} value={opening} onChange={(n) => set({ opening_balance: n })} />
        <div>
          <DateField
            label={k('fOpeningDate')}
            value={epochToVnDay(form.opening_balance_date)}
            error={errors.opening_balance_date}
            onChange={(v) => set({ opening_balance_date: vnDayToEpoch(v) })}
          />
          <p className="mt-1 text-xs text-muted-foreground">{k('openingDateHelp')}</p>
          {Math.abs(opening) > 0.5 && !form.opening_balance_date && (
            <p className="mt-1 text-xs text-warning">{k('openingNoDate')}</p>
          )}
        </div>
        <Input
          className="sm:col-span-2"
          label={k('fNote')}
          value={String(form.note ?? '')}
          onChange={(e) => set({ note: e.target.value })}
        />
        {editing && (
          <ActiveSwitchLine
            active={form.is_active !== false}
            activeText={k('active')}
            inactiveText={k('inactive')}
            onChange={(v) => set({ is_active: v })}
          />
        )}
      </div>
      {quickEmp !== null && (
        <QuickSalesEmployee
          initialName={quickEmp}
          onClose={() => setQuickEmp(null)}
          onCreated={(id) => {
            setQuickEmp(null)
            void employees.reload().then(() => set({ sales_employee_id: id }))
          }}
        />
      )}
    </MasterFormDrawer>
  )
}

export function PartnerPage({ kind }: { kind: PartnerKind }) {
  const { t } = useTranslation()
  const s = setups[kind]
  const k = (x: string, o?: Record<string, unknown>) => t(`${s.texts}.${x}`, o ?? {})
  const manual = useManualCodesAllowed()
  const m = useGroupedMaster<Partner>({
    path: s.path,
    groupsPath: s.groupsPath,
    entity: s.entity,
    k,
    deletedNotice: answerMessage,
  })
  const { list, groups, reloadGroups, editing, open, toggle, rename, remove } = m
  const reloadAll = useCallback(() => {
    list.refetch()
    void reloadGroups()
  }, [list, reloadGroups])

  const money = (v: unknown) => (v === null || v === undefined ? '—' : formatMoney(Number(v)))
  const dash = (v: unknown) => (v === null || v === undefined || v === '' ? '—' : String(v))
  const columns: Column<Partner>[] = [
    {
      key: 'code',
      title: k('colCode'),
      render: (v, r) => (
        <CodeChip
          code={v as string}
          canRename={manual}
          promptTitle={k('renamePrompt', { code: String(v ?? '') })}
          onRename={(c) => rename(r, c)}
        />
      ),
    },
    { key: 'name', title: k('colName') },
    { key: s.groupName, title: k('colGroup'), render: dash },
    { key: 'phone', title: k('colPhone'), render: dash },
    ...(kind === 'customers'
      ? [
          {
            key: 'sales_employee_name',
            title: k('colSales'),
            render: (v: unknown, r: Partner) => (v ? [r.sales_employee_code, v].filter(Boolean).join(' · ') : '—'),
          } as Column<Partner>,
        ]
      : []),
    { key: 'credit_limit', title: k('colLimit'), align: 'right', render: money },
    ...(kind === 'customers'
      ? [{ key: 'opening_balance', title: k('colOpening'), align: 'right', render: money } as Column<Partner>]
      : []),
    ...(kind === 'customers'
      ? [
          {
            key: 'opening_balance_date',
            title: k('colOpeningDate'),
            defaultHidden: true,
            render: (v: unknown) => vnDayText(v as number),
          } as Column<Partner>,
        ]
      : []),
    { key: 'current_debt', title: k('colDebt'), align: 'right', render: money },
    { key: 'email', title: k('colEmail'), defaultHidden: true, render: dash },
    { key: 'address', title: k('colAddress'), defaultHidden: true, render: dash },
    { key: 'tax_code', title: k('colTax'), defaultHidden: true, render: dash },
    { key: 'credit_days', title: k('colDays'), defaultHidden: true, align: 'right', render: dash },
    ...(kind === 'suppliers'
      ? [
          {
            key: 'opening_balance',
            title: k('colOpening'),
            align: 'right',
            defaultHidden: true,
            render: money,
          } as Column<Partner>,
          {
            key: 'opening_balance_date',
            title: k('colOpeningDate'),
            defaultHidden: true,
            render: (v: unknown) => vnDayText(v as number),
          } as Column<Partner>,
        ]
      : []),
    { key: 'note', title: k('colNote'), defaultHidden: true, render: dash },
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
    <GroupedMasterView m={m} icon={kind === 'customers' ? Users : Truck} k={k} tableId={kind} columns={columns}>
      {editing && (
        <PartnerForm
          key={editing.key}
          kind={kind}
          row={editing.row}
          groups={groups}
          reloadGroups={reloadGroups}
          groupsSelect={m.groupsSelect}
          onClose={m.close}
          onSaved={() => {
            m.close()
            list.refetch()
          }}
        />
      )}
      <ImportExcelDialog open={m.importing} kind={kind} onClose={() => m.setImporting(false)} onDone={reloadAll} />
    </GroupedMasterView>
  )
}
