import { useMemo } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { Plus } from 'lucide-react'
import type { usePickerList } from '../../api/pickers'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField, NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { LineGrid, type LineColumn } from '../../components/document/LineGrid'
import { WIDTH, moneyColumn, productColumn, removeColumn, type ProductLookup } from '../../components/document/columns'
import { useDocForm } from '../../components/document/useDocForm'
import type { ProductLite } from '../../components/document/lines'
import { codedOption, type DrawerState, type useDocFrame } from '../../components/document/frame'
import { MoneyDocFooter, saveMoneyDoc } from '../../components/document/moneyDocParts'
import { formatMoney } from '../../lib/format'
import { sendDeposit } from './api'
import {
  copiedDepositForm,
  depositBody,
  depositFault,
  depositFaultCell,
  depositUnits,
  emptyDepositForm,
  emptyDepositLine,
  goodsValue,
  withoutTrailingBlankGoods,
  type DepositForm,
  type DepositLine,
  type DepositRow,
} from './model'
import { phoneKeywords } from '../../lib/phone'

// The form of a new deposit contract (a copy is a new one filled from a
// stored contract): party, date, price hold, the money paid now and its
// account, and the goods whose price the contract holds.

const K = 'operations.deposits'
const L = 'operations.voucherLines'

interface Party {
  id: string
  code?: string | null
  name: string
}
export interface DepositAccount {
  id: string
  name: string
  is_active?: boolean
}
/** The master lists the page loads once for every drawer it opens. */
export interface DepositChoices {
  customers: ReturnType<typeof usePickerList<Party>>
  suppliers: ReturnType<typeof usePickerList<Party>>
  products: ReturnType<typeof usePickerList<ProductLite>>
  accounts: ReturnType<typeof usePickerList<DepositAccount>>
}
export type DepositFrame = ReturnType<typeof useDocFrame<DepositRow>>

type SetLine = (key: number, p: Partial<DepositLine>) => void
type SetItems = (items: (f: DepositForm) => DepositLine[]) => void

/** The goods table's columns: product, unit, quantity, price, remove. */
function depositColumns(
  t: TFunction,
  choices: DepositChoices,
  products: Map<string, ProductLite>,
  setLine: SetLine,
  setItems: SetItems,
): LineColumn<DepositLine>[] {
  const productLookup: ProductLookup = { get: (id) => products.get(id) }
  return [
    productColumn<DepositLine>({
      label: t(`${K}.colProduct`),
      options: choices.products.rows.map(codedOption),
      products: productLookup,
      placeholder: t(`${K}.chooseProduct`),
      onSearch: choices.products.search,
      onChoose: (l, v) => {
        const chosen = products.get(v)
        setLine(l.key, {
          product_id: v,
          unit: chosen?.unit ?? '',
          unit_price: l.unit_price > 0 ? l.unit_price : Number(chosen?.default_price) || 0,
        })
      },
    }),
    {
      key: 'unit',
      label: t(`${K}.colUnit`),
      width: WIDTH.unit,
      render: (l, c) => {
        const p = products.get(l.product_id)
        return (
          <SelectField
            compact
            ariaLabel={c.name}
            searchable={false}
            options={depositUnits(p).map((u) => ({ value: u, label: u }))}
            value={l.unit}
            disabled={!p}
            placeholder="—"
            onChange={(v) => setLine(l.key, { unit: v })}
          />
        )
      },
    },
    {
      key: 'quantity',
      label: t(`${K}.colQty`),
      width: WIDTH.quantity,
      align: 'right',
      enterAdds: true,
      render: (l, c) => (
        <NumberField
          ariaLabel={c.name}
          value={l.quantity}
          decimals={3}
          min={0}
          onChange={(v) => setLine(l.key, { quantity: v })}
        />
      ),
    },
    moneyColumn<DepositLine>({
      key: 'price',
      label: t(`${K}.colPrice`),
      value: (l) => l.unit_price,
      onChange: (l, v) => setLine(l.key, { unit_price: v }),
      enterAdds: true,
    }),
    removeColumn<DepositLine>({
      label: t(`${K}.removeLine`),
      onRemove: (l) =>
        setItems((f) => {
          const rest = f.items.filter((x) => x.key !== l.key)
          return rest.length ? rest : [emptyDepositLine()]
        }),
    }),
  ]
}

