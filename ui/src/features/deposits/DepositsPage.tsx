import { useCallback, useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { PiggyBank, Plus } from 'lucide-react'
import { errorText, showNotice } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { AttachmentsPanel } from '../../components/AttachmentsPanel'
import { Badge } from '../../components/Display'
import { Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField, NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../components/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { LineGrid, type LineColumn } from '../../components/document/LineGrid'
import { WIDTH, moneyColumn, productColumn, removeColumn, type ProductLookup } from '../../components/document/columns'
import { useDocForm } from '../../components/document/useDocForm'
import type { ProductLite } from '../../components/document/lines'
import { formatDate, formatMoney, formatQuantity } from '../../lib/format'
import type { PageEntry } from '../../layout/pages'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { useDocFrame, type DrawerState } from '../../components/document/frame'
import { cancelDeposit, deleteDeposit, fetchHoldSetting, refundDeposit, sendDeposit } from './api'
import {
  canCancel,
  canRefund,
  copiedDepositForm,
  defaultHoldDays,
  depositBody,
  depositFault,
  depositUnits,
  emptyDepositForm,
  emptyDepositLine,
  goodsValue,
  withoutTrailingBlankGoods,
  type DepositForm,
  type DepositLine,
  type DepositRow,
} from './model'

const K = 'operations.deposits'
const L = 'operations.voucherLines'

export { canCancel, canRefund, defaultHoldDays, depositBody, depositUnits, emptyDepositForm, emptyDepositLine, goodsValue, validateDeposit, type DepositForm, type DepositItem, type DepositLine, type DepositRow } from './model'

interface Party {
  id: string
  code?: string | null
  name: string
}
interface Account {
  id: string
  name: string
  is_active?: boolean
}
interface Choices {
  customers: ReturnType<typeof usePickerList<Party>>
  suppliers: ReturnType<typeof usePickerList<Party>>
  products: ReturnType<typeof usePickerList<ProductLite>>
  accounts: ReturnType<typeof usePickerList<Account>>
}
const labelled = (p: { id: string; code?: string | null; name: string }) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name })

type Frame = ReturnType<typeof useDocFrame<DepositRow>>

