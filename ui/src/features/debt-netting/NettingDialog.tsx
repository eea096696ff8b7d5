import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { showApiError } from '../../api/errors'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { useDocForm } from '../../components/document/useDocForm'
import { formatMoney } from '../../lib/format'
import { type DrawerState } from '../../components/document/frame'
import { fetchBalances, sendNetting } from './api'
import {
  clampNetting,
  nettingBody,
  nettingForm,
  nettingMax,
  validateNetting,
  type Balances,
  type NettingForm,
  type NettingRow,
} from './model'

import { Footer, findOrCreate, partyOptions, type Frame, type Parties } from './dialogParts'

// The netting of a party's receivable against its payable.

const K = 'operations.debtNettings'
const L = 'operations.voucherLines'

/** The balances of the chosen pair; only the newest choice's answer counts. */
function usePairBalances(customer: string, supplier: string): Balances {
  const [balances, setBalances] = useState<Balances>({ receivable: 0, payable: 0 })
  const asked = useRef(0)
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
  return balances
}

/** What the customer owes, what is owed the supplier, and the most the netting may take. */
function PairBalances({ balances, max }: { balances: Balances; max: number }) {
  const { t } = useTranslation()
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 rounded-lg border p-3 text-sm">
      <dt className="text-muted-foreground">{t(`${K}.receivable`)}</dt>
      <dd className="text-right font-semibold tabular-nums">{formatMoney(balances.receivable)}</dd>
      <dt className="text-muted-foreground">{t(`${K}.payable`)}</dt>
      <dd className="text-right font-semibold tabular-nums">{formatMoney(balances.payable)}</dd>
      <dt className="text-muted-foreground">{t(`${K}.maximum`)}</dt>
      <dd className="text-right font-semibold tabular-nums text-primary">{formatMoney(max)}</dd>
    </dl>
  )
}

export function NettingDialog({ state, frame, parties }: { state: DrawerState; frame: Frame; parties: Parties }) {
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
  const balances = usePairBalances(customer, supplier)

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
  const title =
    state.mode === 'view' ? t(`${K}.nettingView`, { no }) : editing ? t(`${K}.editTitle`, { no }) : t(`${K}.nettingNew`)
  return (
    <Modal
      open
      onClose={frame.close}
      title={title}
      size="md"
      footer={<Footer state={state} frame={frame} saving={doc.saving} onSave={() => void save()} />}
      onSave={readOnly ? undefined : () => void save()}
    >
      <div ref={doc.root} className="grid gap-3">
        <DateField
          label={t(`${K}.date`)}
          required
          value={form.date}
          disabled={readOnly}
          onChange={(v) => set({ date: v })}
        />
        <SelectField
          label={t(`${K}.customer`)}
          required
          options={partyOptions(parties.customers.rows)}
          value={customer}
          disabled={readOnly}
          error={errors.customer}
          onSearchChange={parties.customers.search}
          {...parties.customers.select}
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
          {...parties.suppliers.select}
          onCreate={readOnly ? undefined : findOrCreate(parties.suppliers, '/suppliers')}
          onChange={(v) => set({ supplier_id: v }, ['supplier', 'amount'])}
        />
        {customer && supplier && <PairBalances balances={balances} max={max} />}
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
        <Input
          label={t(`${K}.note`)}
          value={form.note}
          disabled={readOnly}
          onChange={(e) => set({ note: e.target.value })}
        />
      </div>
    </Modal>
  )
}