/** The contract's head: direction, party, date, price hold, money paid now and its account, note. */
function DepositHead({
  form,
  errors,
  choices,
  set,
}: {
  form: DepositForm
  errors: Record<string, string | undefined>
  choices: DepositChoices
  set: (p: Partial<DepositForm>, fields?: string[]) => void
}) {
  const { t } = useTranslation()
  const parties = form.direction === 'received' ? choices.customers : choices.suppliers
  return (
    <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
      <SelectField
        label={t(`${K}.kind`)}
        searchable={false}
        options={[
          { value: 'received', label: t(`${K}.received`) },
          { value: 'paid', label: t(`${K}.paid`) },
        ]}
        value={form.direction}
        onChange={(v) => set({ direction: v as DepositForm['direction'], entity_id: '' }, ['party'])}
      />
      <SelectField
        label={form.direction === 'received' ? t(`${K}.customer`) : t(`${K}.supplier`)}
        required
        options={parties.rows.map((p) => ({ ...codedOption(p), keywords: phoneKeywords(p) }))}
        value={form.entity_id}
        {...parties.select}
        error={errors.party}
        onSearchChange={parties.search}
        onChange={(v) => set({ entity_id: v }, ['party'])}
      />
      <DateField label={t(`${K}.date`)} required value={form.deposit_date} onChange={(v) => set({ deposit_date: v })} />
      <NumberField
        label={`${t(`${K}.holdFor`)} (${t(`${K}.holdDays`)})`}
        value={form.price_hold_days}
        decimals={0}
        min={0}
        suffix={t(`${K}.holdDays`)}
        error={errors.days}
        onChange={(v) => set({ price_hold_days: v }, ['days'])}
      />
      <MoneyField
        label={t(`${K}.money`)}
        value={form.paid_amount}
        min={0}
        onChange={(v) => set({ paid_amount: v }, ['account'])}
      />
      <SelectField
        label={t(`${K}.account`)}
        required={form.paid_amount > 0}
        options={choices.accounts.rows
          .filter((a) => a.is_active !== false)
          .map((a) => ({ value: a.id, label: a.name }))}
        value={form.account_id}
        error={errors.account}
        onChange={(v) => set({ account_id: v }, ['account'])}
        {...choices.accounts.select}
      />
      <Input
        className="sm:col-span-2 lg:col-span-3"
        label={t(`${K}.note`)}
        value={form.note}
        onChange={(e) => set({ note: e.target.value })}
      />
    </div>
  )
}

export function DepositFormDialog({
  state,
  frame,
  choices,
  holdDays,
}: {
  state: DrawerState
  frame: DepositFrame
  choices: DepositChoices
  holdDays: number
}) {
  const { t } = useTranslation()
  // Contracts are never edited: a copy is a new contract filled from the stored one.
  const doc = useDocForm<DepositForm, DepositRow>({
    mode: state.mode,
    id: state.mode === 'duplicate' ? state.id : undefined,
    blank: () => emptyDepositForm(holdDays),
    load: (id) => frame.load<DepositRow>(id),
    toForm: (d) => copiedDepositForm(d, holdDays),
    onLoadFailed: () => undefined,
  })
  const { form, setForm, errors } = doc
  const set = (p: Partial<DepositForm>, fields: string[] = []) => setForm((f) => ({ ...f, ...p }), fields)
  const setItems = (items: (f: DepositForm) => DepositLine[]) => setForm((f) => ({ ...f, items: items(f) }), ['lines'])
  const setLine = (key: number, p: Partial<DepositLine>) =>
    setItems((f) => f.items.map((l) => (l.key === key ? { ...l, ...p } : l)))
  const products = useMemo(() => new Map(choices.products.rows.map((p) => [p.id, p])), [choices.products.rows])

  const save = async () => {
    if (doc.saving) return
    const f = { ...form, items: withoutTrailingBlankGoods(form.items) }
    const fault = depositFault(f, t)
    if (fault && doc.refuse({ [fault.field]: fault.text })) return
    if (f.items.length !== form.items.length) setForm(f)
    const body = depositBody(f)
    await saveMoneyDoc(doc, frame, () => sendDeposit(body), t(`${L}.errSaveText`))
  }

  const fault = errors.lines ? depositFaultCell(form.items) : null
  const columns = depositColumns(t, choices, products, setLine, setItems)

  return (
    <Modal
      open
      drawer
      onClose={frame.close}
      title={t(`${K}.newTitle`)}
      onSave={() => void save()}
      footer={
        <MoneyDocFooter readOnly={false} state={state} frame={frame} saving={doc.saving} onSave={() => void save()} />
      }
    >
      <div ref={doc.root}>
        <DepositHead form={form} errors={errors} choices={choices} set={set} />
        <p className="mt-3 rounded-lg bg-info/10 p-2 text-sm text-info">{t(`${K}.hint`)}</p>
        <h3 className="mt-4 mb-2 text-sm font-semibold">{t(`${K}.goods`)}</h3>
        <LineGrid
          lines={form.items}
          columns={columns}
          onAdd={() => setItems((f) => [...f.items, emptyDepositLine()])}
          invalidLine={fault?.line ?? null}
          invalidColumn={fault?.column ?? null}
        />
        <div className="mt-2 flex items-center justify-between">
          <Button variant="outline" size="sm" onClick={() => setItems((f) => [...f.items, emptyDepositLine()])}>
            <Plus className="h-4 w-4" aria-hidden />
            {t(`${K}.addLine`)}
          </Button>
          <p className="text-sm">
            {t(`${K}.goodsValue`)}:{' '}
            <span className="font-semibold tabular-nums">{formatMoney(goodsValue(form.items))}</span>
          </p>
        </div>
        {errors.lines && (
          <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">
            {errors.lines}
          </p>
        )}
      </div>
    </Modal>
  )
}
