import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router'
import { FileSpreadsheet, Plus, Scale, Wallet } from 'lucide-react'
import { api, payload } from '../../api/client'
import { errorText, showApiError, showNotice } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../components/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { formatDate, formatMoney, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import { usePageVisible } from '../../lib/pageVisible'
import type { PageEntry } from '../../layout/pages'
import { DocNumberCell, DocRowActions } from '../documents/components'
import { quickCreate, useDocFrame, type DrawerState } from '../documents/frame'

const K = 'operations.debtNettings'
const L = 'operations.voucherLines'

export type NettingMode = 'netting' | 'adjustment'

export interface NettingRow {
  id: string
  netting_no: string
  netting_date: number
  kind?: string
  customer_id?: string | null
  customer_name?: string | null
  supplier_id?: string | null
  supplier_name?: string | null
  entity_id?: string | null
  receivable_amount?: number
  payable_amount?: number
  netted_amount?: number
  direction?: string | null
  adjust_amount?: number | null
  note?: string | null
  updated_at?: number
  [k: string]: unknown
}

export interface Balances {
  receivable: number
  payable: number
}

/**
 * The largest netting of a pair: the smaller of what the customer owes and
 * what is owed to the supplier, each with the edited netting's own amount
 * given back when that netting was on the same customer (or supplier).
 */
export function nettingMax(b: Balances, edited: NettingRow | null, customerId: string, supplierId: string): number {
  const own = edited && (edited.kind ?? 'netting') === 'netting' ? Math.abs(Number(edited.netted_amount) || 0) : 0
  const receivable = b.receivable + (edited && edited.customer_id === customerId ? own : 0)
  const payable = b.payable + (edited && edited.supplier_id === supplierId ? own : 0)
  return Math.min(receivable, payable)
}

/** A typed netting amount: never below 0, never above the largest netting once that is known. */
export function clampNetting(v: number, max: number): number {
  const n = Number.isFinite(v) && v > 0 ? v : 0
  return max > 0 ? Math.min(n, max) : n
}

/** The stored seconds while the day shown is still the stored one; a changed day is midnight UTC of it. */
export function dateToSend(day: string, stored: number | null): number {
  if (stored && isoDateOf(stored) === day) return stored
  return toSeconds(day)
}

export interface AdjustmentForm {
  date: string
  entity_type: 'customer' | 'supplier'
  entity_id: string
  direction: 'increase' | 'decrease'
  amount: number
  note: string
}

/** A stored adjustment as its form. */
export function adjustmentFromStored(d: NettingRow): Omit<AdjustmentForm, 'date'> {
  const entity_type = d.customer_id ? 'customer' : 'supplier'
  const direction = d.direction === 'increase' || d.direction === 'decrease' ? d.direction : (Number(d.netted_amount) || 0) < 0 ? 'increase' : 'decrease'
  const amount = typeof d.adjust_amount === 'number' ? d.adjust_amount : Math.abs(Number(d.netted_amount) || 0)
  return { entity_type, entity_id: d.customer_id || d.supplier_id || d.entity_id || '', direction, amount, note: d.note ?? '' }
}

export function validateAdjustment(f: AdjustmentForm, t: (k: string) => string): { party?: string; amount?: string; note?: string } {
  const e: { party?: string; amount?: string; note?: string } = {}
  if (!f.entity_id) e.party = t(`${K}.errParty`)
  if (!(f.amount > 0)) e.amount = t(`${K}.errAdjustAmount`)
  if (!f.note.trim()) e.note = t(`${K}.errReason`)
  return e
}

type Frame = ReturnType<typeof useDocFrame<NettingRow>>
interface Party {
  id: string
  code?: string | null
  name: string
}
interface Parties {
  customers: ReturnType<typeof usePickerList<Party>>
  suppliers: ReturnType<typeof usePickerList<Party>>
}

const partyOptions = (rows: Party[]) => rows.map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name }))

function findOrCreate(list: ReturnType<typeof usePickerList<Party>>, path: string) {
  return async (name: string) => {
    const typed = name.trim().toLowerCase()
    const same = list.rows.find((p) => p.name.trim().toLowerCase() === typed)
    if (same) return same.id
    return quickCreate(path, name, list.reload)
  }
}

/** The form kind of an opened drawer: the row's own kind, or the page's (or the `adjust` link's) for a new one. */
const formKind = (state: DrawerState, mode: NettingMode): NettingMode => {
  const row = state.row as NettingRow | undefined
  if (row?.kind === 'adjustment' || row?.kind === 'netting') return row.kind
  if (row && (row as { __adjust?: boolean }).__adjust) return 'adjustment'
  return mode
}

