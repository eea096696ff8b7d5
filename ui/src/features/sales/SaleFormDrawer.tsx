import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { errorText, showApiError } from '../../api/errors'
import { NO_DEBT, useCustomerChoices, useEmployeeChoices, useWarehouseChoices, useAccountChoices } from '../../api/pickers'
import { useCompanySettings, usePermissions } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import {
  applySuggestedPrice,
  repriceForCustomer,
  useFormProducts,
  useLineCaches,
  withFetchedUnits,
} from '../../components/document/caches'
import { withoutTrailingBlank } from '../../components/document/columns'
import {
  findOrCreateCustomer,
  quickCreate,
  useCustomerNameCheck,
  useDefaultPayAccount,
  type DrawerState,
} from '../../components/document/frame'
import { salePriceForUnit, type ProductLite } from '../../components/document/lines'
import { OrderFormFooter, OrderLines } from '../../components/document/pageParts'
import {
  isPhoneOnly,
  useQuickCustomer,
  useQuickEmployee,
  useQuickProduct,
} from '../../components/document/quickDialogs'
import { rememberWarehouse, useStartWarehouse } from '../../components/document/startWarehouse'
import { useDocForm } from '../../components/document/useDocForm'
import { formatNumber } from '../../lib/format'
import { settingExactlyTrue, settingOn } from '../../lib/settingFlags'
import { shownUser, useAuthStore } from '../../stores/auth'
import { setWarehouseConfirmed } from './api'
import {
  blankSale,
  emptySaleLine,
  formFromSale,
  legacyFeesOf,
  SALE_FIELD_ORDER,
  saleBody,
  validateSale,
  type Account,
  type Customer,
  type Employee,
  type LineFault,
  type SaleForm,
  type SaleRow,
  type Warehouse,
} from './model'
import { automaticDeposit, saleFigures, type SaleLine } from './saleMath'
import { saleColumns } from './saleColumns'
import { SaleTotals } from './SaleTotals'
import { useSaleOutputs, type SaleFrame } from './useSaleOutputs'
import { useSaleParty } from './useSaleParty'

