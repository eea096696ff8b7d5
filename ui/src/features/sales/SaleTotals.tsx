import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Check, RotateCw, Trash2, Wallet } from 'lucide-react'
import { Button } from '../../components/Button'
import { MoneyField } from '../../components/NumberField'
import { SelectField, type SelectOption } from '../../components/SelectField'
import type { PickerSelectState } from '../../api/pickers'
import type { FieldErrors } from '../../components/document/useDocForm'
import { formatMoney, formatMoneyOff } from '../../lib/format'
import { nextKey, payNowLabelKey, togglePayNow, type DepositState, type SaleForm } from './model'
import { feeNameOptions, type OpenDeposit, type SaleFee, type SaleFigures } from './saleMath'
import { usePayNowKey } from '../../components/document/payNowKey'

type SetForm = (next: (f: SaleForm) => SaleForm, fields?: string[]) => void

/** Goes to a fee row from anywhere in the form: the rows and their button are off the Tab path until a fee is used. */
export const ADD_FEE_KEY = 'Alt+P'
const isAddFeeKey = (e: KeyboardEvent) => e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && e.code === 'KeyP'

/** Goes to the payment from anywhere in the form: turns "Thu tiền ngay" on and puts the focus on the amount. */
export const PAY_NOW_KEY = 'Alt+T'

/** One row of the order's other fees: its name (from the setting's list, or typed) and amount. */
function FeeRow({
  fee,
  n,
  feeNames,
  setFee,
  onRemove,
  inPath,
  onReached,
}: {
  fee: SaleFee
  n: number
  feeNames: string | undefined
  setFee: (patch: Partial<SaleFee>) => void
  onRemove: () => void
  /** Tab stops here: the row holds an amount, or the clerk came to it. */
  inPath: boolean
  onReached: () => void
}) {
  const { t } = useTranslation()
  const row = useRef<HTMLDivElement>(null)
  // An unused row is passed over by Tab on the way to the payment; a click or the fee key still reach it.
  useLayoutEffect(() => {
    for (const el of row.current?.querySelectorAll<HTMLElement>('button, input') ?? []) {
      if (inPath) el.removeAttribute('tabindex')
      else el.tabIndex = -1
    }
  })
  return (
    <div ref={row} className="mt-1 flex items-center gap-2" onFocus={onReached}>
      <div className="flex-1">
        <SelectField
          ariaLabel={`${t('sales.feeName')} ${n}`}
          options={feeNameOptions(feeNames, fee.label).map((name) => ({ value: name, label: name }))}
          value={fee.label}
          placeholder={t('sales.feePlaceholder')}
          onChange={(v) => setFee({ label: v })}
          onCreate={(text) => {
            setFee({ label: text })
            return text
          }}
          createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
        />
      </div>
      <div className="w-40">
        <MoneyField
          ariaLabel={`${t('sales.feeAmount')} ${n}`}
          value={fee.amount}
          min={0}
          onChange={(v) => setFee({ amount: v })}
        />
      </div>
      <button
        type="button"
        title={t('sales.removeFee')}
        aria-label={`${t('sales.removeFee')} ${n}`}
        className="rounded p-1 text-destructive hover:bg-accent"
        onClick={onRemove}
      >
        <Trash2 className="h-4 w-4" />
      </button>
    </div>
  )
}

const Line = ({ label, value, strong, named }: { label: string; value: string; strong?: boolean; named?: boolean }) => (
  <p className={`flex justify-between${strong ? ' font-semibold' : ''}`}>
    <span>{label}</span>
    <span aria-label={named ? label : undefined}>{value}</span>
  </p>
)

/**
 * The totals of the order form: the figures, the fee rows, the deposits a
 * new order spends (or the one a stored order spent), the pay-now switch
 * with its amount and account, and what is left owing.
 */