function Footer({ state, frame, saving, onSave }: { state: DrawerState; frame: Frame; saving: boolean; onSave: () => void }) {
  const { t } = useTranslation()
  return state.mode === 'view' ? (
    <>
      <Button variant="outline" onClick={frame.close}>{t(`${L}.close`)}</Button>
      <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>{t(`${L}.duplicate`)}</Button>
      <Button onClick={() => frame.open('edit', state.id, state.row)}>{t(`${L}.edit`)}</Button>
    </>
  ) : (
    <>
      <Button variant="outline" onClick={frame.close}>{t(`${L}.cancel`)}</Button>
      <Button loading={saving} onClick={onSave}>{t(`${L}.save`)}</Button>
    </>
  )
}

/** Loads the stored document for an edit (the list row stands in when that fails). */
function useStored(state: DrawerState, frame: Frame, onLoaded: (d: NettingRow) => void) {
  useEffect(() => {
    if (state.mode !== 'edit' || !state.id) return
    let live = true
    void frame.load<NettingRow>(state.id).then((d) => {
      if (live && d) onLoaded(d)
    })
    return () => {
      live = false
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])
}

async function sendNetting(id: string | undefined, body: Record<string, unknown>, updatedAt: number | null) {
  if (id) {
    if (updatedAt !== null) body.expected_updated_at = updatedAt
    return api.put(`/debt-nettings/${encodeURIComponent(id)}`, body)
  }
  return api.post('/debt-nettings', body)
}

function NettingDialog({ state, frame, parties }: { state: DrawerState; frame: Frame; parties: Parties }) {
  const { t } = useTranslation()
  const row = state.row as NettingRow | undefined
  const readOnly = state.mode === 'view'
  const editing = state.mode === 'edit'
  const [doc, setDoc] = useState<NettingRow | null>(editing || readOnly ? (row ?? null) : null)
  const [date, setDate] = useState(() => (row && state.mode !== 'duplicate' ? isoDateOf(row.netting_date) || todayIso() : todayIso()))
  const [customer, setCustomer] = useState(row?.customer_id ?? '')
  const [supplier, setSupplier] = useState(row?.supplier_id ?? '')
  const [amount, setAmount] = useState(row ? Math.abs(Number(row.netted_amount) || 0) : 0)
  const [note, setNote] = useState(row?.note ?? '')
  const [balances, setBalances] = useState<Balances>({ receivable: 0, payable: 0 })
  const [errors, setErrors] = useState<{ customer?: string; supplier?: string; amount?: string }>({})
  const [saving, setSaving] = useState(false)
  const updatedAt = useRef<number | null>(typeof row?.updated_at === 'number' ? row.updated_at : null)
  const asked = useRef(0)

  useStored(state, frame, (d) => {
    setDoc(d)
    if (typeof d.updated_at === 'number') updatedAt.current = d.updated_at
    setDate(isoDateOf(d.netting_date) || todayIso())
    setCustomer(d.customer_id ?? '')
    setSupplier(d.supplier_id ?? '')
    setAmount(Math.abs(Number(d.netted_amount) || 0))
    setNote(d.note ?? '')
  })

  // Balances of the chosen pair; only the newest choice's answer counts.
  useEffect(() => {
    const n = ++asked.current
    if (!customer || !supplier) {
      setBalances({ receivable: 0, payable: 0 })
      return
    }
    api.get('/debt-nettings/balances', { params: { customer_id: customer, supplier_id: supplier } }).then(
      (res) => {
        if (n !== asked.current) return
        const d = payload<{ receivable?: number; payable?: number }>(res.data)
        setBalances({ receivable: Number(d?.receivable) || 0, payable: Number(d?.payable) || 0 })
      },
      () => undefined,
    )
  }, [customer, supplier])

  const max = customer && supplier ? nettingMax(balances, editing ? doc : null, customer, supplier) : 0

  const save = async () => {
    const e: typeof errors = {}
    if (!customer) e.customer = t(`${K}.errParty`)
    if (!supplier) e.supplier = t(`${K}.errParty`)
    if (!(amount > 0)) e.amount = t(`${K}.errNettingAmount`)
    setErrors(e)
    if (e.customer || e.supplier || e.amount) return
    const id = editing ? state.id : undefined
    const body: Record<string, unknown> = {
      netting_date: editing ? dateToSend(date, doc?.netting_date ?? null) : toSeconds(date),
      customer_id: customer,
      supplier_id: supplier,
      receivable_amount: amount,
      payable_amount: amount,
      note,
    }
    setSaving(true)
    try {
      await sendNetting(id, body, updatedAt.current)
      frame.close()
      frame.list.refetch()
    } catch (err) {
      showApiError(err, t(`${L}.errSaveText`))
    } finally {
      setSaving(false)
    }
  }

  const no = doc?.netting_no ?? row?.netting_no ?? ''
  const title = state.mode === 'view' ? t(`${K}.nettingView`, { no }) : editing ? t(`${K}.editTitle`, { no }) : t(`${K}.nettingNew`)
  return (
    <Modal open onClose={frame.close} title={title} size="md" footer={<Footer state={state} frame={frame} saving={saving} onSave={() => void save()} />}>
      <div className="grid gap-3">
        <DateField label={t(`${K}.date`)} required value={date} disabled={readOnly} onChange={setDate} />
        <SelectField
          label={t(`${K}.customer`)}
          required
          options={partyOptions(parties.customers.rows)}
          value={customer}
          disabled={readOnly}
          error={errors.customer}
          onSearchChange={parties.customers.search}
          onCreate={readOnly ? undefined : findOrCreate(parties.customers, '/customers')}
          onChange={(v) => {
            setCustomer(v)
            setErrors({})
          }}
        />
        <SelectField
          label={t(`${K}.supplier`)}
          required
          options={partyOptions(parties.suppliers.rows)}
          value={supplier}
          disabled={readOnly}
          error={errors.supplier}
          onSearchChange={parties.suppliers.search}
          onCreate={readOnly ? undefined : findOrCreate(parties.suppliers, '/suppliers')}
          onChange={(v) => {
            setSupplier(v)
            setErrors({})
          }}
        />
        {customer && supplier && (
          <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 rounded-lg border p-3 text-sm">
            <dt className="text-muted-foreground">{t(`${K}.receivable`)}</dt>
            <dd className="text-right font-semibold tabular-nums">{formatMoney(balances.receivable)}</dd>
            <dt className="text-muted-foreground">{t(`${K}.payable`)}</dt>
            <dd className="text-right font-semibold tabular-nums">{formatMoney(balances.payable)}</dd>
            <dt className="text-muted-foreground">{t(`${K}.maximum`)}</dt>
            <dd className="text-right font-semibold tabular-nums text-primary">{formatMoney(max)}</dd>
          </dl>
        )}
        <MoneyField
          label={t(`${K}.amount`)}
          required
          value={amount}
          min={0}
          max={max > 0 ? max : undefined}
          disabled={readOnly}
          error={errors.amount}
          onChange={(v) => {
            setAmount(clampNetting(v, max))
            setErrors({})
          }}
        />
        <Input label={t(`${K}.note`)} value={note} disabled={readOnly} onChange={(e) => setNote(e.target.value)} />
      </div>
    </Modal>
  )
}

function AdjustmentDialog({ state, frame, parties }: { state: DrawerState; frame: Frame; parties: Parties }) {
  const { t } = useTranslation()
  const row = state.row as NettingRow | undefined
  const readOnly = state.mode === 'view'
  const editing = state.mode === 'edit'
  const stored = row && row.id ? row : null
  const [doc, setDoc] = useState<NettingRow | null>(stored)
  const [form, setForm] = useState<AdjustmentForm>(() => ({
    date: stored && state.mode !== 'duplicate' ? isoDateOf(stored.netting_date) || todayIso() : todayIso(),
    ...(stored ? adjustmentFromStored(stored) : { entity_type: 'customer', entity_id: '', direction: 'increase', amount: 0, note: '' }),
  }))
  const [errors, setErrors] = useState<{ party?: string; amount?: string; note?: string }>({})
  const [saving, setSaving] = useState(false)
  const updatedAt = useRef<number | null>(typeof row?.updated_at === 'number' ? row.updated_at : null)

  useStored(state, frame, (d) => {
    setDoc(d)
    if (typeof d.updated_at === 'number') updatedAt.current = d.updated_at
    setForm({ date: isoDateOf(d.netting_date) || todayIso(), ...adjustmentFromStored(d) })
  })

  const set = (p: Partial<AdjustmentForm>) => {
    setForm((f) => ({ ...f, ...p }))
    setErrors({})
  }
  const list = form.entity_type === 'customer' ? parties.customers : parties.suppliers

  const save = async () => {
    const e = validateAdjustment(form, t)
    setErrors(e)
    if (e.party || e.amount || e.note) return
    const id = editing ? state.id : undefined
    const body: Record<string, unknown> = {
      kind: 'adjustment',
      entity_type: form.entity_type,
      entity_id: form.entity_id,
      direction: form.direction,
      amount: form.amount,
      note: form.note.trim(),
      adjustment_date: editing ? dateToSend(form.date, doc?.netting_date ?? null) : toSeconds(form.date),
    }
    setSaving(true)
    try {
      await sendNetting(id, body, updatedAt.current)
      frame.close()
      frame.list.refetch()
    } catch (err) {
      showNotice(errorText(err, t(`${L}.errSaveText`)), 'error')
    } finally {
      setSaving(false)
    }
  }

  const no = doc?.netting_no ?? ''
  const title = state.mode === 'view' ? t(`${K}.adjustmentView`, { no }) : editing ? t(`${K}.editTitle`, { no }) : t(`${K}.adjustmentTitle`)
  return (
    <Modal open onClose={frame.close} title={title} size="md" footer={<Footer state={state} frame={frame} saving={saving} onSave={() => void save()} />}>
      <p className="mb-3 rounded-lg bg-info/10 p-2 text-sm text-info">{t(`${K}.adjustHint`)}</p>
      <div className="grid gap-3">
        <DateField label={t(`${K}.date`)} required value={form.date} disabled={readOnly} onChange={(v) => set({ date: v })} />
        <SelectField
          label={t(`${K}.entityType`)}
          searchable={false}
          options={[
            { value: 'customer', label: t(`${K}.typeCustomer`) },
            { value: 'supplier', label: t(`${K}.typeSupplier`) },
          ]}
          value={form.entity_type}
          disabled={readOnly}
          onChange={(v) => set({ entity_type: v as AdjustmentForm['entity_type'], entity_id: '' })}
        />
        <SelectField
          label={form.entity_type === 'customer' ? t(`${K}.customer`) : t(`${K}.supplier`)}
          required
          options={partyOptions(list.rows)}
          value={form.entity_id}
          disabled={readOnly}
          error={errors.party}
          onSearchChange={list.search}
          onChange={(v) => set({ entity_id: v })}
        />
        <SelectField
          label={t(`${K}.direction`)}
          searchable={false}
          options={[
            { value: 'increase', label: t(`${K}.increase`) },
            { value: 'decrease', label: t(`${K}.decrease`) },
          ]}
          value={form.direction}
          disabled={readOnly}
          onChange={(v) => set({ direction: v as AdjustmentForm['direction'] })}
        />
        <MoneyField label={t(`${K}.adjustAmount`)} required value={form.amount} min={0} disabled={readOnly} error={errors.amount} onChange={(v) => set({ amount: v })} />
        <Input label={t(`${K}.reason`)} required value={form.note} disabled={readOnly} error={errors.note} onChange={(e) => set({ note: e.target.value })} />
      </div>
    </Modal>
  )
}

export function DebtNettingPage({ mode, entry }: { mode: NettingMode; entry?: PageEntry }) {
  const { t } = useTranslation()
  const pagePath = entry?.path ?? (mode === 'netting' ? '/debt-netting' : '/debt-adjustments')
  const frame = useDocFrame<NettingRow>({ path: '/debt-nettings', pagePath, filters: { kind: mode } })
  const { list, drawer, open } = frame
  const parties: Parties = { customers: usePickerList<Party>('/customers'), suppliers: usePickerList<Party>('/suppliers') }
  const location = useLocation()
  const navigate = useNavigate()
  const visible = usePageVisible()

  // "?adjust=1" (from a party's page) starts an adjustment at once.
  useEffect(() => {
    if (!visible || location.pathname !== pagePath) return
    if (new URLSearchParams(location.search).get('adjust') !== '1') return
    navigate(location.pathname, { replace: true })
    open('new', undefined, { __adjust: true })
  }, [visible, location.pathname, location.search, pagePath, navigate, open])

  const remove = async (r: NettingRow) => {
    if (!(await confirmAsk(t(`${K}.deleteConfirm`, { no: r.netting_no }), { title: t(`${K}.deleteTitle`), variant: 'destructive' }))) return
    try {
      await api.delete(`/debt-nettings/${encodeURIComponent(r.id)}`)
      frame.close()
      list.refetch()
    } catch (e) {
      showApiError(e, t(`${L}.errDelete`))
    }
  }

  // Duplicating a netting starts a new one from the row; an adjustment copies its whole form.
  const duplicate = (r: NettingRow) => {
    if (r.kind === 'adjustment') open('duplicate', r.id, r)
    else open('duplicate', undefined, { kind: 'netting', customer_id: r.customer_id, supplier_id: r.supplier_id, netted_amount: r.netted_amount, note: r.note })
  }

  const nettedText = (r: NettingRow) =>
    r.kind === 'adjustment'
      ? `${adjustmentFromStored(r).direction === 'increase' ? t(`${K}.increaseShort`) : t(`${K}.decreaseShort`)} ${formatMoney(adjustmentFromStored(r).amount)}`
      : formatMoney(Number(r.netted_amount) || 0)

  const columns: Column<NettingRow>[] = [
    { key: 'netting_no', title: t(`${K}.colNo`), render: (_v, r) => <DocNumberCell docType="debt_netting" id={r.id} no={r.netting_no} onRenamed={list.refetch} /> },
    { key: 'netting_date', title: t(`${K}.colDate`), render: (v) => formatDate(Number(v)) },
    { key: 'customer_name', title: t(`${K}.colCustomer`), render: (v) => (v ? String(v) : '—') },
    { key: 'supplier_name', title: t(`${K}.colSupplier`), render: (v) => (v ? String(v) : '—') },
    ...(mode === 'netting'
      ? ([
          { key: 'receivable_amount', title: t(`${K}.colReceivable`), align: 'right', render: (v: unknown) => formatMoney(Number(v) || 0) },
          { key: 'payable_amount', title: t(`${K}.colPayable`), align: 'right', render: (v: unknown) => formatMoney(Number(v) || 0) },
        ] as Column<NettingRow>[])
      : []),
    { key: 'netted_amount', title: t(`${K}.colNetted`), align: 'right', render: (_v, r) => <span className="font-semibold">{nettedText(r)}</span> },
    { key: 'note', title: t(`${K}.colNote`), render: (v) => (v ? String(v) : '—') },
    {
      key: 'actions',
      render: (_v, r) => <DocRowActions name={r.netting_no} onView={() => open('view', r.id, r)} onEdit={() => open('edit', r.id, r)} onDuplicate={() => duplicate(r)} onDelete={() => void remove(r)} />,
    },
  ]

  const exportRows = async () => {
    if (list.data.length === 0) return showNotice(t('common.noExportData'), 'info')
    const { exportTable } = await import('../../lib/export')
    await exportTable(
      t(`${K}.exportStem`),
      [t(`${K}.colNo`), t(`${K}.colDate`), t(`${K}.colCustomer`), t(`${K}.colSupplier`), t(`${K}.colReceivable`), t(`${K}.colPayable`), t(`${K}.colNetted`), t(`${K}.colNote`)],
      list.data.map((r) => [
        r.netting_no,
        formatDate(r.netting_date),
        r.customer_name ?? '',
        r.supplier_name ?? '',
        Number(r.receivable_amount) || 0,
        Number(r.payable_amount) || 0,
        r.kind === 'adjustment' ? nettedText(r) : Number(r.netted_amount) || 0,
        r.note ?? '',
      ]),
    )
  }

  return (
    <DocumentPage
      icon={mode === 'netting' ? Scale : Wallet}
      title={mode === 'netting' ? t(`${K}.title`) : t(`${K}.adjustTitle`)}
      subtitle={mode === 'netting' ? t(`${K}.subtitle`) : t(`${K}.adjustSubtitle`)}
      actions={
        <Button onClick={() => open('new', undefined, mode === 'adjustment' ? { __adjust: true } : undefined)}>
          <Plus className="h-4 w-4" aria-hidden />
          {mode === 'netting' ? t(`${K}.addNetting`) : t(`${K}.addAdjustment`)}
        </Button>
      }
      search={{ placeholder: t(`${K}.search`), onChange: list.setSearch }}
      filters={
        <>
          <Button variant="outline" onClick={() => void exportRows()}>
            <FileSpreadsheet className="h-4 w-4" aria-hidden />
            {t('common.exportExcel')}
          </Button>
        </>
      }
      tableId={`debt-${mode}`}
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={
        drawer &&
          (formKind(drawer, mode) === 'adjustment' ? (
            <AdjustmentDialog key={drawer.key} state={drawer} frame={frame} parties={parties} />
          ) : (
            <NettingDialog key={drawer.key} state={drawer} frame={frame} parties={parties} />
          ))
      }
    />
  )
}

export function DebtNettingListPage({ entry }: { entry?: PageEntry }) {
  return <DebtNettingPage mode="netting" entry={entry} />
}

export function DebtAdjustmentsPage({ entry }: { entry?: PageEntry }) {
  return <DebtNettingPage mode="adjustment" entry={entry} />
}
