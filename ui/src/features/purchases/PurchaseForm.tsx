import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { errorText, showApiError, showNotice } from '../../api/errors'
import { useProductChoices, useSupplierChoices, useWarehouseChoices, useAccountChoices } from '../../api/pickers'
import { useCompanySettings, usePermissions } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { DocDrawer } from '../../components/document/DocDrawer'
import { SelectField, type SelectOption } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import { useLineCaches } from '../../components/document/caches'
import { withoutTrailingBlank } from '../../components/document/columns'
import { documentTotals, priceForUnit, unitFactor, type ProductLite } from '../../components/document/lines'
import { useDocForm } from '../../components/document/useDocForm'
import { settingOn } from '../../lib/settingFlags'
import { ConsumptionPanel, type ConsumptionRef } from '../../components/document/ConsumptionPanel'
import { useQuickProduct } from '../../components/document/quickDialogs'
import { quickAdd, useDefaultPayAccount, type DrawerState, codedOption } from '../../components/document/frame'
import { OrderFormFooter, OrderLines } from '../../components/document/pageParts'
import { rememberWarehouse, useStartWarehouse } from '../../components/document/startWarehouse'
import { shownUser, useAuthStore } from '../../stores/auth'
import { fetchConsumption, fetchPriceHint, lotConsumed, putVatMethod } from './api'
import { purchaseColumns } from './purchaseColumns'
import { PurchaseTotals } from './PurchaseTotals'
import { usePurchaseOutputs, type PurchaseFrame } from './PurchaseView'
import {
  blankPurchaseForm,
  consumedOf,
  emptyPurchaseLine,
  formFromPurchase,
  hintPatch,
  purchaseBody,
  purchasePayment,
  PURCHASE_FIELDS,
  relabel,
  repricedBySupplier,
  slotLabels,
  supplierLimit,
  validatePurchase,
  type ConsumptionLine,
  type PurchaseForm,
  type PurchaseLine,
  type PurchaseRow,
  type Supplier,
} from './model'
import { phoneKeywords } from '../../lib/phone'

interface Account {
  id: string
  code?: string | null
  name: string
  type?: string
  is_active?: boolean
}

const labelled = (code: string | null | undefined, name: string, sep = ' - ') => (code ? `${code}${sep}${name}` : name)

/**
 * The products the form knows: the listed ones, those made from a line, and
 * for each its units, read at call time so that units fetched after the
 * product was chosen show up.
 */
function useProductMap(
  rows: ProductLite[],
  created: ProductLite[],
  unitsOf: (id: string) => ProductLite['units'] | undefined,
) {
  const listed = useMemo(() => {
    const m = new Map<string, ProductLite>()
    for (const p of [...rows, ...created]) m.set(p.id, p)
    return m
  }, [rows, created])
  return {
    listed,
    get: (id: string): ProductLite | undefined => {
      const p = listed.get(id)
      if (!p || p.units) return p
      const units = unitsOf(p.id)
      return units ? { ...p, units } : p
    },
  }
}

type Settings = ReturnType<typeof useCompanySettings>
type DocForm = ReturnType<typeof useDocForm<PurchaseForm, PurchaseRow>>
type Consumption = { refs: ConsumptionRef[]; lines: ConsumptionLine[] }

/**
 * The order's document form: a stored order is read with its VAT method,
 * and each of its lots is asked whether later movements took from it (such
 * a lot can no longer change). `live` says the drawer is still open; what
 * later documents took of the order is read once it is open.
 */
function usePurchaseDoc(state: DrawerState, frame: PurchaseFrame, settings: Settings) {
  const [consumption, setConsumption] = useState<Consumption>({ refs: [], lines: [] })
  const [lockedLots, setLockedLots] = useState<Set<string>>(new Set())
  const [vat, setVat] = useState<boolean | null>(null)
  const live = useRef(true)
  const dform = useDocForm<PurchaseForm, PurchaseRow>({
    mode: state.mode,
    id: state.id,
    blank: blankPurchaseForm,
    load: (id) => frame.load<PurchaseRow>(id),
    toForm: (d, dup) => formFromPurchase(d, dup, slotLabels(settings.config.mh_extra_fee_labels)),
    onLoaded: (d, dup) => {
      setVat(d.cost_includes_vat ?? false)
      if (dup) return
      for (const it of d.items ?? []) {
        if (!it.id || !(it.lot_serial ?? '').trim()) continue
        void lotConsumed(it.product_id, it.lot_serial as string).then((yes) => {
          if (live.current && yes) setLockedLots((prev) => new Set(prev).add(it.id as string))
        })
      }
    },
  })
  return { dform, live, consumption, setConsumption, lockedLots, vat, setVat }
}