function DepositFormDialog({ state, frame, choices, holdDays }: { state: DrawerState; frame: Frame; choices: Choices; holdDays: number }) {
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
  const setLine = (key: number, p: Partial<DepositLine>) => setItems((f) => f.items.map((l) => (l.key === key ? { ...l, ...p } : l)))
  const products = useMemo(() => new Map(choices.products.rows.map((p) => [p.id, p])), [choices.products.rows])
  const parties = form.direction === 'received' ? choices.customers : choices.suppliers

  const save = async () => {
    if (doc.saving) return
    const f = { ...form, items: withoutTrailingBlankGoods(form.items) }
    const fault = depositFault(f, t)
    if (fault && doc.refuse({ [fault.field]: fault.text })) return
    if (f.items.length !== form.items.length) setForm(f)
    const body = depositBody(f)
    const fallback = t(`${L}.errSaveText`)
    const done = await doc.save(() => sendDeposit(body), {
      fallback,
      onFailure: (e) => {
        showNotice(errorText(e, fallback), 'error')
        return true
      },
    })
    if (done.ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  const productLookup: ProductLookup = { get: (id) => products.get(id) }
  const columns: LineColumn<DepositLine>[] = [
    productColumn<DepositLine>({
      label: t(`${K}.colProduct`),
      options: choices.products.rows.map(labelled),
      products: productLookup,
      placeholder: t(`${K}.chooseProduct`),
      onSearch: choices.products.search,
      onChoose: (l, v) => {
        const chosen = products.get(v)
        setLine(l.key, { product_id: v, unit: chosen?.unit ?? '', unit_price: l.unit_price > 0 ? l.unit_price : Number(chosen?.default_price) || 0 })
      },
    }),
    {
      key: 'unit',
      label: t(`${K}.colUnit`),
      width: WIDTH.unit,
      render: (l, c) => {
        const p = products.get(l.product_id)
        return <SelectField compact ariaLabel={c.name} searchable={false} options={depositUnits(p).map((u) => ({ value: u, label: u }))} value={l.unit} disabled={!p} placeholder="—" onChange={(v) => setLine(l.key, { unit: v })} />
      },
    },
    {
      key: 'quantity',
      label: t(`${K}.colQty`),
      width: WIDTH.quantity,
      align: 'right',
      enterAdds: true,
      render: (l, c) => <NumberField ariaLabel={c.name} value={l.quantity} decimals={3} min={0} onChange={(v) => setLine(l.key, { quantity: v })} />,
    },
    moneyColumn<DepositLine>({ key: 'price', label: t(`${K}.colPrice`), value: (l) => l.unit_price, onChange: (l, v) => setLine(l.key, { unit_price: v }), enterAdds: true }),
    removeColumn<DepositLine>({
      label: t(`${K}.removeLine`),
      onRemove: (l) =>
        setItems((f) => {
          const rest = f.items.filter((x) => x.key !== l.key)
          return rest.length ? rest : [emptyDepositLine()]
        }),
    }),
  ]

  return (
    <Modal
      open
      drawer
      onClose={frame.close}
      title={t(`${K}.newTitle`)}
      onSave={() => void save()}
      footer={
        <>
          <Button variant="outline" onClick={frame.close}>{t(`${L}.cancel`)}</Button>
          <Button loading={doc.saving} onClick={() => void save()}>{t(`${L}.save`)}</Button>
        </>
      }
    >
      <div ref={doc.root}>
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
          options={parties.rows.map(labelled)}
          value={form.entity_id}
          loading={parties.loading}
          error={errors.party}
          onSearchChange={parties.search}
          onChange={(v) => set({ entity_id: v }, ['party'])}
        />
        <DateField label={t(`${K}.date`)} required value={form.deposit_date} onChange={(v) => set({ deposit_date: v })} />
        <NumberField label={`${t(`${K}.holdFor`)} (${t(`${K}.holdDays`)})`} value={form.price_hold_days} decimals={0} min={0} suffix={t(`${K}.holdDays`)} error={errors.days} onChange={(v) => set({ price_hold_days: v }, ['days'])} />
        <MoneyField label={t(`${K}.money`)} value={form.paid_amount} min={0} onChange={(v) => set({ paid_amount: v }, ['account'])} />
        <SelectField
          label={t(`${K}.account`)}
          required={form.paid_amount > 0}
          options={choices.accounts.rows.filter((a) => a.is_active !== false).map((a) => ({ value: a.id, label: a.name }))}
          value={form.account_id}
          error={errors.account}
          onChange={(v) => set({ account_id: v }, ['account'])}
        />
        <Input className="sm:col-span-2 lg:col-span-3" label={t(`${K}.note`)} value={form.note} onChange={(e) => set({ note: e.target.value })} />
      </div>
      <p className="mt-3 rounded-lg bg-info/10 p-2 text-sm text-info">{t(`${K}.hint`)}</p>
      <h3 className="mt-4 mb-2 text-sm font-semibold">{t(`${K}.goods`)}</h3>
      <LineGrid
        lines={form.items}
        columns={columns}
        onAdd={() => setItems((f) => [...f.items, emptyDepositLine()])}
        invalidLine={errors.lines ? (form.items.find((l) => !l.product_id || !(l.quantity > 0) || l.unit_price < 0)?.key ?? null) : null}
        invalidColumn={errors.lines ? (form.items.find((l) => !l.product_id || !(l.quantity > 0) || l.unit_price < 0)?.product_id ? 'quantity' : 'product') : null}
      />
      <div className="mt-2 flex items-center justify-between">
        <Button variant="outline" size="sm" onClick={() => setItems((f) => [...f.items, emptyDepositLine()])}>
          <Plus className="h-4 w-4" aria-hidden />
          {t(`${K}.addLine`)}
        </Button>
        <p className="text-sm">
          {t(`${K}.goodsValue`)}: <span className="font-semibold tabular-nums">{formatMoney(goodsValue(form.items))}</span>
        </p>
      </div>
      {errors.lines && <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">{errors.lines}</p>}
      </div>
    </Modal>
  )
}

export const statusKey: Record<string, string> = { active: 'statusActive', completed: 'statusCompleted', refunded: 'statusRefunded', cancelled: 'statusCancelled' }

function DepositStatus({ status }: { status: string }) {
  const { t } = useTranslation()
  const variant = status === 'active' ? 'success' : status === 'refunded' ? 'outline' : status === 'cancelled' ? 'destructive' : 'default'
  if (!statusKey[status]) return <span>{status}</span>
  return status === 'completed' ? <span className="text-xs font-medium">{t(`${K}.${statusKey[status]}`)}</span> : <Badge variant={variant}>{t(`${K}.${statusKey[status]}`)}</Badge>
}


function RefundDialog({ deposit, accounts, onClose, onDone }: { deposit: DepositRow; accounts: Account[]; onClose: () => void; onDone: () => void }) {
  const { t } = useTranslation()
  const remaining = Number(deposit.remaining) || 0
  const [amount, setAmount] = useState(remaining)
  const [account, setAccount] = useState(deposit.account_id ?? '')
  const [note, setNote] = useState('')
  const [busy, setBusy] = useState(false)
  const send = async () => {
    const body: Record<string, unknown> = {}
    if (amount) body.amount = amount
    if (account) body.account_id = account
    if (note.trim()) body.note = note
    setBusy(true)
    const ok = await refundDeposit(deposit.id, body)
    setBusy(false)
    if (ok) onDone()
  }
  return (
    <Modal
      open
      size="sm"
      z={60}
      onClose={onClose}
      title={t(`${K}.refundTitle`)}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>{t(`${L}.cancel`)}</Button>
          <Button loading={busy} onClick={() => void send()}>{t(`${K}.refund`)}</Button>
        </>
      }
    >
      <div className="grid gap-3">
        <MoneyField label={t(`${K}.refundAmount`)} value={amount} min={0} max={remaining} onChange={(v) => setAmount(Math.min(v, remaining))} />
        <SelectField label={t(`${K}.account`)} required options={accounts.map((a) => ({ value: a.id, label: a.name }))} value={account} onChange={setAccount} />
        <Input label={t(`${K}.note`)} value={note} onChange={(e) => setNote(e.target.value)} />
      </div>
    </Modal>
  )
}

function DepositDetail({ state, frame, choices }: { state: DrawerState; frame: Frame; choices: Choices }) {
  const { t } = useTranslation()
  const [d, setD] = useState<DepositRow | null>((state.row as DepositRow | undefined) ?? null)
  const [refunding, setRefunding] = useState(false)
  const reload = useCallback(() => {
    if (!state.id) return
    void frame.load<DepositRow>(state.id).then((x) => {
      if (x) setD(x)
    })
  }, [frame, state.id])
  useEffect(() => {
    reload()
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])
  if (!d) return null
  const afterChange = () => {
    reload()
    frame.list.refetch()
  }
  const cancel = async () => {
    if (!(await confirmAsk(t(`${K}.cancelConfirm`, { no: d.deposit_no, amount: formatMoney(Number(d.remaining) || 0) }), { title: t(`${K}.cancelTitle`), variant: 'destructive' }))) return
    if (await cancelDeposit(d.id)) afterChange()
  }
  const pair = (label: string, value: React.ReactNode) => (
    <div className="grid grid-cols-[10rem_1fr] gap-3 border-b py-1.5 last:border-0">
      <dt className="text-muted-foreground">{label}</dt>
      <dd>{value}</dd>
    </div>
  )
  return (
    <Modal
      open
      size="lg"
      onClose={frame.close}
      title={t(`${K}.detailTitle`, { no: d.deposit_no })}
      footer={
        <>
          <Button variant="outline" onClick={frame.close}>{t(`${L}.close`)}</Button>
          <Button variant="outline" onClick={() => frame.open('duplicate', d.id, d)}>{t(`${L}.duplicate`)}</Button>
          {canRefund(d) && <Button variant="outline" onClick={() => setRefunding(true)}>{t(`${K}.refund`)}</Button>}
          {canCancel(d) && <Button variant="destructive" onClick={() => void cancel()}>{t(`${K}.cancelContract`)}</Button>}
        </>
      }
    >
      <dl className="text-sm">
        {pair(t(`${K}.party`), d.entity_name ?? '—')}
        {pair(t(`${K}.colDate`), formatDate(d.deposit_date))}
        {pair(t(`${K}.holdUntil`), d.price_hold_until ? formatDate(d.price_hold_until) : '')}
        {pair(t(`${K}.status`), <DepositStatus status={d.status} />)}
        {pair(t(`${K}.colPaid`), formatMoney(Number(d.paid_amount) || 0))}
        {pair(t(`${K}.colUsed`), formatMoney(Number(d.used_amount) || 0))}
        {pair(t(`${K}.colRemaining`), <span className="font-semibold">{formatMoney(Number(d.remaining) || 0)}</span>)}
      </dl>
      <div className="tbl-wrap mt-3">
        <table className="tbl tbl-compact text-sm">
          <thead>
            <tr>
              <th scope="col">{t(`${K}.colProduct`)}</th>
              <th scope="col">{t(`${K}.colUnit`)}</th>
              <th scope="col" className="text-right">{t(`${K}.colQty`)}</th>
              <th scope="col" className="text-right">{t(`${K}.colPrice`)}</th>
              <th scope="col" className="text-right">{t(`${K}.colUsedQty`)}</th>
              <th scope="col" className="text-right">{t(`${K}.colLeftQty`)}</th>
            </tr>
          </thead>
          <tbody>
            {(d.items ?? []).map((it, i) => (
              <tr key={it.id ?? i}>
                <td>{it.product_name ?? it.product_id}</td>
                <td>{it.unit ?? ''}</td>
                <td className="text-right">{formatQuantity(it.quantity)}</td>
                <td className="text-right">{formatMoney(it.unit_price)}</td>
                <td className="text-right">{formatQuantity(it.used_qty ?? 0)}</td>
                <td className="text-right">{formatQuantity(it.remaining_qty ?? 0)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {(d.orders ?? []).length > 0 && (
        <section className="mt-3 text-sm">
          <h3 className="font-semibold">{t(`${K}.ordersUsed`)}</h3>
          <ul>
            {(d.orders ?? []).map((o) => (
              <li key={o.id}>
                <span className="font-mono">{o.order_no}</span> · {formatDate(o.order_date)} - {formatMoney(o.amount)}
              </li>
            ))}
          </ul>
        </section>
      )}
      {(d.refunds ?? []).length > 0 && (
        <section className="mt-3 text-sm">
          <h3 className="font-semibold">{t(`${K}.refunds`)}</h3>
          <ul>
            {(d.refunds ?? []).map((r, i) => (
              <li key={`${r.doc_no}-${i}`}>
                <span className="font-mono">{r.doc_no}</span> · {formatDate(r.date)} {formatMoney(r.amount)}
              </li>
            ))}
          </ul>
        </section>
      )}
      <div className="mt-4">
        <AttachmentsPanel entityType="deposit" entityId={d.id} />
      </div>
      {refunding && (
        <RefundDialog
          deposit={d}
          accounts={choices.accounts.rows.filter((a) => a.is_active !== false)}
          onClose={() => setRefunding(false)}
          onDone={() => {
            setRefunding(false)
            afterChange()
          }}
        />
      )}
    </Modal>
  )
}

export function DepositsPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const [status, setStatus] = useState('')
  const frame = useDocFrame<DepositRow>({ path: '/deposits', pagePath: entry?.path ?? '/deposits' })
  const { list, drawer, open } = frame
  const [holdDays, setHoldDays] = useState(60)
  const choices: Choices = {
    customers: usePickerList<Party>('/customers'),
    suppliers: usePickerList<Party>('/suppliers'),
    products: usePickerList<ProductLite>('/products'),
    accounts: usePickerList<Account>('/accounts'),
  }
  useEffect(() => {
    void fetchHoldSetting().then((v) => {
      if (v !== undefined) setHoldDays(defaultHoldDays(v))
    })
  }, [])

  const remove = async (r: DepositRow) => {
    if (!(await confirmAsk(t(`${K}.deleteConfirm`, { no: r.deposit_no }), { title: t(`${K}.deleteTitle`), variant: 'destructive' }))) return
    if (await deleteDeposit(r.id)) {
      frame.close()
      list.refetch()
    }
  }
  const now = Date.now() / 1000
  const columns: Column<DepositRow>[] = [
    { key: 'deposit_no', title: t(`${K}.colNo`), render: (_v, r) => <DocNumberCell docType="deposit" id={r.id} no={r.deposit_no} onRenamed={list.refetch} /> },
    { key: 'deposit_date', title: t(`${K}.colDate`), render: (v) => formatDate(Number(v)) },
    { key: 'direction', title: t(`${K}.colKind`), render: (v) => (v === 'paid' ? t(`${K}.paid`) : v === 'received' ? t(`${K}.received`) : String(v ?? '')) },
    { key: 'entity_name', title: t(`${K}.colParty`), render: (v) => (v ? String(v) : '—') },
    { key: 'total_value', title: t(`${K}.colValue`), align: 'right', render: (v) => formatMoney(Number(v) || 0) },
    { key: 'paid_amount', title: t(`${K}.colPaid`), align: 'right', render: (v) => formatMoney(Number(v) || 0) },
    { key: 'used_amount', title: t(`${K}.colUsed`), align: 'right', render: (v) => formatMoney(Number(v) || 0) },
    { key: 'remaining', title: t(`${K}.colRemaining`), align: 'right', render: (v) => <span className="font-semibold">{formatMoney(Number(v) || 0)}</span> },
    {
      key: 'price_hold_until',
      title: t(`${K}.colHold`),
      render: (v) => (typeof v === 'number' && v > 0 ? <span className={v < now ? 'line-through text-muted-foreground' : ''}>{formatDate(v)}</span> : ''),
    },
    { key: 'status', title: t(`${K}.colStatus`), render: (v) => <DepositStatus status={String(v ?? '')} /> },
    { key: 'actions', render: (_v, r) => <DocRowActions name={r.deposit_no} onView={() => open('view', r.id, r)} onDuplicate={() => open('duplicate', r.id, r)} onDelete={() => void remove(r)} /> },
  ]

  return (
    <DocumentPage
      icon={PiggyBank}
      title={t(`${K}.title`)}
      subtitle={t(`${K}.subtitle`)}
      actions={
        <Button onClick={() => open('new')}>
          <Plus className="h-4 w-4" aria-hidden />
          {t(`${K}.add`)}
        </Button>
      }
      filters={
        <>
          <div className="w-52">
            <SelectField
              ariaLabel={t(`${K}.colStatus`)}
              searchable={false}
              options={[{ value: '', label: t(`${K}.allStatuses`) }, ...Object.entries(statusKey).map(([v, k]) => ({ value: v, label: t(`${K}.${k}`) }))]}
              value={status}
              onChange={(v) => {
                setStatus(v)
                list.setFilters({ status: v || undefined })
              }}
            />
          </div>
        </>
      }
      tableId="deposits"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      serverSort={false}
      drawer={
        drawer &&
          (drawer.mode === 'view' ? (
            <DepositDetail key={drawer.key} state={drawer} frame={frame} choices={choices} />
          ) : (
            <DepositFormDialog key={drawer.key} state={drawer} frame={frame} choices={choices} holdDays={holdDays} />
          ))
      }
    />
  )
}
