import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { RotateCw, Trash2 } from 'lucide-react'
import { Button } from '../../components/Button'
import { MoneyField } from '../../components/NumberField'
import { SelectField, type SelectOption } from '../../components/SelectField'
import type { PickerSelectState } from '../../api/pickers'
import type { FieldErrors } from '../../components/document/useDocForm'
import { formatMoney, formatMoneyOff } from '../../lib/format'
import { nextKey, payNowLabelKey, togglePayNow, type DepositState, type SaleForm } from './model'
import { feeNameOptions, type OpenDeposit, type SaleFee, type SaleFigures } from './saleMath'
import { PayNowPart, TotalLine, usePayNowFocus, type PayNowTexts } from '../../components/document/PayNowPart'

type SetForm = (next: (f: SaleForm) => SaleForm, fields?: string[]) => void

/** Goes to a fee row from anywhere in the form: the rows and their button are off the Tab path until a fee is used. */
export const ADD_FEE_KEY = 'Alt+P'
const isAddFeeKey = (e: KeyboardEvent) => e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && e.code === 'KeyP'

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

/**
 * The order's other fees. Most orders carry none: an unused row and the add
 * button are off the Tab path (Tab goes from the lines to the payment), and
 * the fee key goes to the first unused row, else adds one.
 */
function SaleFees({ form, setForm, feeNames }: { form: SaleForm; setForm: SetForm; feeNames: string | undefined }) {
  const { t } = useTranslation()
  const setFee = (key: number, patch: Partial<SaleFee>) =>
    setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === key ? { ...x, ...patch } : x)) }))
  const box = useRef<HTMLDivElement>(null)
  // Fee rows the clerk went to: they stay on the Tab path though still at 0.
  const [reached, setReached] = useState<ReadonlySet<number>>(new Set())
  const inPath = (fee: SaleFee) => fee.amount > 0 || reached.has(fee.key)
  const reach = (key: number) => setReached((r) => (r.has(key) ? r : new Set(r).add(key)))
  const focusFee = (n: number) =>
    setTimeout(() => box.current?.querySelector<HTMLElement>(`[aria-label="${t('sales.feeName')} ${n}"]`)?.focus())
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
      const dialog = box.current?.closest('[role="dialog"]')
      if (!isAddFeeKey(e) || e.defaultPrevented || !dialog?.contains(document.activeElement)) return
      e.preventDefault()
      addFeeRef.current(true)
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [])
  return (
    <div ref={box}>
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
  )
}

/**
 * What the deposits do to the order: the fees of an older stored order, a
 * failed deposit load with its retry, the deposits a new order spends, the
 * one a stored order spent.
 */
function DepositLines({
  fig,
  stored,
  legacyFees,
  deposits,
  depositState,
  onRetryDeposits,
}: {
  fig: SaleFigures
  stored: boolean
  legacyFees: number[]
  deposits: OpenDeposit[]
  depositState: DepositState
  onRetryDeposits: () => void
}) {
  const { t } = useTranslation()
  return (
    <>
      {stored &&
        legacyFees.map((v, i) =>
          v > 0 ? (
            <p key={i} className="flex justify-between text-muted-foreground">
              <span>{t('sales.legacyFee', { n: i + 1 })}</span>
              <span>{formatMoney(v)}</span>
            </p>
          ) : null,
        )}
      <TotalLine label={t('sales.grandTotal')} value={formatMoney(fig.total)} strong named />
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
          <TotalLine label={t('sales.autoDeposit')} value={`- ${formatMoney(fig.deposit)}`} named />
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
      {stored && fig.deposit > 0 && (
        <TotalLine label={t('sales.depositApplied')} value={`- ${formatMoney(fig.deposit)}`} />
      )}
    </>
  )
}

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
  const section = useRef<HTMLElement>(null)
  const amountLabel = hasReceipts ? t('sales.extraAmount') : t('sales.amountReceived')
  const receiveAll = hasReceipts ? fig.alreadyReceived + fig.stillDue : fig.payable
  const toggle = () => setForm((f) => togglePayNow(f, fig, hasReceipts), ['payNow', 'account', 'form'])
  const focusAmount = usePayNowFocus(section, amountLabel, { on: form.payNow, disabled: payDisabled, turnOn: toggle })
  const texts: PayNowTexts = {
    switchLabel: t(payNowLabelKey(form.payNow, hasReceipts)),
    onCredit: t('sales.onCredit'),
    settled: t('sales.fullyReceived'),
    amount: amountLabel,
    payAll: t('sales.receiveAll'),
    account: t('sales.account'),
    chooseAccount: t('sales.chooseAccount'),
    accountHint: stored ? t('sales.receiptHintMore', { amount: formatMoney(fig.paidNow) }) : t('sales.receiptHintNew'),
  }
  return (
    <section ref={section} aria-label={t('sales.totals')} className="ml-auto mt-4 grid max-w-xl gap-1.5 text-sm">
      <TotalLine label={t('sales.subtotal')} value={formatMoney(fig.subtotal)} />
      <TotalLine label={t('sales.discountTotal')} value={formatMoneyOff(fig.discountTotal)} />
      <TotalLine label={t('sales.netRevenue')} value={formatMoney(fig.netRevenue)} />
      <TotalLine label={t('sales.vatTotal')} value={formatMoney(fig.vatTotal)} />
      <SaleFees form={form} setForm={setForm} feeNames={feeNames} />
      <DepositLines
        fig={fig}
        stored={stored}
        legacyFees={legacyFees}
        deposits={deposits}
        depositState={depositState}
        onRetryDeposits={onRetryDeposits}
      />
      {hasReceipts && <TotalLine label={t('sales.alreadyReceived')} value={formatMoney(fig.alreadyReceived)} />}
      <PayNowPart
        texts={texts}
        on={form.payNow}
        disabled={payDisabled}
        paidBefore={hasReceipts}
        stillDue={fig.stillDue}
        onToggle={() => {
          const turningOn = !form.payNow
          toggle()
          if (turningOn) focusAmount()
        }}
        notice={
          errors.payNow && (
            <p role="alert" data-refusal="" className="text-destructive">
              {errors.payNow}
            </p>
          )
        }
        amount={{
          value: hasReceipts ? fig.paidNow : form.paid,
          max: hasReceipts ? fig.stillDue : fig.payable,
          onChange: (v) => setForm((f) => ({ ...f, paid: hasReceipts ? fig.alreadyReceived + v : v }), ['account']),
          onAll: () => setForm((f) => ({ ...f, paid: receiveAll })),
        }}
        account={{
          show: fig.paidNow > 0,
          required: requireAccount,
          options: accountOptions,
          value: form.account_id,
          error: errors.account,
          onChange: (v) => setForm((f) => ({ ...f, account_id: v }), ['account']),
          create: onCreateAccount,
          list: accountList,
        }}
      />
      <TotalLine label={t('sales.remaining')} value={formatMoney(fig.remaining)} strong named />
    </section>
  )
}
