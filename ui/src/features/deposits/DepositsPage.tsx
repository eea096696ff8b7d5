import { useCallback, useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { PiggyBank, Plus, Trash2 } from 'lucide-react'
import { api, payload } from '../../api/client'
import { needsConfirmCode, readRefusal } from '../../api/confirm'
import { showApiError } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { AttachmentsPanel } from '../../components/AttachmentsPanel'
import { Badge, PageHeader } from '../../components/Display'
import { Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField, NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../components/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { formatDate, formatMoney, formatQuantity, todayIso, toSeconds } from '../../lib/format'
import type { PageEntry } from '../../layout/pages'
import { DocNumberCell, DocRowActions } from '../documents/components'
import { useDocFrame, type DrawerState } from '../documents/frame'
import { roundHalfUp, type ProductLite } from '../documents/lines'
import { deleteWithBalanceQuestion, saveWithConfirm } from '../receipts-payments/money'
import { t as t0 } from '../../i18n'

const K = 'operations.deposits'
const L = 'operations.voucherLines'

export interface DepositItem {
  id?: string
  product_id: string
  product_name?: string | null
  unit?: string | null
  quantity: number
  unit_price: number
  used_qty?: number
  remaining_qty?: number
}

export interface DepositRow {
  id: string
  deposit_no: string
  deposit_date: number
  direction: string
  entity_id: string
  entity_name?: string | null
  account_id?: string | null
  total_value?: number
  paid_amount?: number
  used_amount?: number
  remaining?: number
  price_hold_until?: number | null
  status: string
  note?: string | null
  items?: DepositItem[] | null
  orders?: { id: string; order_no: string; order_date: number; amount: number }[] | null
  refunds?: { doc_no: string; date: number; amount: number }[] | null
  [k: string]: unknown
}

export interface DepositLine {
  key: number
  product_id: string
  unit: string
  quantity: number
  unit_price: number
}

export interface DepositForm {
  direction: 'received' | 'paid'
  entity_id: string
  deposit_date: string
  price_hold_days: number
  paid_amount: number
  account_id: string
  note: string
  items: DepositLine[]
}

/** The proposed hold: the setting when it is a positive number (at least 1), else 60 days. */
export function defaultHoldDays(setting: unknown): number {
  const n = typeof setting === 'number' ? setting : typeof setting === 'string' && setting.trim() !== '' ? Number(setting) : NaN
  if (!Number.isFinite(n) || n <= 0) return 60
  return Math.max(1, Math.round(n))
}

let lineSeq = 0
export const emptyDepositLine = (): DepositLine => ({ key: ++lineSeq, product_id: '', unit: '', quantity: 0, unit_price: 0 })

export function emptyDepositForm(holdDays: number): DepositForm {
  return { direction: 'received', entity_id: '', deposit_date: todayIso(), price_hold_days: holdDays, paid_amount: 0, account_id: '', note: '', items: [emptyDepositLine()] }
}

/** "Giá trị hàng cọc": quantity times price, each line rounded to whole dong. */
export const goodsValue = (items: DepositLine[]) => items.reduce((s, l) => s + roundHalfUp(l.quantity * l.unit_price), 0)

export function validateDeposit(f: DepositForm, t: (k: string) => string): string | null {
  if (!f.entity_id) return t(`${K}.errParty`)
  if (f.items.length === 0 || f.items.some((l) => !l.product_id || !(l.quantity > 0) || l.unit_price < 0)) return t(`${K}.errLines`)
  if (f.paid_amount > 0 && !f.account_id) return t(`${K}.errAccount`)
  if (!(f.price_hold_days >= 1)) return t(`${K}.errDays`)
  return null
}

export function depositBody(f: DepositForm): Record<string, unknown> {
  const body: Record<string, unknown> = {
    direction: f.direction,
    entity_id: f.entity_id,
    deposit_date: toSeconds(f.deposit_date),
    price_hold_days: Math.round(f.price_hold_days),
    paid_amount: f.paid_amount,
    items: f.items.map((l) => ({ product_id: l.product_id, ...(l.unit ? { unit: l.unit } : {}), quantity: l.quantity, unit_price: l.unit_price })),
  }
  if (f.account_id) body.account_id = f.account_id
  if (f.note.trim()) body.note = f.note
  return body
}

/** The refund or cancel call; a "negative_balance" refusal is asked and sent again with the flag. */
async function postWithBalanceQuestion(url: string, body: Record<string, unknown>): Promise<boolean> {
  try {
    try {
      await api.post(url, body)
    } catch (e) {
      if (needsConfirmCode(e) !== 'negative_balance') throw e
      if (!(await confirmAsk(readRefusal(e).text, { title: t0(`${L}.confirmSave`) }))) return false
      await api.post(url, { ...body, confirm_negative_balance: true })
    }
    return true
  } catch (e) {
    showApiError(e, t0(`${K}.errAction`))
    return false
  }
}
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

/** The unit choices of a product: its base unit, then each other unit with a factor above 0, once each. */
export function depositUnits(p: ProductLite | undefined): string[] {
  const out: string[] = []
  if (p?.unit) out.push(p.unit)
  for (const u of p?.units ?? []) if ((u.conversion_factor ?? 0) > 0 && u.unit_name && !out.includes(u.unit_name)) out.push(u.unit_name)
  return out
}

type Frame = ReturnType<typeof useDocFrame<DepositRow>>

function DepositFormDialog({ state, frame, choices, holdDays }: { state: DrawerState; frame: Frame; choices: Choices; holdDays: number }) {
  const { t } = useTranslation()
  const [form, setForm] = useState<DepositForm>(() => emptyDepositForm(holdDays))
  const [error, setError] = useState<string | null>(null)
  const [saving, setSaving] = useState(false)

  // A copy takes kind, party, account, note and goods; date and hold days start afresh.
  useEffect(() => {
    if (state.mode !== 'duplicate' || !state.id) return
    let live = true
    void frame.load<DepositRow>(state.id).then((d) => {
      if (!live || !d) return
      setForm((f) => ({
        ...f,
        direction: d.direction === 'paid' ? 'paid' : 'received',
        entity_id: d.entity_id ?? '',
        account_id: d.account_id ?? '',
        note: d.note ?? '',
        items: (d.items ?? []).length ? (d.items ?? []).map((it) => ({ key: ++lineSeq, product_id: it.product_id, unit: it.unit ?? '', quantity: Number(it.quantity) || 0, unit_price: Number(it.unit_price) || 0 })) : [emptyDepositLine()],
      }))
    })
    return () => {
      live = false
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [])

  const set = (p: Partial<DepositForm>) => {
    setForm((f) => ({ ...f, ...p }))
    setError(null)
  }
  const setLine = (key: number, p: Partial<DepositLine>) => set({ items: form.items.map((l) => (l.key === key ? { ...l, ...p } : l)) })
  const products = useMemo(() => new Map(choices.products.rows.map((p) => [p.id, p])), [choices.products.rows])
  const parties = form.direction === 'received' ? choices.customers : choices.suppliers

  const save = async () => {
    const e = validateDeposit(form, t)
    setError(e)
    if (e) return
    const body = depositBody(form)
    setSaving(true)
    const ok = await saveWithConfirm((fields) => api.post('/deposits', { ...body, ...fields }))
    setSaving(false)
    if (ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  return (
    <Modal
      open
      drawer
      onClose={frame.close}
      title={t(`${K}.newTitle`)}
      footer={
        <>
          <Button variant="outline" onClick={frame.close}>{t(`${L}.cancel`)}</Button>
          <Button loading={saving} onClick={() => void save()}>{t(`${L}.save`)}</Button>
        </>
      }
    >
      <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
        <SelectField
          label={t(`${K}.kind`)}
          searchable={false}
          options={[
            { value: 'received', label: t(`${K}.received`) },
            { value: 'paid', label: t(`${K}.paid`) },
          ]}
          value={form.direction}
          onChange={(v) => set({ direction: v as DepositForm['direction'], entity_id: '' })}
        />
        <SelectField
          label={form.direction === 'received' ? t(`${K}.customer`) : t(`${K}.supplier`)}
          required
          options={parties.rows.map(labelled)}
          value={form.entity_id}
          loading={parties.loading}
          onSearchChange={parties.search}
          onChange={(v) => set({ entity_id: v })}
        />
        <DateField label={t(`${K}.date`)} required value={form.deposit_date} onChange={(v) => set({ deposit_date: v })} />
        <NumberField label={`${t(`${K}.holdFor`)} (${t(`${K}.holdDays`)})`} value={form.price_hold_days} decimals={0} min={0} suffix={t(`${K}.holdDays`)} onChange={(v) => set({ price_hold_days: v })} />
        <MoneyField label={t(`${K}.money`)} value={form.paid_amount} min={0} onChange={(v) => set({ paid_amount: v })} />
        <SelectField
          label={t(`${K}.account`)}
          required={form.paid_amount > 0}
          options={choices.accounts.rows.filter((a) => a.is_active !== false).map((a) => ({ value: a.id, label: a.name }))}
          value={form.account_id}
          onChange={(v) => set({ account_id: v })}
        />
        <Input className="sm:col-span-2 lg:col-span-3" label={t(`${K}.note`)} value={form.note} onChange={(e) => set({ note: e.target.value })} />
      </div>
      <p className="mt-3 rounded-lg bg-info/10 p-2 text-sm text-info">{t(`${K}.hint`)}</p>
      <h3 className="mt-4 mb-2 text-sm font-semibold">{t(`${K}.goods`)}</h3>
      <div className="tbl-wrap">
        <table className="tbl tbl-compact">
          <thead>
            <tr>
              <th scope="col">{t(`${K}.colProduct`)}</th>
              <th scope="col">{t(`${K}.colUnit`)}</th>
              <th scope="col" className="text-right">{t(`${K}.colQty`)}</th>
              <th scope="col" className="text-right">{t(`${K}.colPrice`)}</th>
              <th scope="col" aria-label={t(`${K}.removeLine`)} />
            </tr>
          </thead>
          <tbody>
            {form.items.map((l, i) => {
              const p = products.get(l.product_id)
              const n = i + 1
              return (
                <tr key={l.key}>
                  <td className="min-w-56">
                    <SelectField
                      ariaLabel={`${t(`${K}.colProduct`)} ${n}`}
                      placeholder={t(`${K}.chooseProduct`)}
                      options={choices.products.rows.map(labelled)}
                      value={l.product_id}
                      onSearchChange={choices.products.search}
                      onChange={(v) => {
                        const chosen = products.get(v)
                        setLine(l.key, { product_id: v, unit: chosen?.unit ?? '', unit_price: l.unit_price > 0 ? l.unit_price : Number(chosen?.default_price) || 0 })
                      }}
                    />
                  </td>
                  <td className="min-w-28">
                    <SelectField ariaLabel={`${t(`${K}.colUnit`)} ${n}`} searchable={false} options={depositUnits(p).map((u) => ({ value: u, label: u }))} value={l.unit} disabled={!p} placeholder="—" onChange={(v) => setLine(l.key, { unit: v })} />
                  </td>
                  <td className="text-right">
                    <NumberField ariaLabel={`${t(`${K}.colQty`)} ${n}`} value={l.quantity} decimals={3} min={0} onChange={(v) => setLine(l.key, { quantity: v })} />
                  </td>
                  <td className="text-right">
                    <MoneyField ariaLabel={`${t(`${K}.colPrice`)} ${n}`} value={l.unit_price} min={0} onChange={(v) => setLine(l.key, { unit_price: v })} />
                  </td>
                  <td>
                    <button
                      type="button"
                      aria-label={`${t(`${K}.removeLine`)} ${n}`}
                      className="rounded p-1 text-destructive hover:bg-accent"
                      onClick={() => {
                        const rest = form.items.filter((x) => x.key !== l.key)
                        set({ items: rest.length ? rest : [emptyDepositLine()] })
                      }}
                    >
                      <Trash2 className="h-4 w-4" />
                    </button>
                  </td>
                </tr>
              )
            })}
          </tbody>
        </table>
      </div>
      <div className="mt-2 flex items-center justify-between">
        <Button variant="outline" size="sm" onClick={() => set({ items: [...form.items, emptyDepositLine()] })}>
          <Plus className="h-4 w-4" aria-hidden />
          {t(`${K}.addLine`)}
        </Button>
        <p className="text-sm">
          {t(`${K}.goodsValue`)}: <span className="font-semibold tabular-nums">{formatMoney(goodsValue(form.items))}</span>
        </p>
      </div>
      {error && <p role="alert" className="mt-2 text-sm text-destructive">{error}</p>}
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

export const canRefund = (d: Pick<DepositRow, 'status' | 'remaining'>) => (d.status === 'active' || d.status === 'completed') && (Number(d.remaining) || 0) > 0.01
export const canCancel = (d: Pick<DepositRow, 'status'>) => d.status === 'active' || d.status === 'completed'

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
    const ok = await postWithBalanceQuestion(`/deposits/${encodeURIComponent(deposit.id)}/refund`, body)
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
    if (await postWithBalanceQuestion(`/deposits/${encodeURIComponent(d.id)}/cancel`, {})) afterChange()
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
    api.get('/settings').then(
      (res) => setHoldDays(defaultHoldDays(payload<Record<string, unknown>>(res.data)?.deposit_price_hold_days)),
      () => undefined,
    )
  }, [])

  const remove = async (r: DepositRow) => {
    if (!(await confirmAsk(t(`${K}.deleteConfirm`, { no: r.deposit_no }), { title: t(`${K}.deleteTitle`), variant: 'destructive' }))) return
    if (await deleteWithBalanceQuestion(`/deposits/${encodeURIComponent(r.id)}`)) {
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
