import type { ReactNode, RefObject } from 'react'
import { Check, Wallet } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Button } from '../Button'
import { MoneyField } from '../NumberField'
import { SelectField, type SelectOption } from '../SelectField'
import type { PickerSelectState } from '../../api/pickers'
import { usePayNowKey } from './payNowKey'

/** Goes to the payment from anywhere in the form: turns paying now on and puts the focus on the amount. */
export const PAY_NOW_KEY = 'Alt+T'

/** One figure of a form's totals; `named` lets a reader find the figure by its label. */
export const TotalLine = ({
  label,
  value,
  strong,
  named,
}: {
  label: string
  value: string
  strong?: boolean
  named?: boolean
}) => (
  <p className={`flex justify-between${strong ? ' font-semibold' : ''}`}>
    <span>{label}</span>
    <span aria-label={named ? label : undefined}>{value}</span>
  </p>
)

/**
 * The amount's focus and the pay-now key of a form's totals. The amount
 * offered is all that is due: the clerk types over it, or Tabs on, so the
 * focus selects it. The focus waits a tick for the field the switch shows.
 * The key turns paying now on (`turnOn`) unless it is off limits, and goes
 * to the amount either way. Returns the focus call for the switch's click.
 */
export function usePayNowFocus(
  section: RefObject<HTMLElement | null>,
  amountLabel: string,
  { on, disabled, turnOn }: { on: boolean; disabled: boolean; turnOn: () => void },
) {
  const focusAmount = () =>
    setTimeout(() => {
      const amount = section.current?.querySelector<HTMLInputElement>(`input[aria-label="${amountLabel}"]`)
      amount?.focus()
      amount?.select()
    })
  usePayNowKey(section, () => {
    if (on) return focusAmount()
    if (disabled) return
    turnOn()
    focusAmount()
  })
  return focusAmount
}

/** The words of one form's payment: a purchase pays, a sale receives. */
export type PayNowTexts = {
  /** The switch's label, as it stands (on or off, first payment or more). */
  switchLabel: string
  onCredit: string
  settled: string
  amount: string
  payAll: string
  account: string
  chooseAccount: string
  accountHint: string
}

export type PayNowAccount = {
  show: boolean
  required: boolean
  options: SelectOption[]
  value: string
  error?: string
  onChange: (id: string) => void
  create?: (name: string) => Promise<string | null>
  /** The account list's load, shown by its picker. */
  list?: PickerSelectState
}

/**
 * The pay-now part of an order's totals: the switch with its key, what
 * stands without it (on credit, or settled by earlier payments), a notice
 * under it, the amount with its "all" button and the account it goes to.
 */
export function PayNowPart({
  texts,
  on,
  disabled,
  paidBefore,
  stillDue,
  onToggle,
  notice,
  amount,
  account,
}: {
  texts: PayNowTexts
  on: boolean
  disabled: boolean
  /** Payments stand on the stored order already. */
  paidBefore: boolean
  stillDue: number
  onToggle: () => void
  notice?: ReactNode
  amount: { value: number; max: number; onChange: (v: number) => void; onAll: () => void }
  account: PayNowAccount
}) {
  const { t } = useTranslation()
  return (
    <>
      <div className="flex flex-wrap items-center gap-2">
        <Button
          variant={on ? 'default' : 'outline'}
          size="sm"
          disabled={disabled}
          aria-pressed={on}
          aria-keyshortcuts={PAY_NOW_KEY}
          title={PAY_NOW_KEY}
          onClick={onToggle}
        >
          {on ? <Check className="h-4 w-4" aria-hidden /> : <Wallet className="h-4 w-4" aria-hidden />}
          {texts.switchLabel}
          <kbd aria-hidden className="font-sans text-[0.7rem] opacity-70">
            {PAY_NOW_KEY}
          </kbd>
        </Button>
        {!on && !paidBefore && <span className="text-muted-foreground">{texts.onCredit}</span>}
        {!on && paidBefore && stillDue <= 0 && <span className="text-success">{texts.settled}</span>}
      </div>
      {notice}
      {on && (
        <div className="flex items-center gap-2">
          <span>{texts.amount}</span>
          <Button variant="outline" size="sm" onClick={amount.onAll}>
            {texts.payAll}
          </Button>
          <div className="w-44">
            <MoneyField
              ariaLabel={texts.amount}
              value={amount.value}
              min={0}
              max={amount.max}
              onChange={amount.onChange}
            />
          </div>
        </div>
      )}
      {account.show && (
        <div>
          <SelectField
            label={`${texts.account}${account.required ? ' *' : ''}`}
            options={account.options}
            value={account.value}
            error={account.error}
            placeholder={texts.chooseAccount}
            onChange={account.onChange}
            onCreate={account.create}
            createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
            {...account.list}
          />
          <p className="mt-1 text-xs text-muted-foreground">{texts.accountHint}</p>
        </div>
      )}
    </>
  )
}
