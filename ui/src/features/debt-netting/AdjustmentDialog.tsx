import { useTranslation } from 'react-i18next'
import { errorText, showNotice } from '../../api/errors'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { useDocForm } from '../../components/document/useDocForm'
import { type DrawerState } from '../../components/document/frame'
import { sendNetting } from './api'
import { adjustmentBody, adjustmentForm, validateAdjustment, type AdjustmentForm, type NettingRow } from './model'

import { Footer, partyOptions, type Frame, type Parties } from './dialogParts'

// A debt adjustment: a party's debt raised or lowered by hand, with its reason.

const K = 'operations.debtNettings'
const L = 'operations.voucherLines'

export function AdjustmentDialog({ state, frame, parties }: { state: DrawerState; frame: Frame; parties: Parties }) {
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
  const title =
    state.mode === 'view'
      ? t(`${K}.adjustmentView`, { no })
      : editing
        ? t(`${K}.editTitle`, { no })
        : t(`${K}.adjustmentTitle`)
  return (
    <Modal
      open
      onClose={frame.close}
      title={title}
      size="md"
      footer={<Footer state={state} frame={frame} saving={doc.saving} onSave={() => void save()} />}
      onSave={readOnly ? undefined : () => void save()}
    >
      <div ref={doc.root}>
        <p className="mb-3 rounded-lg bg-info/10 p-2 text-sm text-info">{t(`${K}.adjustHint`)}</p>
        <div className="grid gap-3">
          <DateField
            label={t(`${K}.date`)}
            required
            value={form.date}
            disabled={readOnly}
            onChange={(v) => set({ date: v })}
          />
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
            {...list.select}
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
          <MoneyField
            label={t(`${K}.adjustAmount`)}
            required
            value={form.amount}
            min={0}
            disabled={readOnly}
            error={errors.amount}
            onChange={(v) => set({ amount: v }, ['amount'])}
          />
          <Input
            label={t(`${K}.reason`)}
            required
            value={form.note}
            disabled={readOnly}
            error={errors.note}
            onChange={(e) => set({ note: e.target.value }, ['note'])}
          />
        </div>
      </div>
    </Modal>
  )
}
