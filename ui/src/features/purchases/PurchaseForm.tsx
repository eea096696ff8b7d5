import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { errorText, showApiError, showNotice } from '../../api/errors'
import { useProductChoices, useSupplierChoices, useWarehouseChoices, useAccountChoices } from '../../api/pickers'
import { useCompanySettings, usePermissions } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { DocDrawer } from '../../components/document/DocDrawer'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import { useLineCaches } from '../../components/document/caches'
import { withoutTrailingBlank } from '../../components/document/columns'
import { documentTotals, priceForUnit, unitFactor, type ProductLite } from '../../components/document/lines'
import { useDocForm } from '../../components/document/useDocForm'
import { settingOn } from '../../lib/settingFlags'
import { ConsumptionPanel, type ConsumptionRef } from '../../components/document/ConsumptionPanel'
import { useQuickProduct } from '../../components/document/quickDialogs'
import { quickCreate, useDefaultPayAccount, type DrawerState } from '../../components/document/frame'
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
  const [consumption, setConsumption] = useState<{ refs: ConsumptionRef[]; lines: ConsumptionLine[] }>({
    refs: [],
    lines: [],
  })
  const [lockedLots, setLockedLots] = useState<Set<string>>(new Set())
  const [vat, setVat] = useState<boolean | null>(null)
  const quickProduct = useQuickProduct(
    (key, p) => {
      setCreated((c) => [...c, p])
      chooseProduct(key, p.id, p)
    },
    () => products.reload(),
  )
  const [fault, setFault] = useState<{ key: number; col: string } | null>(null)
  const outputs = usePurchaseOutputs(frame, state.id)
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
  const { form, setForm, formRef, errors, loaded, stored, duplicate, doc } = dform
  const me = useAuthStore((s) => shownUser(s))
  useStartWarehouse('purchase', state.mode === 'new', me?.id, warehouses, form.items[0], (id) =>
    setForm((f) => ({
      ...f,
      items: f.items.map((l, i) => (i === 0 && !l.warehouse_id && !l.product_id ? { ...l, warehouse_id: id } : l)),
    })),
  )
  // One load per opening, as opened: the drawer is made afresh for each document.
  const opening = useRef({ ensureSettings: settings.ensureLoaded, mode: state.mode, id: state.id, duplicate })
  useEffect(() => {
    const { ensureSettings, mode, id, duplicate: copy } = opening.current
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
  const { ensureUnits } = caches
  useEffect(() => {
    for (const l of form.items) if (l.product_id) ensureUnits(l.product_id)
  }, [form.items, ensureUnits])

  const requireAccount = settingOn(settings.config.require_payment_account, true)
  const totals = documentTotals(
    form.items,
    form.fees.map((f) => f.amount),
  )
  const pay = purchasePayment(form.paid, totals.total, stored, Number(doc?.paid) || 0)
  useDefaultPayAccount(pay.paidNow > 0, form.account_id, accounts, requireAccount, (id) =>
    setForm((f) => ({ ...f, account_id: id })),
  )

  // A change of a line takes away the lines message and the server's refusal: they spoke of what was there before.
  const setLine = (key: number, patch: Partial<PurchaseLine>) => {
    setForm((f) => ({ ...f, items: f.items.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['lines', 'form'])
    setFault(null)
  }
  const addLine = () =>
    setForm((f) => ({ ...f, items: [...f.items, emptyPurchaseLine(f.items[f.items.length - 1]?.warehouse_id ?? '')] }))
  const current = (key: number) => formRef.current.items.find((l) => l.key === key)
  const askHint = (key: number, productId: string, unit: string, supplierId: string) => {
    void fetchPriceHint(productId, unit, supplierId, stored ? state.id : undefined).then((hint) => {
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

  const save = async () => {
    if (dform.saving) return
    // An untouched empty line left at the end is not part of the order.
    const f = { ...form, items: withoutTrailingBlank(form.items) }
    const { fault: at, ...errs } = validatePurchase(f, productMap, caches.mustRound, requireAccount, pay.paidNow, t)
    setFault(at ?? null)
    if (dform.refuse(errs, PURCHASE_FIELDS)) return
    if (f.items.length !== form.items.length) setForm(f)
    const id = stored ? state.id : undefined
    const done = await dform.save(
      () =>
        frame.save(purchaseBody(f, pay.paidNow, stored ? (doc?.warehouse_id ?? undefined) : undefined), {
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
      if (!stored) rememberWarehouse('purchase', me?.id, f.items[0]?.warehouse_id ?? '')
      frame.close()
      frame.list.refetch()
    }
  }
  const changeVat = async () => {
    if (!state.id || vat === null) return
    const method = !vat ? t('purchases.vatDirect') : t('purchases.vatDeduct')
    if (
      !(await confirmAsk(t('purchases.vatAsk', { no: doc?.order_no ?? '', method }), {
        title: t('purchases.vatMethod'),
        variant: 'default',
      }))
    )
      return
    try {
      const d = await putVatMethod(state.id, !vat, dform.stamp.current)
      setVat(d?.cost_includes_vat ?? !vat)
      if (typeof d?.updated_at === 'number') dform.stamp.current = d.updated_at
      showNotice(t('purchases.vatDone', { method }), 'info')
    } catch (e) {
      showApiError(e, t('purchases.errVat'))
    }
  }

  const supplier = suppliers.rows.find((s) => s.id === form.supplier_id)
  const limit = supplierLimit(supplier, totals.total, form.paid, stored ? Number(doc?.total) || 0 : null)
  const productOptions = useMemo(
    () => [...productMap.listed.values()].map((p) => ({ value: p.id, label: labelled(p.code, p.name) })),
    [productMap.listed],
  )
  const warehouseOptions = useMemo(
    () => warehouses.rows.map((w) => ({ value: w.id, label: w.name })),
    [warehouses.rows],
  )
  const supplierOptions = useMemo(
    () => suppliers.rows.map((s) => ({ value: s.id, label: labelled(s.code, s.name), keywords: phoneKeywords(s) })),
    [suppliers.rows],
  )
  const accountOptions = useMemo(
    () => accounts.rows.map((a) => ({ value: a.id, label: labelled(a.code, a.name, ' ') })),
    [accounts.rows],
  )
  const no = doc?.order_no ?? (state.row?.order_no as string | undefined) ?? ''
  const consumed = (l: PurchaseLine) => consumedOf(consumption.lines, l, duplicate)
  const columns = purchaseColumns({
    products: { get: productMap.get, search: products.search },
    productOptions,
    warehouseOptions,
    productList: products.select,
    warehouseList: warehouses.select,
    createWarehouse: (name) => quickCreate('/warehouses', name, warehouses.reload),
    mustRound: caches.mustRound,
    consumed,
    lotLocked: (l) => !!l.id && lockedLots.has(l.id),
    showLot: form.items.some((l) => productMap.listed.get(l.product_id)?.track_lot_serial),
    showExpiry: form.items.some((l) => productMap.get(l.product_id)?.has_expiry),
    setLine,
    chooseProduct: (key, id) => chooseProduct(key, id),
    changeUnit,
    quickProduct: quickProduct.ask,
    removeLine: (key) => setForm((f) => ({ ...f, items: f.items.filter((x) => x.key !== key) }), ['lines']),
  })
  const footer = (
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
  )

  return (
    <DocDrawer
      onClose={frame.close}
      title={stored ? t('purchases.editTitle', { no }) : t('purchases.newTitle')}
      footer={footer}
      onSave={loaded ? () => void save() : undefined}
    >
      <div ref={dform.root}>
        {stored && <ConsumptionPanel kind="purchase" refs={consumption.refs} />}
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
              const id = await quickCreate('/suppliers', name, suppliers.reload)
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
        {stored && vat !== null && (
          <p className="mb-3 flex items-center gap-2 text-sm">
            <span className="text-muted-foreground">{t('purchases.vatMethod')}:</span>
            <span className="font-medium">{vat ? t('purchases.vatDirect') : t('purchases.vatDeduct')}</span>
            {perms.canView('admin.recalc_cost') && (
              <Button variant="outline" size="sm" onClick={() => void changeVat()}>
                {t('purchases.vatSwitch', { method: vat ? t('purchases.vatDeduct') : t('purchases.vatDirect') })}
              </Button>
            )}
          </p>
        )}
        <OrderLines ns="purchases" lines={form.items} columns={columns} onAdd={addLine} errors={errors} fault={fault} />
        <PurchaseTotals
          form={form}
          setForm={setForm}
          totals={totals}
          pay={pay}
          labels={labels}
          stored={stored}
          account={{
            show: pay.paidNow > 0,
            required: requireAccount,
            options: accountOptions,
            error: errors.account,
            create: (name) => quickCreate('/accounts', name, accounts.reload),
            list: accounts.select,
          }}
          overLimit={limit}
        />
      </div>
      {quickProduct.dialog}
    </DocDrawer>
  )
}