/**
 * What the drawer does once it is open: a new order's start warehouse, the
 * settings read, and for a stored
 * order what later documents took of it; the fee labels that follow the
 * settings; the units of every line's product.
 */
function usePurchaseOpening(
  state: DrawerState,
  settings: Settings,
  dform: DocForm,
  live: { current: boolean },
  setConsumption: (c: Consumption) => void,
  labels: string[],
  ensureUnits: (productId: string) => void,
  start: { userId: string | undefined; warehouses: Parameters<typeof useStartWarehouse>[3] },
) {
  const { setForm, duplicate, form } = dform
  // A new order's first line starts in the warehouse this user took last.
  useStartWarehouse('purchase', state.mode === 'new', start.userId, start.warehouses, form.items[0], (id) =>
    setForm((f) => ({
      ...f,
      items: f.items.map((l, i) => (i === 0 && !l.warehouse_id && !l.product_id ? { ...l, warehouse_id: id } : l)),
    })),
  )
  // One load per opening, as opened: the drawer is made afresh for each document.
  // The drawer's live flag is a ref and the setter the state's own: one each for the drawer's life.
  const opening = useRef({
    ensureSettings: settings.ensureLoaded,
    mode: state.mode,
    id: state.id,
    duplicate,
    live,
    setConsumption,
  })
  useEffect(() => {
    const { ensureSettings, mode, id, duplicate: copy, live, setConsumption } = opening.current
    live.current = true
    void ensureSettings()
    if (mode === 'new' || !id || copy) return
    void fetchConsumption(id).then((c) => {
      if (live.current) setConsumption(c)
    })
    return () => {
      live.current = false
    }
  }, [])
  // Automatic fee labels follow the settings.
  // The labels count by their text (labelKey): a new array of the same labels changes nothing.
  const labelKey = labels.join('|')
  const labelsNow = useRef(labels)
  labelsNow.current = labels
  useEffect(() => {
    setForm((f) => ({ ...f, fees: relabel(f.fees, labelsNow.current) }))
  }, [labelKey, setForm])
  useEffect(() => {
    for (const l of form.items) if (l.product_id) ensureUnits(l.product_id)
  }, [form.items, ensureUnits])
}

/**
 * The order's figures and payment: its totals, what is paid now against
 * what was paid before, the account a payment goes to (the default one put
 * in when the rule asks for one) and the supplier's credit limit.
 */
function usePurchasePay(
  settings: Settings,
  dform: DocForm,
  accounts: ReturnType<typeof useAccountChoices<Account>>,
  supplierRows: Supplier[],
) {
  const { form, setForm, stored, doc } = dform
  const requireAccount = settingOn(settings.config.require_payment_account, true)
  const totals = documentTotals(
    form.items,
    form.fees.map((f) => f.amount),
  )
  const pay = purchasePayment(form.paid, totals.total, stored, Number(doc?.paid) || 0)
  useDefaultPayAccount(pay.paidNow > 0, form.account_id, accounts, requireAccount, (id) =>
    setForm((f) => ({ ...f, account_id: id })),
  )
  const supplier = supplierRows.find((s) => s.id === form.supplier_id)
  const limit = supplierLimit(supplier, totals.total, form.paid, stored ? Number(doc?.total) || 0 : null)
  return { requireAccount, totals, pay, limit }
}

/**
 * The changes of the order's lines: a line's change (which takes the lines
 * message and the server's refusal away), a product or unit chosen (which
 * asks for the last price), a supplier chosen (which asks again for the
 * lines whose price was not typed).
 */
