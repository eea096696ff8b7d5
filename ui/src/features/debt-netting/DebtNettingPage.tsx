import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router'
import { FileSpreadsheet, Plus, Scale, Wallet } from 'lucide-react'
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
import { useDocForm } from '../../components/document/useDocForm'
import { formatDate, formatMoney } from '../../lib/format'
import { usePageVisible } from '../../lib/pageVisible'
import type { PageEntry } from '../../layout/pages'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { quickCreate, useDocFrame, type DrawerState } from '../../components/document/frame'
import { deleteNetting, fetchBalances, sendNetting } from './api'
import {
  adjustmentBody,
  adjustmentForm,
  adjustmentFromStored,
  clampNetting,
  nettingBody,
  nettingForm,
  nettingMax,
  validateAdjustment,
  validateNetting,
  type AdjustmentForm,
  type Balances,
  type NettingForm,
  type NettingMode,
  type NettingRow,
} from './model'

const K = 'operations.debtNettings'
const L = 'operations.voucherLines'

export { adjustmentFromStored, clampNetting, dateToSend, nettingMax, validateAdjustment, type AdjustmentForm, type Balances, type NettingMode, type NettingRow } from './model'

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

function NettingDialog({ state, frame, parties }: { state: DrawerState; frame: Frame; parties: Parties }) {
  const { t } = useTranslation()
  const row = state.row as NettingRow | undefined
  const readOnly = state.mode === 'view'
  const editing = state.mode === 'edit'
  // Only an edit reads the stored netting; the row stands in until it comes, or when it cannot.
  const doc = useDocForm<NettingForm, NettingRow>({
    mode: state.mode,
    id: editing ? state.id : undefined,
    blank: () => nettingForm(row, state.mode === 'duplicate'),
    load: (id) => frame.load<NettingRow>(id),
    toForm: (d) => nettingForm(d, false),
    onLoadFailed: () => undefined,
  })
  const { form, setForm, errors } = doc
  const shown = doc.doc ?? (editing || readOnly ? (row ?? null) : null)
  const { customer_id: customer, supplier_id: supplier } = form
  const [balances, setBalances] = useState<Balances>({ receivable: 0, payable: 0 })
  const asked = useRef(0)

  // Balances of the chosen pair; only the newest choice's answer counts.
  useEffect(() => {
    const n = ++asked.current
    if (!customer || !supplier) {
      setBalances({ receivable: 0, payable: 0 })
      return
    }
    void fetchBalances(customer, supplier).then((b) => {
      if (b && n === asked.current) setBalances(b)
    })
  }, [customer, supplier])

  const max = customer && supplier ? nettingMax(balances, editing ? shown : null, customer, supplier) : 0
  const set = (p: Partial<NettingForm>, fields: string[] = []) => setForm((f) => ({ ...f, ...p }), fields)

  const save = async () => {
    if (doc.saving) return
    if (doc.refuse({ ...validateNetting(form, t) }, ['customer', 'supplier', 'amount'])) return
    const id = editing ? state.id : undefined
    const body = nettingBody(form, editing ? (shown ?? { netting_date: 0 }) : null)
    const stamp = doc.stamp.current ?? (typeof row?.updated_at === 'number' ? row.updated_at : null)
    const done = await doc.save(() => sendNetting(body, id, stamp), {
      fallback: t(`${L}.errSaveText`),
      onFailure: (err) => {
        showApiError(err, t(`${L}.errSaveText`))
        return true
      },
    })
    if (done.ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  const no = shown?.netting_no ?? row?.netting_no ?? ''
  const title = state.mode === 'view' ? t(`${K}.nettingView`, { no }) : editing ? t(`${K}.editTitle`, { no }) : t(`${K}.nettingNew`)
  return (
    <Modal open onClose={frame.close} title={title} size="md" footer={<Footer state={state} frame={frame} saving={doc.saving} onSave={() => void save()} />} onSave={readOnly ? undefined : () => void save()}>
      <div ref={doc.root} className="grid gap-3">
        <DateField label={t(`${K}.date`)} required value={form.date} disabled={readOnly} onChange={(v) => set({ date: v })} />
        <SelectField
          label={t(`${K}.customer`)}
          required
          options={partyOptions(parties.customers.rows)}
          value={customer}
          disabled={readOnly}
          error={errors.customer}
          onSearchChange={parties.customers.search}
          onCreate={readOnly ? undefined : findOrCreate(parties.customers, '/customers')}
          onChange={(v) => set({ customer_id: v }, ['customer', 'amount'])}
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
          onChange={(v) => set({ supplier_id: v }, ['supplier', 'amount'])}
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
          value={form.amount}
          min={0}
          max={max > 0 ? max : undefined}
          disabled={readOnly}
          error={errors.amount}
          onChange={(v) => set({ amount: clampNetting(v, max) }, ['amount'])}
        />
        <Input label={t(`${K}.note`)} value={form.note} disabled={readOnly} onChange={(e) => set({ note: e.target.value })} />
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
  const doc = useDocForm<AdjustmentForm, NettingRow>({
    mode: state.mode,
    id: editing ? state.id : undefined,
    blank: () => adjustmentForm(stored, state.mode === 'duplicate'),
    load: (id) => frame.load<NettingRow>(id),
    toForm: (d) => adjustmentForm(d, false),
    onLoadFailed: () => undefined,
  })
  const { form, setForm, errors } = doc
  const shown = doc.doc ?? stored
  const set = (p: Partial<AdjustmentForm>, fields: string[] = []) => setForm((f) => ({ ...f, ...p }), fields)
  const list = form.entity_type === 'customer' ? parties.customers : parties.suppliers

  const save = async () => {
    if (doc.saving) return
    if (doc.refuse({ ...validateAdjustment(form, t) }, ['party', 'amount', 'note'])) return
    const id = editing ? state.id : undefined
    const body = adjustmentBody(form, editing ? (shown ?? { netting_date: 0 }) : null)
    const stamp = doc.stamp.current ?? (typeof row?.updated_at === 'number' ? row.updated_at : null)
    const fallback = t(`${L}.errSaveText`)
    const done = await doc.save(() => sendNetting(body, id, stamp), {
      fallback,
      onFailure: (err) => {
        showNotice(errorText(err, fallback), 'error')
        return true
      },
    })
    if (done.ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  const no = shown?.netting_no ?? ''
  const title = state.mode === 'view' ? t(`${K}.adjustmentView`, { no }) : editing ? t(`${K}.editTitle`, { no }) : t(`${K}.adjustmentTitle`)
  return (
    <Modal open onClose={frame.close} title={title} size="md" footer={<Footer state={state} frame={frame} saving={doc.saving} onSave={() => void save()} />} onSave={readOnly ? undefined : () => void save()}>
      <div ref={doc.root}>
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
          onChange={(v) => set({ entity_type: v as AdjustmentForm['entity_type'], entity_id: '' }, ['party'])}
        />
        <SelectField
          label={form.entity_type === 'customer' ? t(`${K}.customer`) : t(`${K}.supplier`)}
          required
          options={partyOptions(list.rows)}
          value={form.entity_id}
          disabled={readOnly}
          error={errors.party}
          onSearchChange={list.search}
          onChange={(v) => set({ entity_id: v }, ['party'])}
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
        <MoneyField label={t(`${K}.adjustAmount`)} required value={form.amount} min={0} disabled={readOnly} error={errors.amount} onChange={(v) => set({ amount: v }, ['amount'])} />
        <Input label={t(`${K}.reason`)} required value={form.note} disabled={readOnly} error={errors.note} onChange={(e) => set({ note: e.target.value }, ['note'])} />
      </div>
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
    if (await deleteNetting(r.id)) {
      frame.close()
      list.refetch()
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
