// The pieces of the sale drawer's page (SaleFormDrawer): its header row, the
// notices above the lines, and its footer.
import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { PickerList } from '../../api/pickers'
import { usePermissions } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { SelectField } from '../../components/SelectField'
import {
  findOrCreateCustomer,
  quickCreate,
  type DrawerState,
  type useCustomerNameCheck,
} from '../../components/document/frame'
import { OrderFormFooter } from '../../components/document/pageParts'
import { isPhoneOnly } from '../../components/document/quickDialogs'
import type { DocForm } from '../../components/document/useDocForm'
import { formatNumber } from '../../lib/format'
import {
  legacyFeesOf,
  type Account,
  type Customer,
  type CustomerInfo,
  type Employee,
  type SaleForm,
  type SaleRow,
} from './model'
import type { saleFigures } from './saleMath'
import { SaleTotals } from './SaleTotals'
import type { useSaleParty } from './useSaleParty'
import type { SaleFrame, useSaleOutputs } from './useSaleOutputs'

type Option = { value: string; label: string; keywords?: string }

interface HeaderProps {
  doc: DocForm<SaleForm, SaleRow>
  lists: { customers: PickerList<Customer>; employees: PickerList<Employee> }
  options: { customerOptions: Option[]; employeeOptions: Option[] }
  nameCheck: ReturnType<typeof useCustomerNameCheck>
  lines: { chooseCustomer: (id: string) => void }
  quick: { customer: { ask: (phone: string) => void }; employee: { ask: (name: string) => void } }
}

/** The header takes one row, so that the lines keep the room of the window. */
export function SaleHeader(p: HeaderProps) {
  const { t } = useTranslation()
  const perms = usePermissions()
  const { form, setForm, errors } = p.doc
  const { nameCheck } = p
  const { customers, employees } = p.lists
  const { chooseCustomer } = p.lines
  return (
    <div className="mb-3 grid gap-3 md:grid-cols-4">
      <DateField
        label={t('sales.date')}
        required
        value={form.order_date}
        onChange={(v) => setForm((f) => ({ ...f, order_date: v }))}
      />
      <SelectField
        label={t('sales.customer')}
        required
        options={p.options.customerOptions}
        value={form.customer_id}
        error={errors.customer}
        placeholder={t('sales.chooseCustomer')}
        onChange={chooseCustomer}
        onSearchChange={(text) => {
          customers.search(text)
          nameCheck.check(text)
        }}
        {...customers.select}
        onCreate={
          perms.canAdd('master.customers')
            ? async (name) => {
                // A phone that finds nobody is a new customer's phone, never her name.
                if (isPhoneOnly(name)) return p.quick.customer.ask(name)
                const id = await findOrCreateCustomer(customers.rows, name, customers.reload)
                if (id) chooseCustomer(id)
                return id
              }
            : undefined
        }
        createRefusal={nameCheck.refusal}
        createLabel={(text) =>
          isPhoneOnly(text)
            ? t('docs.frame.addCustomerPhone', { phone: text.trim() })
            : t('docs.frame.addQuoted', { name: text })
        }
      />
      <SelectField
        label={t('sales.employee')}
        options={p.options.employeeOptions}
        value={form.employee_id}
        onChange={(v) => setForm((f) => ({ ...f, employee_id: v }))}
        {...employees.select}
        onCreate={perms.canAdd('master.employees') ? p.quick.employee.ask : undefined}
        createLabel={(text) => t('docs.frame.addSales', { name: text })}
      />
      <Input
        label={t('sales.note')}
        value={form.note}
        onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))}
      />
    </div>
  )
}

/** What the form says above the lines: the lines a new customer re-priced, and her overdue debt. */
export function SaleNotices({ repriced, info }: { repriced: number[]; info: CustomerInfo | null }) {
  const { t } = useTranslation()
  const overdue =
    info && Number(info.overdue_amount) > 0
      ? t('sales.overdue', {
          amount: formatNumber(info.overdue_amount, 0),
          orders: info.overdue_orders ?? 0,
          days: info.overdue_days ?? 0,
        })
      : ''
  return (
    <>
      {repriced.length > 0 && (
        <p role="status" className="mb-3 rounded-lg bg-muted p-2 text-sm">
          {t('sales.repriced', { lines: repriced.join(', ') })}
        </p>
      )}
      {overdue && (
        <p role="alert" className="mb-3 rounded-lg bg-warning/10 p-2 text-sm text-warning">
          {overdue}
        </p>
      )}
    </>
  )
}

interface FooterProps {
  no: string
  showStored: boolean
  outputs: ReturnType<typeof useSaleOutputs>
  state: DrawerState
  frame: SaleFrame
  doc: DocForm<SaleForm, SaleRow>
  onSave: () => void
  /** Set while a stored order's warehouse has not confirmed it. */
  onConfirmWarehouse?: () => void
}

/** The drawer's footer: the stored order's outputs, its save, and the warehouse's confirmation. */
export function SaleFooter({ onConfirmWarehouse, doc, ...p }: FooterProps) {
  const { t } = useTranslation()
  const extra: ReactNode = onConfirmWarehouse && (
    <Button variant="outline" onClick={onConfirmWarehouse}>
      {t('sales.confirmWarehouse')}
    </Button>
  )
  return <OrderFormFooter ns="sales" {...p} saving={doc.saving} loaded={doc.loaded} extra={extra} />
}

interface TotalsProps {
  doc: DocForm<SaleForm, SaleRow>
  party: ReturnType<typeof useSaleParty>
  figures: {
    fig: ReturnType<typeof saleFigures>
    config: { bh_extra_fee_labels?: string }
    rules: { requireAccount: boolean }
  }
  accounts: PickerList<Account>
  options: { accountOptions: Option[] }
}

/** The order's totals, with its deposits and the account it is paid into. */
export function SaleTotalsPanel({ doc, party, figures, accounts, options }: TotalsProps) {
  const perms = usePermissions()
  return (
    <SaleTotals
      fig={figures.fig}
      feeNames={figures.config.bh_extra_fee_labels}
      accountOptions={options.accountOptions}
      requireAccount={figures.rules.requireAccount}
      form={doc.form}
      setForm={doc.setForm}
      stored={doc.stored}
      legacyFees={legacyFeesOf(doc.doc)}
      errors={doc.errors}
      deposits={party.deposits}
      depositState={party.depositState}
      onRetryDeposits={() => party.loadDeposits(doc.form.customer_id)}
      onCreateAccount={
        perms.canAdd('master.accounts') ? (name) => quickCreate('/accounts', name, accounts.reload) : undefined
      }
      accountList={accounts.select}
    />
  )
}