function purchaseLineActions(
  dform: DocForm,
  productMap: ReturnType<typeof useProductMap>,
  editedId: string | undefined,
  setFault: (f: null) => void,
) {
  const { setForm, formRef } = dform
  // A change of a line takes away the lines message and the server's refusal: they spoke of what was there before.
  const setLine = (key: number, patch: Partial<PurchaseLine>) => {
    setForm((f) => ({ ...f, items: f.items.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['lines', 'form'])
    setFault(null)
  }
  const addLine = () =>
    setForm((f) => ({ ...f, items: [...f.items, emptyPurchaseLine(f.items[f.items.length - 1]?.warehouse_id ?? '')] }))
  const current = (key: number) => formRef.current.items.find((l) => l.key === key)
  const askHint = (key: number, productId: string, unit: string, supplierId: string) => {
    void fetchPriceHint(productId, unit, supplierId, editedId).then((hint) => {
      const patch = hint === undefined ? null : hintPatch(current(key), { productId, unit }, hint)
      if (patch) setLine(key, patch)
    })
  }
  const chooseProduct = (key: number, id: string, fromList?: ProductLite) => {
    const p = fromList ?? productMap.get(id)
    if (!p) return
    setLine(key, {
      product_id: id,
      product_code: p.code ?? '',
      product_name: p.name,
      unit: p.unit ?? '',
      unit_price: 0,
      priceTyped: false,
      hint: undefined,
    })
    askHint(key, id, p.unit ?? '', formRef.current.supplier_id)
  }
  const changeUnit = (key: number, unit: string) => {
    const l = current(key)
    if (!l) return
    const p = productMap.get(l.product_id)
    setLine(key, {
      unit,
      unit_price: priceForUnit('purchase', l.unit_price, unitFactor(p, l.unit), unitFactor(p, unit)),
    })
    askHint(key, l.product_id, unit, formRef.current.supplier_id)
  }
  const chooseSupplier = (id: string) => {
    setForm((f) => ({ ...f, supplier_id: id }), ['supplier', 'form'])
    for (const l of repricedBySupplier(formRef.current.items)) askHint(l.key, l.product_id, l.unit, id)
  }
  return { setLine, addLine, chooseProduct, changeUnit, chooseSupplier }
}

/**
 * Checks the order (an untouched empty line at the end is dropped), then
 * sends it. A stored order another user changed meanwhile closes with the
 * server's text and the list is read again.
 */
async function savePurchase({
  dform,
  state,
  frame,
  check,
  paidNow,
  setFault,
  userId,
  t,
}: {
  dform: DocForm
  state: DrawerState
  frame: PurchaseFrame
  check: (f: PurchaseForm) => ReturnType<typeof validatePurchase>
  paidNow: number
  setFault: (f: { key: number; col: string } | null) => void
  userId: string | undefined
  t: TFunction
}) {
  if (dform.saving) return
  const { form, stored, doc } = dform
  // An untouched empty line left at the end is not part of the order.
  const f = { ...form, items: withoutTrailingBlank(form.items) }
  const { fault: at, ...errs } = check(f)
  setFault(at ?? null)
  if (dform.refuse(errs, PURCHASE_FIELDS)) return
  if (f.items.length !== form.items.length) dform.setForm(f)
  const id = stored ? state.id : undefined
  const done = await dform.save(
    () =>
      frame.save(purchaseBody(f, paidNow, stored ? (doc?.warehouse_id ?? undefined) : undefined), {
        id,
        expectedUpdatedAt: id ? dform.stamp.current : undefined,
        confirm: true,
      }),
    {
      fallback: t('purchases.errSave'),
      onFailure: (e) => {
        const text = errorText(e, '')
        if (!(id && text.includes('người khác sửa'))) return false
        showNotice(text || t('purchases.conflict'), 'error')
        frame.close()
        frame.list.refetch()
        return true
      },
    },
  )
  if (done.ok) {
    if (!stored) rememberWarehouse('purchase', userId, f.items[0]?.warehouse_id ?? '')
    frame.close()
    frame.list.refetch()
  }
}

/** Switches a stored order's VAT method once the user agrees; the new edit stamp goes with the next save. */
async function changeVatMethod(
  id: string | undefined,
  vat: boolean | null,
  dform: DocForm,
  setVat: (v: boolean) => void,
  t: TFunction,
) {
  if (!id || vat === null) return
  const method = !vat ? t('purchases.vatDirect') : t('purchases.vatDeduct')
  if (
    !(await confirmAsk(t('purchases.vatAsk', { no: dform.doc?.order_no ?? '', method }), {
      title: t('purchases.vatMethod'),
      variant: 'default',
    }))
  )
    return
  try {
    const d = await putVatMethod(id, !vat, dform.stamp.current)
    setVat(d?.cost_includes_vat ?? !vat)
    if (typeof d?.updated_at === 'number') dform.stamp.current = d.updated_at
    showNotice(t('purchases.vatDone', { method }), 'info')
  } catch (e) {
    showApiError(e, t('purchases.errVat'))
  }
}

/** The options of the order's pickers, made again only when their list changes. */
function usePurchaseOptions(
  listed: Map<string, ProductLite>,
  warehouseRows: { id: string; name: string }[],
  supplierRows: Supplier[],
  accountRows: Account[],
) {
  const productOptions = useMemo(() => [...listed.values()].map(codedOption), [listed])
  const warehouseOptions = useMemo(() => warehouseRows.map((w) => ({ value: w.id, label: w.name })), [warehouseRows])
  const supplierOptions = useMemo(
    () => supplierRows.map((s) => ({ value: s.id, label: labelled(s.code, s.name), keywords: phoneKeywords(s) })),
    [supplierRows],
  )
  const accountOptions = useMemo(
    () => accountRows.map((a) => ({ value: a.id, label: labelled(a.code, a.name, ' ') })),
    [accountRows],
  )
  return { productOptions, warehouseOptions, supplierOptions, accountOptions }
}

/** The line columns of the order, over its pickers' lists and the lines' actions. */
function formColumns(o: {
  productMap: ReturnType<typeof useProductMap>
  products: ReturnType<typeof useProductChoices<ProductLite>>
  options: ReturnType<typeof usePurchaseOptions>
  warehouses: ReturnType<typeof useWarehouseChoices<{ id: string; name: string }>>
  mustRound: Set<string>
  consumed: (l: PurchaseLine) => number
  lockedLots: Set<string>
  dform: DocForm
  lineActions: ReturnType<typeof purchaseLineActions>
  quickProduct: (key: number, name: string) => void
}) {
  const { productMap, products, warehouses, lineActions } = o
  const { form, setForm } = o.dform
  return purchaseColumns({
    products: { get: productMap.get, search: products.search },
    productOptions: o.options.productOptions,
    warehouseOptions: o.options.warehouseOptions,
    productList: products.select,
    warehouseList: warehouses.select,
    createWarehouse: (name) => quickAdd(warehouses, name),
    mustRound: o.mustRound,
    consumed: o.consumed,
    lotLocked: (l) => !!l.id && o.lockedLots.has(l.id),
    showLot: form.items.some((l) => productMap.listed.get(l.product_id)?.track_lot_serial),
    showExpiry: form.items.some((l) => productMap.get(l.product_id)?.has_expiry),
    setLine: lineActions.setLine,
    chooseProduct: (key, id) => lineActions.chooseProduct(key, id),
    changeUnit: lineActions.changeUnit,
    quickProduct: o.quickProduct,
    removeLine: (key) => setForm((f) => ({ ...f, items: f.items.filter((x) => x.key !== key) }), ['lines']),
  })
}

/** The account a payment goes to: shown once money is paid now, required when the shop's rule says so. */
const payAccount = (
  show: boolean,
  required: boolean,
  options: SelectOption[],
  error: string | undefined,
  accounts: ReturnType<typeof useAccountChoices<Account>>,
) => ({
  show,
  required,
  options,
  error,
  create: (name: string) => quickAdd(accounts, name),
  list: accounts.select,
})

/** The order's head: its date, the supplier, the supplier's invoice with its date, and the note. */
function PurchaseHeader({
  dform,
  supplierOptions,
  suppliers,
  chooseSupplier,
}: {
  dform: DocForm
  supplierOptions: SelectOption[]
  suppliers: ReturnType<typeof useSupplierChoices<Supplier>>
  chooseSupplier: (id: string) => void
}) {
  const { t } = useTranslation()
  const { form, setForm, errors } = dform
  return (
    <>
      <div className="mb-3 grid gap-3 md:grid-cols-4">
        <DateField
          label={t('purchases.date')}
          required
          value={form.order_date}
          onChange={(v) => setForm((f) => ({ ...f, order_date: v }))}
        />
        <SelectField
          label={t('purchases.supplier')}
          required
          options={supplierOptions}
          value={form.supplier_id}
          error={errors.supplier}
          placeholder={t('purchases.chooseSupplier')}
          onChange={chooseSupplier}
          {...suppliers.select}
          onSearchChange={suppliers.search}
          onCreate={async (name) => {
            const id = await quickAdd(suppliers, name)
            if (id) chooseSupplier(id)
            return id
          }}
          createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
        />
        {/* The supplier's invoice and the note are mostly left empty: the supplier's pick goes on to line 1. */}
        <Input
          label={t('purchases.invoiceNo')}
          data-passed=""
          placeholder={t('purchases.optional')}
          value={form.supplier_invoice_no}
          onChange={(e) => setForm((f) => ({ ...f, supplier_invoice_no: e.target.value }))}
        />
        <DateField
          label={t('purchases.invoiceDate')}
          passed
          value={form.supplier_invoice_date}
          onChange={(v) => setForm((f) => ({ ...f, supplier_invoice_date: v }))}
        />
      </div>
      <div className="mb-3">
        <Input
          label={t('purchases.note')}
          data-passed=""
          value={form.note}
          onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))}
        />
      </div>
    </>
  )
}

