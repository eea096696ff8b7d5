// The steps of the sale drawer (SaleFormDrawer): what it offers in its
// selects, what a change of line or customer does, and its save.
import { useEffect, useMemo, useState } from 'react'
import type { TFunction } from 'i18next'
import { errorText, showApiError } from '../../api/errors'
import type { PickerList, PickerSelectState } from '../../api/pickers'
import type { useCompanySettings, usePermissions } from '../../api/shared-hooks'
import type { UserProfile } from '../../stores/auth'
import { confirmAsk } from '../../stores/dialogs'
import { applySuggestedPrice, repriceForCustomer, type useLineCaches } from '../../components/document/caches'
import { withoutTrailingBlank } from '../../components/document/columns'
import type { ProductLookup } from '../../components/document/columns'
import { quickCreate, useDefaultPayAccount, type DrawerState } from '../../components/document/frame'
import { salePriceForUnit, type ProductLite } from '../../components/document/lines'
import { useQuickCustomer, useQuickEmployee, useQuickProduct } from '../../components/document/quickDialogs'
import { rememberWarehouse, useStartWarehouse } from '../../components/document/startWarehouse'
import type { DocForm } from '../../components/document/useDocForm'
import { settingExactlyTrue, settingOn } from '../../lib/settingFlags'
import { setWarehouseConfirmed } from './api'
import {
  emptySaleLine,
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
import type { SaleFrame } from './useSaleOutputs'
import type { useSaleParty } from './useSaleParty'

type Caches = ReturnType<typeof useLineCaches>
type Party = ReturnType<typeof useSaleParty>
type Doc = DocForm<SaleForm, SaleRow>
type Figures = ReturnType<typeof saleFigures>

const label = (code: string | null | undefined, name: string, sep = ' - ') => (code ? `${code}${sep}${name}` : name)

/** Asks for the on-hand, units and lots of every line's product and warehouse, as the lines change. */
export function useLineLookups(items: SaleLine[], productMap: Map<string, ProductLite>, caches: Caches) {
  const { ensureOnHand, ensureLots, ensureUnits } = caches
  useEffect(() => {
    for (const l of items) {
      if (l.warehouse_id) ensureOnHand(l.warehouse_id)
      if (l.product_id) ensureUnits(l.product_id)
      if (l.product_id && l.warehouse_id && productMap.get(l.product_id)?.track_lot_serial)
        ensureLots(l.product_id, l.warehouse_id)
    }
  }, [items, productMap, ensureOnHand, ensureLots, ensureUnits])
}

interface Lists {
  productMap: Map<string, ProductLite>
  warehouses: PickerList<Warehouse>
  customers: PickerList<Customer>
  employees: PickerList<Employee>
  accounts: PickerList<Account>
}

/** The options of the drawer's selects. */
export function useSaleOptions(
  { productMap, warehouses, customers, employees, accounts }: Lists,
  employeeId: string,
  seller: UserProfile | null,
  t: TFunction,
) {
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
        .filter((e) => e.role === 'sales' || e.id === employeeId)
        .map((e) => ({ value: e.id, label: label(e.code, e.full_name) })),
      // A salesperson who may not read the staff list still sees herself.
      ...(seller && !employees.rows.some((e) => e.id === seller.id)
        ? [{ value: seller.id, label: seller.full_name || seller.username }]
        : []),
    ],
    [employees.rows, employeeId, seller, t],
  )
  const accountOptions = useMemo(
    () => accounts.rows.map((a) => ({ value: a.id, label: label(a.code, a.name, ' ') })),
    [accounts.rows],
  )
  return { productOptions, warehouseOptions, customerOptions, employeeOptions, accountOptions }
}

/**
 * What a change of a line or of the customer does: a product brings its
 * price (the customer's, where one is set), a unit its own price, and a new
 * customer re-prices the lines not typed by hand.
 */
export function useSaleLineActions(
  doc: Doc,
  products: { map: Map<string, ProductLite>; full: ProductLookup },
  customers: PickerList<Customer>,
  party: Party,
  setFault: (f: LineFault | null) => void,
) {
  const { setForm, formRef, stored } = doc
  // The lines the last change of customer re-priced, by number; the answer
  // for a customer no longer chosen says nothing.
  const [repriced, setRepriced] = useState<number[]>([])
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
    const p = fromList ?? products.map.get(id)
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
    const p = products.full.get(l.product_id)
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
  // A new line starts in the warehouse of the line above it.
  const addLine = () =>
    setForm((f) => ({ ...f, items: [...f.items, emptySaleLine(f.items[f.items.length - 1]?.warehouse_id ?? '')] }))
  return { repriced, setLine, chooseProduct, changeUnit, chooseCustomer, addLine }
}

interface SaveContext {
  state: DrawerState
  frame: SaleFrame
  productFull: ProductLookup
  caches: Caches
  party: Party
  fig: Figures
  rules: { allowNegativeStock: boolean; requireAccount: boolean }
  sellerId: string | undefined
  setFault: (f: LineFault | null) => void
  t: TFunction
}

