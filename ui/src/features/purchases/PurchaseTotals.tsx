import { useRef } from 'react'
import { Check, Trash2, Wallet } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../components/Button'
import { MoneyField } from '../../components/NumberField'
import { SelectField, type SelectOption } from '../../components/SelectField'
import type { PickerSelectState } from '../../api/pickers'
import type { DocTotals } from '../../components/document/lines'
import { formatMoney, formatMoneyOff, formatNumber } from '../../lib/format'
import {
  addFeeRow,
  paidFromField,
  payAllAmount,
  togglePayNow,
  type FeeSlotRow,
  type PurchaseForm,
  type PurchasePayment,
} from './model'
import { usePayNowKey } from '../../components/document/payNowKey'

/** Goes to the payment from anywhere in the form: turns "Trả tiền ngay" on and puts the focus on the amount. */
export const PAY_NOW_KEY = 'Alt+T'

/**
 * The order's totals, its fees, the money paid now with its account, what
 * stays owed and the credit-limit warning.
 */
export function PurchaseTotals({
  form,
  setForm,
  totals,
  pay,
  labels,
  stored,
  account,
  overLimit,
}: {
  form: PurchaseForm
  setForm: (next: (f: PurchaseForm) => PurchaseForm, fields?: string[]) => void
  totals: DocTotals
  pay: PurchasePayment
  labels: string[]
  stored: boolean
  account: {
    show: boolean
    required: boolean
    options: SelectOption[]
    error?: string
    create: (name: string) => Promise<string | null>
    /** The account list's load, shown by its picker. */
    list?: PickerSelectState
  }
  overLimit: { over: boolean; projected: number; limit: number }
}) {
  const { t } = useTranslation()
  const setFee = (key: number, patch: Partial<FeeSlotRow>) =>
    setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === key ? { ...x, ...patch } : x)) }))
  const payLabel = pay.hasPayments
    ? form.payNow
      ? t('purchases.payMoreOn')
      : t('purchases.payMoreOff')
    : form.payNow
      ? t('purchases.payNowOn')
      : t('purchases.payNowOff')
  const paidLabel = pay.hasPayments ? t('purchases.extraAmount') : t('purchases.amountPaid')
  const section = useRef<HTMLElement>(null)
  const payDisabled = pay.hasPayments && pay.stillDue <= 0 && !form.payNow
  // The amount offered is all that is due: the clerk types over it, or Tabs on.
  const focusAmount = () =>
    setTimeout(() => {
      const amount = section.current?.querySelector<HTMLInputElement>(`input[aria-label="${paidLabel}"]`)
      amount?.focus()
      amount?.select()
    })
  usePayNowKey(section, () => {
    if (form.payNow) return focusAmount()
    if (payDisabled) return
    setForm((f) => togglePayNow(f, pay, totals.total))
    focusAmount()
  })
  const row = (label: string, value: string, strong = false, named = false) => (
    <p className={`flex justify-between ${strong ? 'font-semibold' : ''}`}>
      <span>{label}</span>
      <span aria-label={named ? label : undefined}>{value}</span>
    </p>
  )
  return (
    <section ref={section} aria-label={t('purchases.totals')} className="ml-auto mt-4 grid max-w-xl gap-1.5 text-sm">
      {row(t('purchases.subtotal'), formatMoney(totals.subtotal))}
      {row(t('purchases.discountTotal'), formatMoneyOff(totals.discountTotal))}
      {row(t('purchases.vatTotal'), formatMoney(totals.vatTotal))}
      <div>
        <p>{t('purchases.otherFee')}</p>
        {form.fees.map((fee) => (
          <div key={fee.key} className="mt-1 flex items-center gap-2">
            <input
              aria-label={`${t('purchases.feeName')} ${fee.slot}`}
              className="h-9 flex-1 rounded-lg border px-3"
              placeholder={t('purchases.feePlaceholder')}
              value={fee.label}
              onChange={(e) => setFee(fee.key, { label: e.target.value, auto: false })}
            />
            <div className="w-40">
              <MoneyField
                ariaLabel={`${t('purchases.feeAmount')} ${fee.slot}`}
                value={fee.amount}
                min={0}
                onChange={(v) => setFee(fee.key, { amount: v })}
              />
            </div>
            <button
              type="button"
              title={t('purchases.removeFee')}
              aria-label={`${t('purchases.removeFee')} ${fee.slot}`}
              className="rounded p-1 text-destructive hover:bg-accent"
              onClick={() => setForm((f) => ({ ...f, fees: f.fees.filter((x) => x.key !== fee.key) }))}
            >
              <Trash2 className="h-4 w-4" />
            </button>
          </div>
        ))}
        {form.fees.length < 3 && (
          <Button
            variant="outline"
            size="sm"
            className="mt-1"
            onClick={() => setForm((f) => ({ ...f, fees: addFeeRow(f.fees, labels) }))}
          >
            {t('purchases.addFee')}
          </Button>
        )}
      </div>
      {row(t('purchases.grandTotal'), formatMoney(totals.total), true, true)}
      {pay.hasPayments && row(t('purchases.alreadyPaid'), formatMoney(pay.alreadyPaid))}
      <div className="flex flex-wrap items-center gap-2">
        <Button
          variant={form.payNow ? 'default' : 'outline'}
          size="sm"
          aria-pressed={form.payNow}
          aria-keyshortcuts={PAY_NOW_KEY}
          title={PAY_NOW_KEY}
          disabled={payDisabled}
          onClick={() => setForm((f) => togglePayNow(f, pay, totals.total))}
        >
          {form.payNow ? <Check className="h-4 w-4" aria-hidden /> : <Wallet className="h-4 w-4" aria-hidden />}
          {payLabel}
          <kbd aria-hidden className="font-sans text-[0.7rem] opacity-70">
            {PAY_NOW_KEY}
          </kbd>
        </Button>
        {!form.payNow && !pay.hasPayments && <span className="text-muted-foreground">{t('purchases.onCredit')}</span>}
        {!form.payNow && pay.hasPayments && pay.stillDue <= 0 && (
          <span className="text-success">{t('purchases.fullyPaid')}</span>
        )}
      </div>
      {form.payNow && (
        <div className="flex items-center gap-2">
          <span>{paidLabel}</span>
          <Button
            variant="outline"
            size="sm"
            onClick={() => setForm((f) => ({ ...f, paid: payAllAmount(pay, totals.total) }))}
          >
            {t('purchases.payAll')}
          </Button>
          <div className="w-44">
            <MoneyField
              ariaLabel={paidLabel}
              value={pay.field.value}
              min={0}
              max={pay.field.max}
              onChange={(v) => setForm((f) => ({ ...f, paid: paidFromField(pay, v) }))}
            />
          </div>
        </div>
      )}
      {account.show && (
        <div>
          <SelectField
            label={`${t('purchases.account')}${account.required ? ' *' : ''}`}
            options={account.options}
            value={form.account_id}
            error={account.error}
            placeholder={t('purchases.chooseAccount')}
            onChange={(v) => setForm((f) => ({ ...f, account_id: v }), ['account'])}
            onCreate={account.create}
            createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
            {...account.list}
          />
          <p className="mt-1 text-xs text-muted-foreground">
            {stored
              ? t('purchases.paymentHintMore', { amount: formatMoney(pay.paidNow) })
              : t('purchases.paymentHintNew')}
          </p>
        </div>
      )}
      {row(t('purchases.remaining'), formatMoney(pay.remaining), true, true)}
      {overLimit.over && (
        <p role="alert" className="text-warning">
          {t('purchases.overLimit', {
            projected: formatNumber(Math.round(overLimit.projected), 0),
            limit: formatNumber(Math.round(overLimit.limit), 0),
          })}
        </p>
      )}
    </section>
  )
}
