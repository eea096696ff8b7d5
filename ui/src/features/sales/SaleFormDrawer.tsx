import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import {
  NO_DEBT,
  useAccountChoices,
  useCustomerChoices,
  useEmployeeChoices,
  useWarehouseChoices,
} from '../../api/pickers'
import { useCompanySettings, usePermissions } from '../../api/shared-hooks'
import { DocDrawer } from '../../components/document/DocDrawer'
import { useFormProducts, useLineCaches, withFetchedUnits } from '../../components/document/caches'
import { useCustomerNameCheck, type DrawerState } from '../../components/document/frame'
import { OrderLines } from '../../components/document/pageParts'
import { useDocForm } from '../../components/document/useDocForm'
import { shownUser, useAuthStore } from '../../stores/auth'
import {
  blankSale,
  formFromSale,
  type Account,
  type Customer,
  type Employee,
  type LineFault,
  type SaleForm,
  type SaleRow,
  type Warehouse,
} from './model'
import { SaleFooter, SaleHeader, SaleNotices, SaleTotalsPanel } from './SaleHeader'
import {
  saleLineColumns,
  useLineLookups,
  useSaleFigures,
  useSaleLineActions,
  useSaleOptions,
  useSaleQuickDialogs,
  useSaleSave,
  useSaleStartWarehouse,
} from './useSaleDrawer'
import { useSaleOutputs, type SaleFrame } from './useSaleOutputs'
import { useSaleParty } from './useSaleParty'

/** The drawer of a new, edited or copied sale order. */
export function SaleFormDrawer({ state, frame, lookup }: { state: DrawerState; frame: SaleFrame; lookup: boolean }) {
  const { t } = useTranslation()
  const { products, productMap, addCreated } = useFormProducts()
  const customers = useCustomerChoices<Customer>(NO_DEBT)
  const employees = useEmployeeChoices<Employee>()
  const warehouses = useWarehouseChoices<Warehouse>()
  const accounts = useAccountChoices<Account>()
  const settings = useCompanySettings()
  const perms = usePermissions()
  const nameCheck = useCustomerNameCheck()
  const caches = useLineCaches()
  const [fault, setFault] = useState<LineFault | null>(null)
  const outputs = useSaleOutputs(frame, state.id)
  // A salesperson's own new order is hers: she sells under her own name.
  const me = useAuthStore((s) => shownUser(s))
  const seller = me?.role === 'sales' ? me : null
  const doc = useDocForm<SaleForm, SaleRow>({
    mode: state.mode,
    id: state.id,
    blank: () => ({ ...blankSale(), employee_id: seller?.id ?? '' }),
    load: (id) => frame.load<SaleRow>(id),
    toForm: formFromSale,
    onLoaded: (d, duplicate) => {
      if (d.customer_id) party.loadCustomerInfo(d.customer_id)
      if (duplicate && d.customer_id) party.loadDeposits(d.customer_id)
    },
  })
  const { form, setForm, formRef, stored, errors, loaded } = doc
  useSaleStartWarehouse(doc, state.mode === 'new', me?.id, warehouses)
  const stamped = doc.doc
  const party = useSaleParty(formRef, setForm)

  useLineLookups(form.items, productMap, caches)
  const productFull = withFetchedUnits(productMap, caches.unitsOf)
  const figures = useSaleFigures(doc, party, settings, accounts)
  const { fig, rules } = figures
  const lines = useSaleLineActions(doc, { map: productMap, full: productFull }, customers, party, setFault)
  const { save, confirmWarehouse } = useSaleSave(doc, {
    state,
    frame,
    productFull,
    caches,
    party,
    fig,
    rules,
    sellerId: me?.id,
    setFault,
    t,
  })
  const quick = useSaleQuickDialogs({
    doc,
    addCreated,
    reloadProducts: () => products.reload(),
    customers,
    employees,
    lines,
  })
  const lists = { productMap, warehouses, customers, employees, accounts }
  const options = useSaleOptions(lists, form.employee_id, seller, t)

  const askProduct = quick.product.ask
  const columns = saleLineColumns({
    doc,
    productMap,
    productFull,
    options,
    caches,
    products,
    warehouses,
    lines,
    perms,
    askProduct,
    t,
  })

  const no = stamped?.order_no ?? (state.row?.order_no as string | undefined) ?? ''
  const unconfirmed = stored && !stamped?.warehouse_confirmed_at
  const footer = (
    <SaleFooter
      no={no}
      showStored={stored && !lookup}
      outputs={outputs}
      state={state}
      frame={frame}
      doc={doc}
      onSave={() => void save()}
      onConfirmWarehouse={unconfirmed ? () => void confirmWarehouse() : undefined}
    />
  )

  return (
    <DocDrawer
      onClose={frame.close}
      title={stored ? t('sales.editTitle', { no }) : t('sales.newTitle')}
      footer={footer}
      onSave={loaded ? () => void save() : undefined}
    >
      <div ref={doc.root}>
        <SaleHeader doc={doc} lists={lists} options={options} nameCheck={nameCheck} lines={lines} quick={quick} />
        <SaleNotices repriced={lines.repriced} info={party.info} />
        <OrderLines
          ns="sales"
          lines={form.items}
          columns={columns}
          onAdd={lines.addLine}
          errors={errors}
          fault={fault}
        />
        <SaleTotalsPanel doc={doc} party={party} figures={figures} accounts={accounts} options={options} />
      </div>
      {quick.product.dialog}
      {quick.employee.dialog}
      {quick.customer.dialog}
    </DocDrawer>
  )
}
