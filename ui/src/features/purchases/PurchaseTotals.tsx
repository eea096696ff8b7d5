import { useRef } from 'react'
import { Trash2 } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../components/Button'
import { MoneyField } from '../../components/NumberField'
import type { SelectOption } from '../../components/SelectField'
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
import { PayNowPart, TotalLine, usePayNowFocus, type PayNowTexts } from '../../components/document/PayNowPart'

/** The order's other fees: up to three named amounts, each row removable. */
function PurchaseFees({
  form,
  setForm,
  labels,
}: {
  form: PurchaseForm
  setForm: (next: (f: PurchaseForm) => PurchaseForm) => void
  labels: string[]
}) {
  const { t } = useTranslation()
  const setFee = (key: number, patch: Partial<FeeSlotRow>) =>
    setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === key ? { ...x, ...patch } : x)) }))
  return (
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
  )
}

const payLabelKey = (hasPayments: boolean, payNow: boolean) =>
  hasPayments
    ? payNow
      ? 'purchases.payMoreOn'
      : 'purchases.payMoreOff'
    : payNow
      ? 'purchases.payNowOn'
      : 'purchases.payNowOff'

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
  const paidLabel = pay.hasPayments ? t('purchases.extraAmount') : t('purchases.amountPaid')
  const section = useRef<HTMLElement>(null)
  const payDisabled = pay.hasPayments && pay.stillDue <= 0 && !form.payNow
  usePayNowFocus(section, paidLabel, {
    on: form.payNow,
    disabled: payDisabled,
    turnOn: () => setForm((f) => togglePayNow(f, pay, totals.total)),
  })
  const texts: PayNowTexts = {
    switchLabel: t(payLabelKey(pay.hasPayments, form.payNow)),
    onCredit: t('purchases.onCredit'),
    settled: t('purchases.fullyPaid'),
    amount: paidLabel,
    payAll: t('purchases.payAll'),
    account: t('purchases.account'),
    chooseAccount: t('purchases.chooseAccount'),
    accountHint: stored
      ? t('purchases.paymentHintMore', { amount: formatMoney(pay.paidNow) })
      : t('purchases.paymentHintNew'),
  }
  return (
    <section ref={section} aria-label={t('purchases.totals')} className="ml-auto mt-4 grid max-w-xl gap-1.5 text-sm">
      <TotalLine label={t('purchases.subtotal')} value={formatMoney(totals.subtotal)} />
      <TotalLine label={t('purchases.discountTotal')} value={formatMoneyOff(totals.discountTotal)} />
      <TotalLine label={t('purchases.vatTotal')} value={formatMoney(totals.vatTotal)} />
      <PurchaseFees form={form} setForm={setForm} labels={labels} />
      <TotalLine label={t('purchases.grandTotal')} value={formatMoney(totals.total)} strong named />
      {pay.hasPayments && <TotalLine label={t('purchases.alreadyPaid')} value={formatMoney(pay.alreadyPaid)} />}
      <PayNowPart
        texts={texts}
        on={form.payNow}
        disabled={payDisabled}
        paidBefore={pay.hasPayments}
        stillDue={pay.stillDue}
        onToggle={() => setForm((f) => togglePayNow(f, pay, totals.total))}
        amount={{
          value: pay.field.value,
          max: pay.field.max,
          onChange: (v) => setForm((f) => ({ ...f, paid: paidFromField(pay, v) })),
          onAll: () => setForm((f) => ({ ...f, paid: payAllAmount(pay, totals.total) })),
        }}
        account={{
          ...account,
          value: form.account_id,
          onChange: (v) => setForm((f) => ({ ...f, account_id: v }), ['account']),
        }}
      />
      <TotalLine label={t('purchases.remaining')} value={formatMoney(pay.remaining)} strong named />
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