/** A stored order's VAT method, with its switch for those who may recalculate costs. */
function VatMethodRow({ vat, canSwitch, onSwitch }: { vat: boolean; canSwitch: boolean; onSwitch: () => void }) {
  const { t } = useTranslation()
  return (
    <p className="mb-3 flex items-center gap-2 text-sm">
      <span className="text-muted-foreground">{t('purchases.vatMethod')}:</span>
      <span className="font-medium">{vat ? t('purchases.vatDirect') : t('purchases.vatDeduct')}</span>
      {canSwitch && (
        <Button variant="outline" size="sm" onClick={onSwitch}>
          {t('purchases.vatSwitch', { method: vat ? t('purchases.vatDeduct') : t('purchases.vatDirect') })}
        </Button>
      )}
    </p>
  )
}

export function PurchaseFormDrawer({ state, frame }: { state: DrawerState; frame: PurchaseFrame }) {
  const { t } = useTranslation()
  const perms = usePermissions()
  const products = useProductChoices<ProductLite>()
  const suppliers = useSupplierChoices<Supplier>()
  const warehouses = useWarehouseChoices<{ id: string; name: string }>()
  const accounts = useAccountChoices<Account>()
  const settings = useCompanySettings()
  const caches = useLineCaches()
  const [created, setCreated] = useState<ProductLite[]>([])
  const productMap = useProductMap(products.rows, created, caches.unitsOf)
  const labels = slotLabels(settings.config.mh_extra_fee_labels)
  const quickProduct = useQuickProduct(
    (key, p) => {
      setCreated((c) => [...c, p])
      lineActions.chooseProduct(key, p.id, p)
    },
    () => products.reload(),
  )
  const [fault, setFault] = useState<{ key: number; col: string } | null>(null)
  const outputs = usePurchaseOutputs(frame, state.id)
  const { dform, live, consumption, setConsumption, lockedLots, vat, setVat } = usePurchaseDoc(state, frame, settings)
  const { form, setForm, errors, loaded, stored, duplicate, doc } = dform
  const me = useAuthStore((s) => shownUser(s))
  usePurchaseOpening(state, settings, dform, live, setConsumption, labels, caches.ensureUnits, {
    userId: me?.id,
    warehouses,
  })

  const { requireAccount, totals, pay, limit } = usePurchasePay(settings, dform, accounts, suppliers.rows)
  const lineActions = purchaseLineActions(dform, productMap, stored ? state.id : undefined, setFault)

  const save = () =>
    savePurchase({
      dform,
      state,
      frame,
      check: (f) => validatePurchase(f, productMap, caches.mustRound, requireAccount, pay.paidNow, t),
      paidNow: pay.paidNow,
      setFault,
      userId: me?.id,
      t,
    })

  const options = usePurchaseOptions(productMap.listed, warehouses.rows, suppliers.rows, accounts.rows)
  const no = doc?.order_no ?? (state.row?.order_no as string | undefined) ?? ''
  const columns = formColumns({
    productMap,
    products,
    options,
    warehouses,
    mustRound: caches.mustRound,
    consumed: (l) => consumedOf(consumption.lines, l, duplicate),
    lockedLots,
    dform,
    lineActions,
    quickProduct: quickProduct.ask,
  })

  return (
    <DocDrawer
      onClose={frame.close}
      title={stored ? t('purchases.editTitle', { no }) : t('purchases.newTitle')}
      footer={
        <OrderFormFooter
          ns="purchases"
          no={no}
          showStored={stored}
          outputs={outputs}
          state={state}
          frame={frame}
          saving={dform.saving}
          loaded={loaded}
          onSave={() => void save()}
        />
      }
      onSave={loaded ? () => void save() : undefined}
    >
      <div ref={dform.root}>
        {stored && <ConsumptionPanel kind="purchase" refs={consumption.refs} />}
        <PurchaseHeader
          dform={dform}
          supplierOptions={options.supplierOptions}
          suppliers={suppliers}
          chooseSupplier={lineActions.chooseSupplier}
        />
        {stored && vat !== null && (
          <VatMethodRow
            vat={vat}
            canSwitch={perms.canView('admin.recalc_cost')}
            onSwitch={() => void changeVatMethod(state.id, vat, dform, setVat, t)}
          />
        )}
        <OrderLines
          ns="purchases"
          lines={form.items}
          columns={columns}
          onAdd={lineActions.addLine}
          errors={errors}
          fault={fault}
        />
        <PurchaseTotals
          form={form}
          setForm={setForm}
          totals={totals}
          pay={pay}
          labels={labels}
          stored={stored}
          account={payAccount(pay.paidNow > 0, requireAccount, options.accountOptions, errors.account, accounts)}
          overLimit={limit}
        />
      </div>
      {quickProduct.dialog}
    </DocDrawer>
  )
}
