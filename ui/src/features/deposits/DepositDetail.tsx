import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { AttachmentsPanel } from '../../components/AttachmentsPanel'
import { Badge } from '../../components/Display'
import { Button } from '../../components/Button'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import type { DrawerState } from '../../components/document/frame'
import { formatDate, formatMoney, formatQuantity } from '../../lib/format'
import { cancelDeposit, refundDeposit } from './api'
import type { DepositAccount, DepositChoices, DepositFrame } from './DepositForm'
import { canCancel, canRefund, refundBody, statusKey, type DepositRow } from './model'

// A stored deposit contract: its figures, goods, the orders that used it and
// its refunds; refunding what is left and cancelling the contract.

const K = 'operations.deposits'
const L = 'operations.voucherLines'

export function DepositStatus({ status }: { status: string }) {
  const { t } = useTranslation()
  const variant =
    status === 'active'
      ? 'success'
      : status === 'refunded'
        ? 'outline'
        : status === 'cancelled'
          ? 'destructive'
          : 'default'
  if (!statusKey[status]) return <span>{status}</span>
  return status === 'completed' ? (
    <span className="text-xs font-medium">{t(`${K}.${statusKey[status]}`)}</span>
  ) : (
    <Badge variant={variant}>{t(`${K}.${statusKey[status]}`)}</Badge>
  )
}

function RefundDialog({
  deposit,
  accounts,
  onClose,
  onDone,
}: {
  deposit: DepositRow
  accounts: DepositAccount[]
  onClose: () => void
  onDone: () => void
}) {
  const { t } = useTranslation()
  const remaining = Number(deposit.remaining) || 0
  const [amount, setAmount] = useState(remaining)
  const [account, setAccount] = useState(deposit.account_id ?? '')
  const [note, setNote] = useState('')
  const [busy, setBusy] = useState(false)
  const send = async () => {
    const body = refundBody(amount, account, note)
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
          <Button variant="outline" onClick={onClose}>
            {t(`${L}.cancel`)}
          </Button>
          <Button loading={busy} onClick={() => void send()}>
            {t(`${K}.refund`)}
          </Button>
        </>
      }
    >
      <div className="grid gap-3">
        <MoneyField
          label={t(`${K}.refundAmount`)}
          value={amount}
          min={0}
          max={remaining}
          onChange={(v) => setAmount(Math.min(v, remaining))}
        />
        <SelectField
          label={t(`${K}.account`)}
          required
          options={accounts.map((a) => ({ value: a.id, label: a.name }))}
          value={account}
          onChange={setAccount}
        />
        <Input label={t(`${K}.note`)} value={note} onChange={(e) => setNote(e.target.value)} />
      </div>
    </Modal>
  )
}

const pair = (label: string, value: ReactNode) => (
  <div className="grid grid-cols-[10rem_1fr] gap-3 border-b py-1.5 last:border-0">
    <dt className="text-muted-foreground">{label}</dt>
    <dd>{value}</dd>
  </div>
)

/** The contract's party, days, status and money: paid, used, left. */
function DepositFigures({ d }: { d: DepositRow }) {
  const { t } = useTranslation()
  return (
    <dl className="text-sm">
      {pair(t(`${K}.party`), d.entity_name ?? '—')}
      {pair(t(`${K}.colDate`), formatDate(d.deposit_date))}
      {pair(t(`${K}.holdUntil`), d.price_hold_until ? formatDate(d.price_hold_until) : '')}
      {pair(t(`${K}.status`), <DepositStatus status={d.status} />)}
      {pair(t(`${K}.colPaid`), formatMoney(Number(d.paid_amount) || 0))}
      {pair(t(`${K}.colUsed`), formatMoney(Number(d.used_amount) || 0))}
      {pair(t(`${K}.colRemaining`), <span className="font-semibold">{formatMoney(Number(d.remaining) || 0)}</span>)}
    </dl>
  )
}

/** The goods whose price the contract holds, with what orders have used of each. */
function DepositGoods({ d }: { d: DepositRow }) {
  const { t } = useTranslation()
  return (
    <div className="tbl-wrap mt-3">
      <table className="tbl tbl-compact text-sm">
        <thead>
          <tr>
            <th scope="col">{t(`${K}.colProduct`)}</th>
            <th scope="col">{t(`${K}.colUnit`)}</th>
            <th scope="col" className="text-right">
              {t(`${K}.colQty`)}
            </th>
            <th scope="col" className="text-right">
              {t(`${K}.colPrice`)}
            </th>
            <th scope="col" className="text-right">
              {t(`${K}.colUsedQty`)}
            </th>
            <th scope="col" className="text-right">
              {t(`${K}.colLeftQty`)}
            </th>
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
  )
}

/** The orders that used the contract and its refunds, each listed only when there are some. */
function DepositUses({ d }: { d: DepositRow }) {
  const { t } = useTranslation()
  return (
    <>
      {(d.orders ?? []).length > 0 && (
        <section className="mt-3 text-sm">
          <h3 className="font-semibold">{t(`${K}.ordersUsed`)}</h3>
          <ul>
            {(d.orders ?? []).map((o) => (
              <li key={o.id}>
                <span className="code-word font-mono">{o.order_no}</span> · {formatDate(o.order_date)} -{' '}
                {formatMoney(o.amount)}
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
                <span className="code-word font-mono">{r.doc_no}</span> · {formatDate(r.date)} {formatMoney(r.amount)}
              </li>
            ))}
          </ul>
        </section>
      )}
    </>
  )
}

export function DepositDetail({
  state,
  frame,
  choices,
}: {
  state: DrawerState
  frame: DepositFrame
  choices: DepositChoices
}) {
  const { t } = useTranslation()
  const [d, setD] = useState<DepositRow | null>((state.row as DepositRow | undefined) ?? null)
  const [refunding, setRefunding] = useState(false)
  const reload = useCallback(() => {
    if (!state.id) return
    void frame.load<DepositRow>(state.id).then((x) => {
      if (x) setD(x)
    })
  }, [frame, state.id])
  // One load per opening, as opened: the detail is made afresh for each contract.
  const firstLoad = useRef(reload)
  useEffect(() => {
    firstLoad.current()
  }, [])
  if (!d) return null
  const afterChange = () => {
    reload()
    frame.list.refetch()
  }
  const cancel = async () => {
    if (
      !(await confirmAsk(t(`${K}.cancelConfirm`, { no: d.deposit_no, amount: formatMoney(Number(d.remaining) || 0) }), {
        title: t(`${K}.cancelTitle`),
        variant: 'destructive',
      }))
    )
      return
    if (await cancelDeposit(d.id)) afterChange()
  }
  return (
    <Modal
      open
      size="lg"
      onClose={frame.close}
      title={t(`${K}.detailTitle`, { no: d.deposit_no })}
      footer={
        <>
          <Button variant="outline" onClick={frame.close}>
            {t(`${L}.close`)}
          </Button>
          <Button variant="outline" onClick={() => frame.open('duplicate', d.id, d)}>
            {t(`${L}.duplicate`)}
          </Button>
          {canRefund(d) && (
            <Button variant="outline" onClick={() => setRefunding(true)}>
              {t(`${K}.refund`)}
            </Button>
          )}
          {canCancel(d) && (
            <Button variant="destructive" onClick={() => void cancel()}>
              {t(`${K}.cancelContract`)}
            </Button>
          )}
        </>
      }
    >
      <DepositFigures d={d} />
      <DepositGoods d={d} />
      <DepositUses d={d} />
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