export function SaleTotals({
  form,
  setForm,
  fig,
  stored,
  legacyFees,
  deposits,
  depositState,
  onRetryDeposits,
  errors,
  feeNames,
  accountOptions,
  requireAccount,
  onCreateAccount,
  accountList,
}: {
  form: SaleForm
  setForm: SetForm
  fig: SaleFigures
  stored: boolean
  legacyFees: number[]
  deposits: OpenDeposit[]
  depositState: DepositState
  onRetryDeposits: () => void
  errors: FieldErrors
  feeNames: string | undefined
  accountOptions: SelectOption[]
  requireAccount: boolean
  onCreateAccount?: (name: string) => Promise<string | null>
  /** The account list's load, shown by its picker. */
  accountList?: PickerSelectState
}) {
  const { t } = useTranslation()
  const hasReceipts = stored && fig.alreadyReceived > 0
  // Until the deposits have answered, the payable amount is not known.
  const depositBlocked = !stored && (depositState === 'failed' || depositState === 'loading')
  const payDisabled = depositBlocked || (hasReceipts && fig.stillDue <= 0 && !form.payNow)
  const setFee = (key: number, patch: Partial<SaleFee>) =>
    setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === key ? { ...x, ...patch } : x)) }))
  const section = useRef<HTMLElement>(null)
  // Fee rows the clerk went to: they stay on the Tab path though still at 0.
  const [reached, setReached] = useState<ReadonlySet<number>>(new Set())
  const inPath = (fee: SaleFee) => fee.amount > 0 || reached.has(fee.key)
  const reach = (key: number) => setReached((r) => (r.has(key) ? r : new Set(r).add(key)))
  const focusFee = (n: number) =>
    setTimeout(() => section.current?.querySelector<HTMLElement>(`[aria-label="${t('sales.feeName')} ${n}"]`)?.focus())
  // The key goes to the first row not yet used (the one the form starts with), else adds a row.
  const addFee = (reuseUnused: boolean) => {
    const unused = reuseUnused ? form.fees.findIndex((fee) => !inPath(fee)) : -1
    if (unused >= 0) return focusFee(unused + 1)
    setForm((f) => ({ ...f, fees: [...f.fees, { key: nextKey(), label: '', amount: 0 }] }))
    focusFee(form.fees.length + 1)
  }
  const addFeeRef = useRef(addFee)
  addFeeRef.current = addFee
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const dialog = section.current?.closest('[role="dialog"]')
      if (!isAddFeeKey(e) || e.defaultPrevented || !dialog?.contains(document.activeElement)) return
      e.preventDefault()
      addFeeRef.current(true)
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [])
  const amountLabel = hasReceipts ? t('sales.extraAmount') : t('sales.amountReceived')
  const receiveAll = hasReceipts ? fig.alreadyReceived + fig.stillDue : fig.payable
  // The amount offered is all that is due: the clerk types over it, or Tabs on.
  const focusAmount = () =>
    setTimeout(() => {
      const amount = section.current?.querySelector<HTMLInputElement>(`input[aria-label="${amountLabel}"]`)
      amount?.focus()
      amount?.select()
    })
  usePayNowKey(section, () => {
    if (form.payNow) return focusAmount()
    if (payDisabled) return
    setForm((f) => togglePayNow(f, fig, hasReceipts), ['payNow', 'account', 'form'])
    focusAmount()
  })
  return (
    <section ref={section} aria-label={t('sales.totals')} className="ml-auto mt-4 grid max-w-xl gap-1.5 text-sm">
      <Line label={t('sales.subtotal')} value={formatMoney(fig.subtotal)} />
      <Line label={t('sales.discountTotal')} value={formatMoneyOff(fig.discountTotal)} />
      <Line label={t('sales.netRevenue')} value={formatMoney(fig.netRevenue)} />
      <Line label={t('sales.vatTotal')} value={formatMoney(fig.vatTotal)} />
      <div>
        <p>{t('sales.otherFees')}</p>
        {form.fees.map((fee, i) => (
          <FeeRow
            key={fee.key}
            fee={fee}
            n={i + 1}
            feeNames={feeNames}
            setFee={(patch) => setFee(fee.key, patch)}
            inPath={inPath(fee)}
            onReached={() => reach(fee.key)}
            onRemove={() => setForm((f) => ({ ...f, fees: f.fees.filter((x) => x.key !== fee.key) }))}
          />
        ))}
        {/* Most orders carry no fee: Tab goes from the lines to the payment, and the key adds one. */}
        <Button
          variant="outline"
          size="sm"
          className="mt-1"
          tabIndex={form.fees.some(inPath) ? undefined : -1}
          aria-keyshortcuts={ADD_FEE_KEY}
          title={ADD_FEE_KEY}
          onClick={() => addFee(false)}
        >
          {t('sales.addFee')}
          <kbd aria-hidden className="font-sans text-[0.7rem] text-muted-foreground">
            {ADD_FEE_KEY}
          </kbd>
        </Button>
      </div>
      {stored &&
        legacyFees.map((v, i) =>
          v > 0 ? (
            <p key={i} className="flex justify-between text-muted-foreground">
              <span>{t('sales.legacyFee', { n: i + 1 })}</span>
              <span>{formatMoney(v)}</span>
            </p>
          ) : null,
        )}
      <Line label={t('sales.grandTotal')} value={formatMoney(fig.total)} strong named />
      {!stored && depositState === 'failed' && (
        <p
          role="alert"
          className="flex items-center justify-between gap-2 rounded-lg bg-destructive/10 p-2 text-destructive"
        >
          <span>{t('sales.depositFailed')}</span>
          <Button variant="outline" size="sm" onClick={onRetryDeposits}>
            <RotateCw className="h-3.5 w-3.5" aria-hidden />
            {t('sales.retry')}
          </Button>
        </p>
      )}
      {!stored && deposits.length > 0 && (
        <>
          <Line label={t('sales.autoDeposit')} value={`- ${formatMoney(fig.deposit)}`} named />
          <p className="text-xs text-muted-foreground">
            {t('sales.depositHint')}
            {fig.deposit > 0 && fig.deposit < fig.total && (
              <>
                {' '}
                {t('sales.residualBefore')}
                <strong>{formatMoney(fig.total - fig.deposit)}</strong>
                {t('sales.residualAfter')}
              </>
            )}
          </p>
        </>
      )}
      {stored && fig.deposit > 0 && <Line label={t('sales.depositApplied')} value={`- ${formatMoney(fig.deposit)}`} />}
      {hasReceipts && <Line label={t('sales.alreadyReceived')} value={formatMoney(fig.alreadyReceived)} />}
      <div className="flex flex-wrap items-center gap-2">
        <Button
          variant={form.payNow ? 'default' : 'outline'}
          size="sm"
          disabled={payDisabled}
          aria-pressed={form.payNow}
          aria-keyshortcuts={PAY_NOW_KEY}
          title={PAY_NOW_KEY}
          onClick={() => {
            const turningOn = !form.payNow
            setForm((f) => togglePayNow(f, fig, hasReceipts), ['payNow', 'account', 'form'])
            if (turningOn) focusAmount()
          }}
        >
          {form.payNow ? <Check className="h-4 w-4" aria-hidden /> : <Wallet className="h-4 w-4" aria-hidden />}
          {t(payNowLabelKey(form.payNow, hasReceipts))}
          <kbd aria-hidden className="font-sans text-[0.7rem] opacity-70">
            {PAY_NOW_KEY}
          </kbd>
        </Button>
        {!form.payNow && !hasReceipts && <span className="text-muted-foreground">{t('sales.onCredit')}</span>}
        {!form.payNow && hasReceipts && fig.stillDue <= 0 && (
          <span className="text-success">{t('sales.fullyReceived')}</span>
        )}
      </div>
      {errors.payNow && (
        <p role="alert" data-refusal="" className="text-destructive">
          {errors.payNow}
        </p>
      )}
      {form.payNow && (
        <div className="flex items-center gap-2">
          <span>{amountLabel}</span>
          <Button variant="outline" size="sm" onClick={() => setForm((f) => ({ ...f, paid: receiveAll }))}>
            {t('sales.receiveAll')}
          </Button>
          <div className="w-44">
            <MoneyField
              ariaLabel={amountLabel}
              value={hasReceipts ? fig.paidNow : form.paid}
              min={0}
              max={hasReceipts ? fig.stillDue : fig.payable}
              onChange={(v) => setForm((f) => ({ ...f, paid: hasReceipts ? fig.alreadyReceived + v : v }), ['account'])}
            />
          </div>
        </div>
      )}
      {fig.paidNow > 0 && (
        <div>
          <SelectField
            label={`${t('sales.account')}${requireAccount ? ' *' : ''}`}
            options={accountOptions}
            value={form.account_id}
            error={errors.account}
            placeholder={t('sales.chooseAccount')}
            onChange={(v) => setForm((f) => ({ ...f, account_id: v }), ['account'])}
            onCreate={onCreateAccount}
            createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
            {...accountList}
          />
          <p className="mt-1 text-xs text-muted-foreground">
            {stored ? t('sales.receiptHintMore', { amount: formatMoney(fig.paidNow) }) : t('sales.receiptHintNew')}
          </p>
        </div>
      )}
      <Line label={t('sales.remaining')} value={formatMoney(fig.remaining)} strong named />
    </section>
  )
}