/** The drawer's save (checked here first, then sent) and its warehouse confirmation. */
export function useSaleSave(doc: Doc, c: SaveContext) {
  const { form, setForm, stored } = doc
  const stamped = doc.doc
  const { state, frame, fig, t } = c
  const done = () => {
    frame.close()
    frame.list.refetch()
  }
  const save = async () => {
    if (doc.saving) return
    // An untouched empty line left at the end is not part of the order.
    const f = { ...form, items: withoutTrailingBlank(form.items) }
    const { fault: at, ...errs } = validateSale(f, {
      products: c.productFull,
      mustRound: c.caches.mustRound,
      allowNegativeStock: c.rules.allowNegativeStock,
      onHandOf: c.caches.onHandOf,
      requireAccount: c.rules.requireAccount,
      paidNow: fig.paidNow,
      depositsUnknown: !stored && !!f.customer_id && c.party.depositState !== 'ok',
      t,
    })
    c.setFault(at ?? null)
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
    if (!stored) rememberWarehouse('sale', c.sellerId, f.items[0]?.warehouse_id ?? '')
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
  return { save, confirmWarehouse }
}

/**
 * The shop's rules the drawer follows and the order's figures: a stored
 * order keeps the deposit and payment it was saved with; a new one spends the
 * customer's open deposits by itself. Paying now brings the default account.
 */
export function useSaleFigures(
  doc: Doc,
  party: Party,
  settings: ReturnType<typeof useCompanySettings>,
  accounts: PickerList<Account>,
) {
  const { form, setForm, stored } = doc
  const stamped = doc.doc
  // The settings are asked for once, when the drawer opens: the loader is one function for the cache's life.
  const ensureSettings = settings.ensureLoaded
  useEffect(() => {
    void ensureSettings()
  }, [ensureSettings])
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
  return { config, rules: { requireAccount, allowNegativeStock }, fig }
}

interface ColumnContext {
  doc: Doc
  productMap: Map<string, ProductLite>
  productFull: ProductLookup
  options: ReturnType<typeof useSaleOptions>
  caches: Caches
  products: { search: (text: string) => void; select: PickerSelectState }
  warehouses: PickerList<Warehouse>
  lines: ReturnType<typeof useSaleLineActions>
  askProduct: (key: number, name: string) => void
  perms: ReturnType<typeof usePermissions>
  t: TFunction
}

/** The columns of the order's lines, each change sent to the line actions. */
export function saleLineColumns(c: ColumnContext) {
  const { doc, perms, lines, warehouses, productMap } = c
  return saleColumns({
    t: c.t,
    products: c.productFull,
    productOptions: c.options.productOptions,
    warehouseOptions: c.options.warehouseOptions,
    caches: c.caches,
    showLot: doc.form.items.some((l) => productMap.get(l.product_id)?.track_lot_serial),
    onProduct: (l, id) => lines.chooseProduct(l.key, id),
    // Only what the role may add is offered: a refusal after the offer helps no one.
    onQuickProduct: perms.canAdd('master.products') ? (l, name) => c.askProduct(l.key, name) : undefined,
    onSearchProduct: c.products.search,
    productList: c.products.select,
    warehouseList: warehouses.select,
    onCreateWarehouse: perms.canAdd('master.warehouses')
      ? (name) => quickCreate('/warehouses', name, warehouses.reload)
      : undefined,
    onUnit: (l, u) => lines.changeUnit(l.key, u),
    onLine: (l, patch) => lines.setLine(l.key, patch),
    onRemove: (l) => doc.setForm((f) => ({ ...f, items: f.items.filter((x) => x.key !== l.key) }), ['lines']),
  })
}

interface QuickContext {
  doc: Doc
  addCreated: (p: ProductLite) => void
  reloadProducts: () => unknown
  customers: PickerList<Customer>
  employees: PickerList<Employee>
  lines: ReturnType<typeof useSaleLineActions>
}

/** The quick dialogs that add a product, customer or salesperson from the form, and choose what they made. */
export function useSaleQuickDialogs({ doc, addCreated, reloadProducts, customers, employees, lines }: QuickContext) {
  const product = useQuickProduct((key, p) => {
    addCreated(p)
    lines.chooseProduct(key, p.id, p)
  }, reloadProducts)
  const customer = useQuickCustomer((id) => {
    void Promise.resolve(customers.reload()).then(() => lines.chooseCustomer(id))
  })
  const employee = useQuickEmployee((id) => {
    doc.setForm((f) => ({ ...f, employee_id: id }))
    void employees.reload()
  })
  return { product, customer, employee }
}

/** A new order's first line starts in the user's start warehouse while it is untouched (see useStartWarehouse). */
export function useSaleStartWarehouse(
  doc: Doc,
  isNew: boolean,
  userId: string | undefined,
  warehouses: PickerList<Warehouse>,
) {
  useStartWarehouse('sale', isNew, userId, warehouses, doc.form.items[0], (id) =>
    doc.setForm((f) => ({
      ...f,
      items: f.items.map((l, i) => (i === 0 && !l.warehouse_id && !l.product_id ? { ...l, warehouse_id: id } : l)),
    })),
  )
}