const label = (code: string | null | undefined, name: string, sep = ' - ') => (code ? `${code}${sep}${name}` : name)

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
  const quickProduct = useQuickProduct(
    (key, p) => {
      addCreated(p)
      chooseProduct(key, p.id, p)
    },
    () => products.reload(),
  )
  const quickCustomer = useQuickCustomer((id) => {
    void Promise.resolve(customers.reload()).then(() => chooseCustomer(id))
  })
  const quickEmployee = useQuickEmployee((id) => {
    setForm((f) => ({ ...f, employee_id: id }))
    void employees.reload()
  })
  const [fault, setFault] = useState<LineFault | null>(null)
  // The lines the last change of customer re-priced, by number; the answer
  // for a customer no longer chosen says nothing.
  const [repriced, setRepriced] = useState<number[]>([])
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
  useStartWarehouse('sale', state.mode === 'new', me?.id, warehouses, form.items[0], (id) =>
    setForm((f) => ({
      ...f,
      items: f.items.map((l, i) => (i === 0 && !l.warehouse_id && !l.product_id ? { ...l, warehouse_id: id } : l)),
    })),
  )
  const stamped = doc.doc
  const party = useSaleParty(formRef, setForm)

  // The settings are asked for once, when the drawer opens: the loader is one function for the cache's life.
  const ensureSettings = settings.ensureLoaded
  useEffect(() => {
    void ensureSettings()
  }, [ensureSettings])

  const { ensureOnHand, ensureLots, ensureUnits } = caches
  useEffect(() => {
    for (const l of form.items) {
      if (l.warehouse_id) ensureOnHand(l.warehouse_id)
      if (l.product_id) ensureUnits(l.product_id)
      if (l.product_id && l.warehouse_id && productMap.get(l.product_id)?.track_lot_serial)
        ensureLots(l.product_id, l.warehouse_id)
    }
  }, [form.items, productMap, ensureOnHand, ensureLots, ensureUnits])

  const productFull = withFetchedUnits(productMap, caches.unitsOf)

  const config = settings.config
  const requireAccount = settingOn(config.require_payment_account, true)
  const allowNegativeStock = settingExactlyTrue(config.allow_negative_stock)
  const autoDep = stored ? 0 : automaticDeposit(party.deposits, form.items)
  const fig = saleFigures(form.items, form.fees, form.paid, autoDep, {
    stored,
    depositApplied: Number(stamped?.deposit_applied) || 0,
    paid: Number(stamped?.paid) || 0,
    legacyFees: legacyFeesOf(stamped),
  })

  useDefaultPayAccount(fig.paidNow > 0, form.account_id, accounts, requireAccount, (id) =>
    setForm((f) => ({ ...f, account_id: id })),
  )

  // A change of a line takes away the lines message and the server's refusal: they spoke of what was there before.
  const setLine = (key: number, patch: Partial<SaleLine>) => {
    setForm((f) => ({ ...f, items: f.items.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['lines', 'form'])
    setFault(null)
  }
  const current = (key: number) => formRef.current.items.find((l) => l.key === key)
  const suggestPrice = (key: number, productId: string, unit: string, customerId: string | undefined) =>
    void applySuggestedPrice<{ product_id: string; unit: string }>(
      { product_id: productId, unit },
      customerId,
      () => current(key),
      (price) => setLine(key, { unit_price: price }),
    )

  const chooseProduct = (key: number, id: string, fromList?: ProductLite) => {
    const p = fromList ?? productMap.get(id)
    if (!p) return
    const unit = p.unit ?? ''
    setLine(key, {
      product_id: id,
      product_code: p.code ?? '',
      product_name: p.name,
      unit,
      unit_price: Number(p.default_price) || 0,
      priceTyped: false,
    })
    suggestPrice(key, id, unit, formRef.current.customer_id || undefined)
  }
  const changeUnit = (key: number, unit: string) => {
    const l = current(key)
    if (!l) return
    const p = productFull.get(l.product_id)
    setLine(key, { unit, unit_price: salePriceForUnit(p, l.unit_price, l.priceTyped, l.unit, unit) })
    if (!l.priceTyped) suggestPrice(key, l.product_id, unit, formRef.current.customer_id || undefined)
  }
  const chooseCustomer = (id: string) => {
    const c = customers.rows.find((x) => x.id === id)
    setForm(
      (f) => ({ ...f, customer_id: id, employee_id: c?.sales_employee_id || f.employee_id }),
      ['customer', 'form'],
    )
    if (!id) return
    party.loadCustomerInfo(id)
    if (stored) return
    party.loadDeposits(id)
    setRepriced([])
    void repriceForCustomer(
      formRef.current.items,
      id,
      () => formRef.current.items,
      (key, price) => setLine(key, { unit_price: price }),
    ).then((lines) => {
      if (formRef.current.customer_id === id) setRepriced(lines)
    })
  }

  const done = () => {
    frame.close()
    frame.list.refetch()
  }
  const save = async () => {
    if (doc.saving) return
    // An untouched empty line left at the end is not part of the order.
    const f = { ...form, items: withoutTrailingBlank(form.items) }
    const { fault: at, ...errs } = validateSale(f, {
      products: productFull,
      mustRound: caches.mustRound,
      allowNegativeStock,
      onHandOf: caches.onHandOf,
      requireAccount,
      paidNow: fig.paidNow,
      depositsUnknown: !stored && !!f.customer_id && party.depositState !== 'ok',
      t,
    })
    setFault(at ?? null)
    if (doc.refuse(errs, SALE_FIELD_ORDER)) return
    if (f.items.length !== form.items.length) setForm(f)
    const id = stored ? state.id : undefined
    const outcome = await doc.save(
      () =>
        frame.save(saleBody(f, fig.paidNow, stored ? (stamped?.warehouse_id ?? undefined) : undefined), {
          id,
          expectedUpdatedAt: id ? doc.stamp.current : undefined,
          confirm: true,
        }),
      {
        fallback: t('sales.errSave'),
        // Edited elsewhere meanwhile: offer to close and reload instead of overwriting.
        onFailure: async (e) => {
          const status = (e as { response?: { status?: number } })?.response?.status
          if (!(id && status === 409)) return false
          if (
            await confirmAsk(t('docs.confirm.reloadSale', { message: errorText(e, t('sales.errSave')) }), {
              variant: 'default',
              // Enter keeps what was typed: reloading throws it away.
              cancelFirst: true,
            })
          )
            done()
          return true
        },
      },
    )
    if (!outcome.ok) return
    if (!stored) rememberWarehouse('sale', me?.id, f.items[0]?.warehouse_id ?? '')
    done()
  }

  const confirmWarehouse = async () => {
    if (!state.id) return
    try {
      await setWarehouseConfirmed(state.id, true)
      done()
    } catch (e) {
      showApiError(e, t('sales.errConfirm'))
    }
  }

  const productOptions = useMemo(
    () => [...productMap.values()].map((p) => ({ value: p.id, label: label(p.code, p.name) })),
    [productMap],
  )
  const warehouseOptions = useMemo(
    () => warehouses.rows.map((w) => ({ value: w.id, label: w.name })),
    [warehouses.rows],
  )
  const customerOptions = useMemo(
    () => customers.rows.map((c) => ({ value: c.id, label: label(c.code, c.name), keywords: c.phone ?? undefined })),
    [customers.rows],
  )
  const employeeOptions = useMemo(
    () => [
      { value: '', label: t('sales.noEmployee') },
      ...employees.rows
        .filter((e) => e.role === 'sales' || e.id === form.employee_id)
        .map((e) => ({ value: e.id, label: label(e.code, e.full_name) })),
      // A salesperson who may not read the staff list still sees herself.
      ...(seller && !employees.rows.some((e) => e.id === seller.id)
        ? [{ value: seller.id, label: seller.full_name || seller.username }]
        : []),
    ],
    [employees.rows, form.employee_id, seller, t],
  )
  const accountOptions = useMemo(
    () => accounts.rows.map((a) => ({ value: a.id, label: label(a.code, a.name, ' ') })),
    [accounts.rows],
  )

  const columns = saleColumns({
    t,
    products: productFull,
    productOptions,
    warehouseOptions,
    caches,
    showLot: form.items.some((l) => productMap.get(l.product_id)?.track_lot_serial),
    onProduct: (l, id) => chooseProduct(l.key, id),
    // Only what the role may add is offered: a refusal after the offer helps no one.
    onQuickProduct: perms.canAdd('master.products') ? (l, name) => quickProduct.ask(l.key, name) : undefined,
    onSearchProduct: products.search,
    productList: products.select,
    warehouseList: warehouses.select,
    onCreateWarehouse: perms.canAdd('master.warehouses')
      ? (name) => quickCreate('/warehouses', name, warehouses.reload)
      : undefined,
    onUnit: (l, u) => changeUnit(l.key, u),
    onLine: (l, patch) => setLine(l.key, patch),
    onRemove: (l) => setForm((f) => ({ ...f, items: f.items.filter((x) => x.key !== l.key) }), ['lines']),
  })

  const no = stamped?.order_no ?? (state.row?.order_no as string | undefined) ?? ''
  const unconfirmed = stored && !stamped?.warehouse_confirmed_at
  const footer = (
    <OrderFormFooter
      ns="sales"
      no={no}
      showStored={stored && !lookup}
      outputs={outputs}
      state={state}
      frame={frame}
      saving={doc.saving}
      loaded={loaded}
      onSave={() => void save()}
      extra={
        unconfirmed && (
          <Button variant="outline" onClick={() => void confirmWarehouse()}>
            {t('sales.confirmWarehouse')}
          </Button>
        )
      }
    />
  )
  const info = party.info
  const overdue =
    info && Number(info.overdue_amount) > 0
      ? t('sales.overdue', {
          amount: formatNumber(info.overdue_amount, 0),
          orders: info.overdue_orders ?? 0,
          days: info.overdue_days ?? 0,
        })
      : ''

  return (
    <Modal
      open
      drawer
      size="full"
      onClose={frame.close}
      title={stored ? t('sales.editTitle', { no }) : t('sales.newTitle')}
      footer={footer}
      onSave={loaded ? () => void save() : undefined}
    >
      <div ref={doc.root}>
        {/* The header takes one row, so that the lines keep the room of the window. */}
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
            options={customerOptions}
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
                    if (isPhoneOnly(name)) return quickCustomer.ask(name)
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
            options={employeeOptions}
            value={form.employee_id}
            onChange={(v) => setForm((f) => ({ ...f, employee_id: v }))}
            {...employees.select}
            onCreate={perms.canAdd('master.employees') ? quickEmployee.ask : undefined}
            createLabel={(text) => t('docs.frame.addSales', { name: text })}
          />
          <Input
            label={t('sales.note')}
            value={form.note}
            onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))}
          />
        </div>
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
        <OrderLines
          ns="sales"
          lines={form.items}
          columns={columns}
          onAdd={() =>
            setForm((f) => ({
              ...f,
              items: [...f.items, emptySaleLine(f.items[f.items.length - 1]?.warehouse_id ?? '')],
            }))
          }
          errors={errors}
          fault={fault}
        />
        <SaleTotals
          form={form}
          setForm={setForm}
          fig={fig}
          stored={stored}
          legacyFees={legacyFeesOf(stamped)}
          errors={errors}
          deposits={party.deposits}
          depositState={party.depositState}
          onRetryDeposits={() => party.loadDeposits(form.customer_id)}
          feeNames={config.bh_extra_fee_labels}
          accountOptions={accountOptions}
          requireAccount={requireAccount}
          onCreateAccount={
            perms.canAdd('master.accounts') ? (name) => quickCreate('/accounts', name, accounts.reload) : undefined
          }
          accountList={accounts.select}
        />
      </div>
      {quickProduct.dialog}
      {quickEmployee.dialog}
      {quickCustomer.dialog}
    </Modal>
  )
}
