import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ShoppingBag, Trash2 } from 'lucide-react'
import { api, payload } from '../../api/client'
import { errorText, showApiError, showNotice } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { useCompanySettings, usePermissions } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../components/dialogs'
import { dayEndSeconds, dayStartSeconds, formatDate, formatMoney, formatMoneyOff, formatNumber, formatQuantity, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import { settingOn } from '../../lib/settingFlags'
import type { PageEntry } from '../../layout/pages'
import { useLineCaches } from '../../components/document/caches'
import { LineGrid, type CellContext, type LineColumn } from '../../components/document/LineGrid'
import { amountColumn, moneyColumn, percentColumn, productColumn, quantityColumn, removeColumn, unitColumn, warehouseColumn, withoutTrailingBlank, WIDTH } from '../../components/document/columns'
import { useDocForm } from '../../components/document/useDocForm'
import { DocumentPage } from '../../components/document/DocumentPage'
import { ConsumptionPanel, type ConsumptionRef } from '../../components/document/ConsumptionPanel'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { QuickProductDialog } from '../../components/document/quickDialogs'
import { debtBeforeOrder, useDefaultPayAccount, quickCreate, useDocFrame, type DrawerState } from '../../components/document/frame'
import { breaksWholeUnit, consumedText, discountFromAmount, documentTotals, lineAmounts, priceForUnit, rederivedPurchaseDiscount, unitFactor, type ProductLite } from '../../components/document/lines'
import { DocListActions, DocOutputButtons, exportDocList, OrderFormFooter, PaymentStatusBadge, savedDocumentOutputs } from '../../components/document/pageParts'
import type { PurchaseOrderPrint } from '../../lib/print/layouts'
import { addFeeRow, feeFields, feeRowsFromStored, generatedLot, projectedDebt, relabel, slotLabels, type FeeSlotRow } from './purchaseMath'

interface StoredItem {
  id?: string
  product_id: string
  product_code?: string | null
  product_name?: string | null
  unit?: string | null
  quantity: number
  unit_price: number
  vat_pct?: number | null
  vat_amount?: number | null
  line_total?: number | null
  lot_serial?: string | null
  expires_at?: number | null
  note?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
}

export interface PurchaseRow {
  id: string
  order_no: string
  order_date: number
  supplier_id?: string
  supplier_name?: string | null
  supplier_code?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
  multi_warehouse?: boolean
  supplier_invoice_no?: string | null
  supplier_invoice_date?: number | null
  subtotal?: number
  vat_total?: number
  total: number
  paid: number
  remaining: number
  note?: string | null
  status: string
  updated_at?: number | null
  cost_includes_vat?: boolean
  extra_fee_1?: number | null
  extra_fee_2?: number | null
  extra_fee_3?: number | null
  fee_labels?: string[] | null
  items?: StoredItem[] | null
  [k: string]: unknown
}

export interface PurchaseLine {
  key: number
  id?: string
  product_id: string
  product_code: string
  product_name: string
  unit: string
  quantity: number
  unit_price: number
  discount_pct: number
  vat_pct: number
  lot_serial: string
  expires_at: string
  note: string
  warehouse_id: string
  priceTyped: boolean
  hint?: PriceHint | null
}

interface PriceHint {
  price?: number
  source_price?: number
  source_unit?: string
  source_supplier?: string
  date?: number
  order_no?: string
}

interface Supplier {
  id: string
  code?: string | null
  name: string
  credit_limit?: number | null
  current_debt?: number | null
}
interface Warehouse {
  id: string
  name: string
}
interface Account {
  id: string
  code?: string | null
  name: string
  type?: string
  is_active?: boolean
}
interface ConsumptionLine {
  item_id?: string
  product_id?: string
  warehouse_id?: string
  lot_serial?: string | null
  consumed: number
}

export interface PurchaseForm {
  order_date: string
  supplier_id: string
  supplier_invoice_no: string
  supplier_invoice_date: string
  note: string
  items: PurchaseLine[]
  fees: FeeSlotRow[]
  paid: number
  payNow: boolean
  account_id: string
}

let seq = 0
const nextKey = () => ++seq

export function emptyPurchaseLine(warehouseId = ''): PurchaseLine {
  return { key: nextKey(), product_id: '', product_code: '', product_name: '', unit: '', quantity: 1, unit_price: 0, discount_pct: 0, vat_pct: 0, lot_serial: '', expires_at: '', note: '', warehouse_id: warehouseId, priceTyped: false }
}

/** A stored order as a form: stored lines carry no discount, it is derived back from their totals. */
export function formFromPurchase(d: PurchaseRow, duplicate: boolean, labels: string[]): PurchaseForm {
  const items = (d.items ?? []).map<PurchaseLine>((it) => {
    const q = Number(it.quantity) || 0
    const price = Number(it.unit_price) || 0
    const disc = rederivedPurchaseDiscount(q, price, Number(it.line_total) || 0, Number(it.vat_amount) || 0)
    return {
      key: nextKey(),
      id: duplicate ? undefined : it.id,
      product_id: it.product_id,
      product_code: it.product_code ?? '',
      product_name: it.product_name ?? '',
      unit: it.unit ?? '',
      quantity: q,
      unit_price: price,
      discount_pct: disc.discount_pct,
      vat_pct: Number(it.vat_pct) || 0,
      lot_serial: duplicate ? '' : (it.lot_serial ?? ''),
      expires_at: duplicate ? '' : isoDateOf(it.expires_at),
      note: it.note ?? '',
      warehouse_id: it.warehouse_id || d.warehouse_id || '',
      priceTyped: true,
    }
  })
  return {
    order_date: duplicate ? todayIso() : isoDateOf(d.order_date) || todayIso(),
    supplier_id: d.supplier_id ?? '',
    supplier_invoice_no: duplicate ? '' : (d.supplier_invoice_no ?? ''),
    supplier_invoice_date: duplicate ? '' : isoDateOf(d.supplier_invoice_date),
    note: d.note ?? '',
    items: items.length ? items : [emptyPurchaseLine()],
    fees: feeRowsFromStored([Number(d.extra_fee_1) || 0, Number(d.extra_fee_2) || 0, Number(d.extra_fee_3) || 0], d.fee_labels, labels),
    paid: duplicate ? 0 : Number(d.paid) || 0,
    payNow: false,
    account_id: '',
  }
}

export interface PurchaseErrors {
  supplier?: string
  lines?: string
  account?: string
  /** A refusal of the server, shown under the lines. */
  form?: string
}

export function validatePurchase(f: PurchaseForm, products: { get: (id: string) => ProductLite | undefined }, mustRound: Set<string>, requireAccount: boolean, paidNow: number, t: (k: string, v?: Record<string, unknown>) => string): PurchaseErrors & { fault?: { key: number; col: string } } {
  const e: PurchaseErrors & { fault?: { key: number; col: string } } = {}
  const fault = (msg: string, key: number, col: string) => {
    e.lines = msg
    e.fault = { key, col }
  }
  if (!f.supplier_id) e.supplier = t('purchases.errSupplier')
  const noProduct = f.items.find((l) => !l.product_id)
  if (noProduct) fault(t('purchases.errProducts'), noProduct.key, 'product')
  const noWarehouse = f.items.find((l) => l.product_id && !l.warehouse_id)
  if (noWarehouse) fault(t('purchases.errWarehouse'), noWarehouse.key, 'warehouse')
  const noLot = f.items.find((l) => l.product_id && products.get(l.product_id)?.track_lot_serial && !l.lot_serial.trim())
  if (noLot) fault(t('docs.lines.lotRequired', { code: products.get(noLot.product_id)?.name ?? noLot.product_name }), noLot.key, 'lot')
  const broken = f.items.find((l) => {
    const p = products.get(l.product_id)
    return l.product_id && breaksWholeUnit(p?.unit, l.quantity, unitFactor(p, l.unit), mustRound)
  })
  if (broken) fault(t('docs.lines.mustWhole'), broken.key, 'quantity')
  if (requireAccount && paidNow > 0 && !f.account_id) e.account = t('docs.frame.payAccountRequired')
  return e
}

export function purchaseBody(f: PurchaseForm, paidNow: number, headerWarehouse: string | undefined): Record<string, unknown> {
  const body: Record<string, unknown> = {
    order_date: toSeconds(f.order_date),
    supplier_id: f.supplier_id,
    note: f.note,
    paid: f.paid,
    ...feeFields(f.fees),
    items: f.items.map((l, i) => {
      const a = lineAmounts(l)
      return {
        product_id: l.product_id,
        unit: l.unit,
        quantity: l.quantity,
        unit_price: l.unit_price,
        discount_pct: l.discount_pct,
        discount_amount: a.discount_amount,
        vat_pct: l.vat_pct,
        lot_serial: l.lot_serial.trim(),
        expires_at: l.expires_at ? toSeconds(l.expires_at) : null,
        note: l.note,
        sort_order: i,
        warehouse_id: l.warehouse_id || headerWarehouse || '',
      }
    }),
  }
  if (headerWarehouse) body.warehouse_id = headerWarehouse
  if (f.supplier_invoice_no.trim()) body.supplier_invoice_no = f.supplier_invoice_no.trim()
  if (f.supplier_invoice_date) body.supplier_invoice_date = toSeconds(f.supplier_invoice_date)
  if (paidNow > 0 && f.account_id) body.payment_account_id = f.account_id
  return body
}

/** The view's fees: the stored slots when each positive one is labelled, else one "Phí khác" row for what the totals leave. */
export function viewFees(d: PurchaseRow, t: (k: string) => string): { label: string; amount: number }[] {
  const amounts = [d.extra_fee_1, d.extra_fee_2, d.extra_fee_3].map((v) => Number(v) || 0)
  const labels = d.fee_labels ?? []
  const positive = amounts.map((a, i) => ({ a, i })).filter((x) => x.a > 0)
  if (positive.length > 0 && positive.every((x) => (labels[x.i] ?? '').trim())) return positive.map((x) => ({ label: labels[x.i].trim(), amount: x.a }))
  const items = d.items ?? []
  const gross = items.reduce((s, it) => s + it.quantity * it.unit_price, 0)
  const disc = items.reduce((s, it) => s + rederivedPurchaseDiscount(it.quantity, it.unit_price, Number(it.line_total) || 0, Number(it.vat_amount) || 0, true).discount_amount, 0)
  const rest = Math.max(0, (Number(d.total) || 0) - (gross - disc) - (Number(d.vat_total) || 0))
  return rest > 0 ? [{ label: t('purchases.otherFee'), amount: rest }] : []
}

export async function purchasePrintRecord(d: PurchaseRow, t: (k: string) => string): Promise<PurchaseOrderPrint> {
  const debt = d.supplier_id ? await debtBeforeOrder('supplier', d.supplier_id, d.order_date) : undefined
  const items = d.items ?? []
  const discounts = items.map((it) => rederivedPurchaseDiscount(it.quantity, it.unit_price, Number(it.line_total) || 0, Number(it.vat_amount) || 0, true))
  const fees = [d.extra_fee_1, d.extra_fee_2, d.extra_fee_3].map((v, i) => ({ label: (d.fee_labels ?? [])[i] ?? '', amount: Number(v) || 0 }))
  return {
    order_no: d.order_no,
    order_date: d.order_date,
    supplier_name: d.supplier_name,
    supplier_code: d.supplier_code,
    supplier_invoice_no: d.supplier_invoice_no,
    supplier_invoice_date: d.supplier_invoice_date,
    warehouse_name: d.multi_warehouse ? t('purchases.multiWarehouse') : d.warehouse_name,
    note: d.note,
    subtotal: items.reduce((s, it) => s + it.quantity * it.unit_price, 0),
    discount_total: discounts.reduce((s, x) => s + x.discount_amount, 0),
    vat_total: d.vat_total,
    fees,
    total: d.total,
    paid: d.paid,
    remaining: d.remaining,
    debt_before: debt,
    items: items.map((it, i) => ({
      product_code: it.product_code,
      product_name: it.product_name,
      unit: it.unit,
      quantity: it.quantity,
      unit_price: it.unit_price,
      discount_pct: discounts[i].discount_pct,
      vat_pct: it.vat_pct,
      line_total: it.line_total,
    })),
  }
}

type Frame = ReturnType<typeof useDocFrame<PurchaseRow>>

function usePurchaseOutputs(frame: Frame, id: string | undefined) {
  const { t } = useTranslation()
  return useMemo(() => {
    const build = async () => {
      const d = id ? await frame.load<PurchaseRow>(id) : null
      if (!d) throw new Error(t('docs.frame.errLoad'))
      return { kind: 'purchase' as const, record: await purchasePrintRecord(d, t), title: d.order_no, fileStem: `DonMua_${d.order_no}` }
    }
    return savedDocumentOutputs(build)
  }, [frame, id, t])
}

async function fetchPriceHint(productId: string, unit: string, supplierId: string, excludeId?: string): Promise<PriceHint | null | undefined> {
  try {
    const params: Record<string, string> = { product_id: productId }
    if (unit) params.unit = unit
    if (supplierId) params.supplier_id = supplierId
    if (excludeId) params.exclude_order_id = excludeId
    const res = await api.get('/purchases/suggest-price', { params })
    const d = payload<PriceHint | null>(res.data)
    return d && typeof d === 'object' ? d : null
  } catch {
    return undefined // a failed request changes nothing
  }
}

function PurchaseFormDrawer({ state, frame }: { state: DrawerState; frame: Frame }) {
  const { t } = useTranslation()
  const stored = state.mode === 'edit'
  const duplicate = state.mode === 'duplicate'
  const perms = usePermissions()
  const products = usePickerList<ProductLite>('/products', {}, 5000)
  const suppliers = usePickerList<Supplier>('/suppliers', {}, 5000)
  const warehouses = usePickerList<Warehouse>('/warehouses', {}, 5000)
  const accounts = usePickerList<Account>('/accounts', {}, 5000)
  const settings = useCompanySettings()
  const caches = useLineCaches()
  const [created, setCreated] = useState<ProductLite[]>([])
  const listed = useMemo(() => {
    const m = new Map<string, ProductLite>()
    for (const p of [...products.rows, ...created]) m.set(p.id, p)
    return m
  }, [products.rows, created])
  // Units come with a product's own record and are read at call time, so
  // units fetched after the product was chosen show up.
  const productMap = {
    get: (id: string): ProductLite | undefined => {
      const p = listed.get(id)
      if (!p || p.units) return p
      const units = caches.unitsOf(p.id)
      return units ? { ...p, units } : p
    },
    values: () => listed.values(),
  }
  const labels = slotLabels(settings.config.mh_extra_fee_labels)
  const [consumption, setConsumption] = useState<{ refs: ConsumptionRef[]; lines: ConsumptionLine[] }>({ refs: [], lines: [] })
  const [lockedLots, setLockedLots] = useState<Set<string>>(new Set())
  const [vat, setVat] = useState<boolean | null>(null)
  const [quickProduct, setQuickProduct] = useState<{ name: string; key: number } | null>(null)
  const [fault, setFault] = useState<{ key: number; col: string } | null>(null)
  const outputs = usePurchaseOutputs(frame, state.id)
  const live = useRef(true)
  const dform = useDocForm<PurchaseForm, PurchaseRow>({
    mode: state.mode,
    id: state.id,
    blank: () => ({ order_date: todayIso(), supplier_id: '', supplier_invoice_no: '', supplier_invoice_date: '', note: '', items: [emptyPurchaseLine()], fees: [], paid: 0, payNow: false, account_id: '' }),
    load: (id) => frame.load<PurchaseRow>(id),
    toForm: (d, dup) => formFromPurchase(d, dup, slotLabels(settings.config.mh_extra_fee_labels)),
    onLoaded: (d, dup) => {
      setVat(d.cost_includes_vat ?? false)
      if (dup) return
      for (const it of d.items ?? []) {
        if (!it.id || !(it.lot_serial ?? '').trim()) continue
        api.get('/lots/status', { params: { product_id: it.product_id, lot_serial: it.lot_serial } }).then(
          (res) => {
            const st = payload<{ consumed?: boolean }>(res.data)
            if (live.current && st?.consumed) setLockedLots((prev) => new Set(prev).add(it.id as string))
          },
          () => undefined, // an unknown status leaves the lot editable
        )
      }
    },
  })
  const { form, setForm, formRef, errors, loaded } = dform
  const doc = dform.doc
  const updatedAt = dform.stamp
  useEffect(() => {
    live.current = true
    void settings.ensureLoaded()
    if (state.mode === 'new' || !state.id || duplicate) return
    api.get(`/purchases/${encodeURIComponent(state.id)}/consumption`).then(
      (res) => {
        const c = payload<{ refs?: ConsumptionRef[]; lines?: ConsumptionLine[] }>(res.data)
        if (live.current) setConsumption({ refs: Array.isArray(c?.refs) ? c.refs : [], lines: Array.isArray(c?.lines) ? c.lines : [] })
      },
      () => undefined,
    )
    return () => {
      live.current = false
    }
    // One load per opening: the drawer is made afresh for each document.
  }, [])
  // Automatic fee labels follow the settings.
  const labelKey = labels.join('|')
  useEffect(() => {
    setForm((f) => ({ ...f, fees: relabel(f.fees, labels) }))
  }, [labelKey])

  useEffect(() => {
    for (const l of form.items) if (l.product_id) caches.ensureUnits(l.product_id)
  }, [form.items, caches.ensureUnits])

  const consumedOf = (l: PurchaseLine) =>
    duplicate || !l.id ? 0 : consumption.lines.filter((c) => c.item_id === l.id).reduce((s, c) => s + (Number(c.consumed) || 0), 0)

  const requireAccount = settingOn(settings.config.require_payment_account, true)
  const totals = documentTotals(form.items, form.fees.map((f) => f.amount))
  const alreadyPaid = stored ? Number(doc?.paid) || 0 : 0
  const hasPayments = stored && alreadyPaid > 0
  const stillDue = Math.max(0, totals.total - alreadyPaid)
  const paidNow = stored ? Math.max(0, form.paid - alreadyPaid) : form.paid
  const remaining = totals.total - form.paid
  const showAccount = paidNow > 0

  useDefaultPayAccount(showAccount, form.account_id, accounts, requireAccount, (id) => setForm((f) => ({ ...f, account_id: id })))

  // A change of a line takes away the lines message and the server's refusal: they spoke of what was there before.
  const setLine = (key: number, patch: Partial<PurchaseLine>) => {
    setForm((f) => ({ ...f, items: f.items.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['lines', 'form'])
    setFault(null)
  }
  const addLine = () => setForm((f) => ({ ...f, items: [...f.items, emptyPurchaseLine(f.items[f.items.length - 1]?.warehouse_id ?? '')] }))
  const current = (key: number) => formRef.current.items.find((l) => l.key === key)

  const askHint = (key: number, productId: string, unit: string, supplierId: string) => {
    void fetchPriceHint(productId, unit, supplierId, stored ? state.id : undefined).then((hint) => {
      const now = current(key)
      if (hint === undefined || !now || now.product_id !== productId || now.unit !== unit) return
      const patch: Partial<PurchaseLine> = { hint }
      if (!now.id && !now.priceTyped) patch.unit_price = hint?.price ?? 0
      setLine(key, patch)
    })
  }
  const chooseProduct = (key: number, id: string, fromList?: ProductLite) => {
    const p = fromList ?? productMap.get(id)
    if (!p) return
    setLine(key, { product_id: id, product_code: p.code ?? '', product_name: p.name, unit: p.unit ?? '', unit_price: 0, priceTyped: false, hint: undefined })
    askHint(key, id, p.unit ?? '', formRef.current.supplier_id)
  }
  const changeUnit = (key: number, unit: string) => {
    const l = current(key)
    if (!l) return
    const p = productMap.get(l.product_id)
    setLine(key, { unit, unit_price: priceForUnit('purchase', l.unit_price, unitFactor(p, l.unit), unitFactor(p, unit)) })
    askHint(key, l.product_id, unit, formRef.current.supplier_id)
  }
  const chooseSupplier = (id: string) => {
    setForm((f) => ({ ...f, supplier_id: id }), ['supplier', 'form'])
    for (const l of formRef.current.items) if (!l.id && l.product_id && !l.priceTyped) askHint(l.key, l.product_id, l.unit, id)
  }

  const togglePay = () => {
    setForm((f) => {
      if (hasPayments) return f.payNow ? { ...f, payNow: false, paid: alreadyPaid } : { ...f, payNow: true, paid: alreadyPaid + stillDue }
      return f.payNow ? { ...f, payNow: false, paid: 0 } : { ...f, payNow: true, paid: totals.total }
    })
  }

  const save = async () => {
    if (dform.saving) return
    // An untouched empty line left at the end is not part of the order.
    const f = { ...form, items: withoutTrailingBlank(form.items) }
    const { fault: at, ...errs } = validatePurchase(f, productMap, caches.mustRound, requireAccount, paidNow, t)
    setFault(at ?? null)
    if (dform.refuse(errs, ['supplier', 'lines', 'account'])) return
    if (f.items.length !== form.items.length) setForm(f)
    const id = stored ? state.id : undefined
    const done = await dform.save(
      () => frame.save(purchaseBody(f, paidNow, stored ? (doc?.warehouse_id ?? undefined) : undefined), { id, expectedUpdatedAt: id ? updatedAt.current : undefined, confirm: true }),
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
      frame.close()
      frame.list.refetch()
    }
  }
  const changeVat = async () => {
    if (!state.id || vat === null) return
    const method = !vat ? t('purchases.vatDirect') : t('purchases.vatDeduct')
    if (!(await confirmAsk(t('purchases.vatAsk', { no: doc?.order_no ?? '', method }), { title: t('purchases.vatMethod'), variant: 'default' }))) return
    try {
      const res = await api.put(`/purchases/${encodeURIComponent(state.id)}/vat-method`, { cost_includes_vat: !vat, expected_updated_at: updatedAt.current })
      const d = payload<{ cost_includes_vat?: boolean; updated_at?: number }>(res.data)
      setVat(d?.cost_includes_vat ?? !vat)
      if (typeof d?.updated_at === 'number') updatedAt.current = d.updated_at
      showNotice(t('purchases.vatDone', { method }), 'info')
    } catch (e) {
      showApiError(e, t('purchases.errVat'))
    }
  }

  const supplier = suppliers.rows.find((s) => s.id === form.supplier_id)
  const limit = Number(supplier?.credit_limit) || 0
  const projected = supplier ? projectedDebt(Number(supplier.current_debt) || 0, totals.total, form.paid, stored ? Number(doc?.total) || 0 : null) : 0
  const overLimit = limit > 0 && projected - limit > 0.01

  const productOptions = useMemo(() => [...listed.values()].map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name })), [listed])
  const warehouseOptions = useMemo(() => warehouses.rows.map((w) => ({ value: w.id, label: w.name })), [warehouses.rows])
  const supplierOptions = useMemo(() => suppliers.rows.map((s) => ({ value: s.id, label: s.code ? `${s.code} - ${s.name}` : s.name })), [suppliers.rows])
  const accountOptions = useMemo(() => accounts.rows.map((a) => ({ value: a.id, label: a.code ? `${a.code} ${a.name}` : a.name })), [accounts.rows])
  const showLot = form.items.some((l) => listed.get(l.product_id)?.track_lot_serial)
  const showExpiry = form.items.some((l) => productMap.get(l.product_id)?.has_expiry)
  const no = doc?.order_no ?? (state.row?.order_no as string | undefined) ?? ''
  const payLabel = hasPayments ? (form.payNow ? t('purchases.payMoreOn') : t('purchases.payMoreOff')) : form.payNow ? t('purchases.payNowOn') : t('purchases.payNowOff')

  const footer = <OrderFormFooter ns="purchases" no={no} showStored={stored} outputs={outputs} state={state} frame={frame} saving={dform.saving} loaded={loaded} onSave={() => void save()} />
  const columns: LineColumn<PurchaseLine>[] = [
    productColumn<PurchaseLine>({
      label: t('purchases.colProduct'), options: productOptions, products: productMap, placeholder: t('purchases.chooseProduct'),
      onChoose: (l, id) => chooseProduct(l.key, id), onQuick: (l, name) => setQuickProduct({ name, key: l.key }), onSearch: products.search, disabled: (l) => consumedOf(l) > 1e-9,
    }),
    warehouseColumn<PurchaseLine>({ label: t('purchases.colWarehouse'), options: warehouseOptions, placeholder: t('purchases.warehousePlaceholder'), onChange: (l, v) => setLine(l.key, { warehouse_id: v }), onCreate: (name) => quickCreate('/warehouses', name, warehouses.reload), disabled: (l) => consumedOf(l) > 1e-9 }),
    unitColumn<PurchaseLine>({ label: t('purchases.colUnit'), products: productMap, onChange: (l, u) => changeUnit(l.key, u), disabled: (l) => consumedOf(l) > 1e-9 }),
    quantityColumn<PurchaseLine>({
      label: t('purchases.colQty'), products: productMap, mustRound: caches.mustRound, onChange: (l, q) => setLine(l.key, { quantity: q }),
      min: (l) => consumedOf(l) > 1e-9 ? consumedOf(l) : 0,
      title: (l) => (consumedOf(l) > 1e-9 ? t('docs.lock.tooltip') : undefined),
      below: (l) => (consumedOf(l) > 1e-9 ? <p className="mt-0.5 text-xs text-warning" title={t('docs.lock.tooltip')}>{consumedText(consumedOf(l))}</p> : null),
    }),
    moneyColumn<PurchaseLine>({
      key: 'price', label: t('purchases.colPrice'), value: (l) => l.unit_price, onChange: (l, v) => setLine(l.key, { unit_price: v, priceTyped: true }), enterAdds: true,
      below: (l) => l.hint ? (
        <p className="mt-0.5 text-xs text-muted-foreground" title={l.hint.order_no}>{t('purchases.lastPrice', { price: formatNumber(l.hint.source_price ?? l.hint.price ?? 0, 0), unit: l.hint.source_unit ?? l.unit, supplier: l.hint.source_supplier ?? '', date: formatDate(l.hint.date) })}</p>
      ) : l.hint === null && !l.id ? (
        <p className="mt-0.5 text-xs text-muted-foreground">{t('purchases.noLastPrice')}</p>
      ) : null,
    }),
    percentColumn<PurchaseLine>({ key: 'discountPct', label: t('purchases.colDiscountPct'), value: (l) => l.discount_pct, onChange: (l, v) => setLine(l.key, { discount_pct: v }), fold: 1 }),
    moneyColumn<PurchaseLine>({ key: 'discountAmount', label: t('purchases.colDiscountAmount'), value: (l) => lineAmounts(l).discount_amount, onChange: (l, v) => setLine(l.key, { discount_pct: discountFromAmount(l, v).discount_pct }), fold: 1 }),
    percentColumn<PurchaseLine>({ key: 'vatPct', label: t('purchases.colVatPct'), value: (l) => l.vat_pct, onChange: (l, v) => setLine(l.key, { vat_pct: v }), fold: 1 }),
    amountColumn<PurchaseLine>({ key: 'amount', label: t('purchases.colTotal'), value: (l) => lineAmounts(l).line_total, strong: true }),
    showLot && {
      key: 'lot', label: t('purchases.colLot'), width: 230,
      render: (l: PurchaseLine, c: CellContext) => {
        const tracked = !!productMap.get(l.product_id)?.track_lot_serial
        const lotLocked = consumedOf(l) > 1e-9 || (!!l.id && lockedLots.has(l.id))
        return (
          <div className="flex items-center gap-1">
            <input
              aria-label={c.name}
              className="h-9 w-full min-w-0 rounded-lg border px-3 disabled:opacity-60"
              value={l.lot_serial}
              disabled={lotLocked}
              title={lotLocked ? t('purchases.lotLocked') : undefined}
              placeholder={tracked ? t('purchases.lotRequired') : t('purchases.lotOptional')}
              onChange={(e) => setLine(l.key, { lot_serial: e.target.value })}
            />
            {tracked && !lotLocked && <Button variant="outline" size="sm" onClick={() => setLine(l.key, { lot_serial: generatedLot(c.n) })}>{t('purchases.autoLot')}</Button>}
          </div>
        )
      },
    },
    showExpiry && {
      key: 'expiry', label: t('purchases.colExpiry'), width: WIDTH.expiry, fold: 2,
      render: (l: PurchaseLine, c: CellContext) => (productMap.get(l.product_id)?.has_expiry ? <DateField ariaLabel={c.name} value={l.expires_at} onChange={(v) => setLine(l.key, { expires_at: v })} /> : <span className="block leading-9">—</span>),
    },
    removeColumn<PurchaseLine>({ label: t('purchases.deleteLine'), hidden: (l) => consumedOf(l) > 1e-9, onRemove: (l) => setForm((f) => ({ ...f, items: f.items.filter((x) => x.key !== l.key) }), ['lines']) }),
  ].filter(Boolean) as LineColumn<PurchaseLine>[]

  return (
    <Modal open drawer size="full" onClose={frame.close} title={stored ? t('purchases.editTitle', { no }) : t('purchases.newTitle')} footer={footer} onSave={loaded ? () => void save() : undefined}>
      <div ref={dform.root}>
      {stored && <ConsumptionPanel kind="purchase" refs={consumption.refs} />}
      <div className="mb-3 grid gap-3 md:grid-cols-4">
        <DateField label={t('purchases.date')} required value={form.order_date} onChange={(v) => setForm((f) => ({ ...f, order_date: v }))} />
        <SelectField
          label={t('purchases.supplier')}
          required
          options={supplierOptions}
          value={form.supplier_id}
          error={errors.supplier}
          placeholder={t('purchases.chooseSupplier')}
          onChange={chooseSupplier}
          onSearchChange={suppliers.search}
          onCreate={async (name) => {
            const id = await quickCreate('/suppliers', name, suppliers.reload)
            if (id) chooseSupplier(id)
            return id
          }}
          createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
        />
        <Input label={t('purchases.invoiceNo')} placeholder={t('purchases.optional')} value={form.supplier_invoice_no} onChange={(e) => setForm((f) => ({ ...f, supplier_invoice_no: e.target.value }))} />
        <DateField label={t('purchases.invoiceDate')} value={form.supplier_invoice_date} onChange={(v) => setForm((f) => ({ ...f, supplier_invoice_date: v }))} />
      </div>
      <div className="mb-3"><Input label={t('purchases.note')} value={form.note} onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))} /></div>
      {stored && vat !== null && (
        <p className="mb-3 flex items-center gap-2 text-sm">
          <span className="text-muted-foreground">{t('purchases.vatMethod')}:</span>
          <span className="font-medium">{vat ? t('purchases.vatDirect') : t('purchases.vatDeduct')}</span>
          {perms.canView('admin.recalc_cost') && <Button variant="outline" size="sm" onClick={() => void changeVat()}>{t('purchases.vatSwitch', { method: vat ? t('purchases.vatDeduct') : t('purchases.vatDirect') })}</Button>}
        </p>
      )}
      <LineGrid lines={form.items} columns={columns} numberLabel={t('purchases.colNo')} onAdd={addLine} addLabel={t('purchases.addLine')} invalidLine={errors.lines ? fault?.key : null} invalidColumn={errors.lines ? fault?.col : null} />
      {(errors.lines || errors.form) && <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">{errors.lines ?? errors.form}</p>}
      <section aria-label={t('purchases.totals')} className="ml-auto mt-4 grid max-w-xl gap-1.5 text-sm">
        <p className="flex justify-between"><span>{t('purchases.subtotal')}</span><span>{formatMoney(totals.subtotal)}</span></p>
        <p className="flex justify-between"><span>{t('purchases.discountTotal')}</span><span>{formatMoneyOff(totals.discountTotal)}</span></p>
        <p className="flex justify-between"><span>{t('purchases.vatTotal')}</span><span>{formatMoney(totals.vatTotal)}</span></p>
        <div>
          <p>{t('purchases.otherFee')}</p>
          {form.fees.map((fee) => (
            <div key={fee.key} className="mt-1 flex items-center gap-2">
              <input aria-label={`${t('purchases.feeName')} ${fee.slot}`} className="h-9 flex-1 rounded-lg border px-3" placeholder={t('purchases.feePlaceholder')} value={fee.label} onChange={(e) => setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === fee.key ? { ...x, label: e.target.value, auto: false } : x)) }))} />
              <div className="w-40"><MoneyField ariaLabel={`${t('purchases.feeAmount')} ${fee.slot}`} value={fee.amount} min={0} onChange={(v) => setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === fee.key ? { ...x, amount: v } : x)) }))} /></div>
              <button type="button" title={t('purchases.removeFee')} aria-label={`${t('purchases.removeFee')} ${fee.slot}`} className="rounded p-1 text-destructive hover:bg-accent" onClick={() => setForm((f) => ({ ...f, fees: f.fees.filter((x) => x.key !== fee.key) }))}><Trash2 className="h-4 w-4" /></button>
            </div>
          ))}
          {form.fees.length < 3 && <Button variant="outline" size="sm" className="mt-1" onClick={() => setForm((f) => ({ ...f, fees: addFeeRow(f.fees, labels) }))}>{t('purchases.addFee')}</Button>}
        </div>
        <p className="flex justify-between font-semibold"><span>{t('purchases.grandTotal')}</span><span aria-label={t('purchases.grandTotal')}>{formatMoney(totals.total)}</span></p>
        {hasPayments && <p className="flex justify-between"><span>{t('purchases.alreadyPaid')}</span><span>{formatMoney(alreadyPaid)}</span></p>}
        <div className="flex flex-wrap items-center gap-2">
          <Button variant={form.payNow ? 'default' : 'outline'} size="sm" aria-pressed={form.payNow} disabled={hasPayments && stillDue <= 0 && !form.payNow} onClick={togglePay}>{payLabel}</Button>
          {!form.payNow && !hasPayments && <span className="text-muted-foreground">{t('purchases.onCredit')}</span>}
          {!form.payNow && hasPayments && stillDue <= 0 && <span className="text-success">{t('purchases.fullyPaid')}</span>}
        </div>
        {form.payNow && (
          <div className="flex items-center gap-2">
            <span>{hasPayments ? t('purchases.extraAmount') : t('purchases.amountPaid')}</span>
            <Button variant="outline" size="sm" onClick={() => setForm((f) => ({ ...f, paid: hasPayments ? alreadyPaid + stillDue : totals.total }))}>{t('purchases.payAll')}</Button>
            <div className="w-44"><MoneyField ariaLabel={hasPayments ? t('purchases.extraAmount') : t('purchases.amountPaid')} value={hasPayments ? paidNow : form.paid} min={0} max={hasPayments ? stillDue : totals.total} onChange={(v) => setForm((f) => ({ ...f, paid: hasPayments ? alreadyPaid + v : v }))} /></div>
          </div>
        )}
        {showAccount && (
          <div>
            <SelectField label={`${t('purchases.account')}${requireAccount ? ' *' : ''}`} options={accountOptions} value={form.account_id} error={errors.account} placeholder={t('purchases.chooseAccount')} onChange={(v) => setForm((f) => ({ ...f, account_id: v }), ['account'])} onCreate={(name) => quickCreate('/accounts', name, accounts.reload)} createLabel={(text) => t('docs.frame.addQuoted', { name: text })} />
            <p className="mt-1 text-xs text-muted-foreground">{stored ? t('purchases.paymentHintMore', { amount: formatMoney(paidNow) }) : t('purchases.paymentHintNew')}</p>
          </div>
        )}
        <p className="flex justify-between font-semibold"><span>{t('purchases.remaining')}</span><span aria-label={t('purchases.remaining')}>{formatMoney(remaining)}</span></p>
        {overLimit && <p role="alert" className="text-warning">{t('purchases.overLimit', { projected: formatNumber(Math.round(projected), 0), limit: formatNumber(Math.round(limit), 0) })}</p>}
      </section>
      </div>
      {quickProduct && (
        <QuickProductDialog
          initialName={quickProduct.name}
          onClose={() => setQuickProduct(null)}
          onCreated={(p) => {
            setCreated((c) => [...c, p])
            chooseProduct(quickProduct.key, p.id, p)
            setQuickProduct(null)
            void products.reload()
          }}
        />
      )}
    </Modal>
  )
}

function PurchaseView({ state, frame, lookup }: { state: DrawerState; frame: Frame; lookup: boolean }) {
  const { t } = useTranslation()
  const [doc, setDoc] = useState<PurchaseRow | null>((state.row as PurchaseRow | undefined) ?? null)
  const outputs = usePurchaseOutputs(frame, state.id)
  const warehouses = usePickerList<Warehouse>('/warehouses', {}, 5000)
  useEffect(() => {
    if (!state.id) return
    let live = true
    void frame.load<PurchaseRow>(state.id).then((d) => {
      if (live && d) setDoc(d)
    })
    return () => {
      live = false
    }
  }, [state.id])
  const d = doc
  const items = d?.items ?? []
  const hasLot = items.some((it) => (it.lot_serial ?? '').trim())
  const subtotal = items.reduce((s, it) => s + it.quantity * it.unit_price, 0)
  const discounts = items.map((it) => rederivedPurchaseDiscount(it.quantity, it.unit_price, Number(it.line_total) || 0, Number(it.vat_amount) || 0, true))
  const footer = (
    <>
      <Button variant="outline" onClick={frame.close}>{t('purchases.close')}</Button>
      <DocOutputButtons outputs={outputs} ns="purchases" />
      {!lookup && <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>{t('purchases.duplicate')}</Button>}
      {!lookup && <Button onClick={() => frame.open('edit', state.id, state.row)}>{t('purchases.edit')}</Button>}
    </>
  )
  const kv = (k: string, v: string) => (
    <div><dt className="inline text-muted-foreground">{k}:</dt> <dd className="inline">{v}</dd></div>
  )
  return (
    <Modal open drawer size="full" onClose={frame.close} title={t('purchases.viewTitle', { no: d?.order_no ?? '' })} footer={footer}>
      {d && (
        <>
          <dl className="mb-3 grid gap-x-6 gap-y-1 text-sm sm:grid-cols-2">
            {kv(t('purchases.colOrderNo'), d.order_no)}
            {kv(t('purchases.colDate'), formatDate(d.order_date))}
            {kv(t('purchases.colStatus'), t(`purchases.status_${d.status}`, { defaultValue: d.status }))}
            {kv(t('purchases.supplier'), d.supplier_name ?? '')}
            {kv(t('purchases.colInvoiceNo'), d.supplier_invoice_no || '—')}
            {kv(t('purchases.colInvoiceDate'), d.supplier_invoice_date ? formatDate(d.supplier_invoice_date) : '—')}
            {kv(t('purchases.vatMethod'), d.cost_includes_vat ? t('purchases.vatDirect') : t('purchases.vatDeduct'))}
          </dl>
          {d.note && <p className="mb-3 text-sm">{d.note}</p>}
          <div className="tbl-wrap">
            <table className="tbl">
              <thead>
                <tr>
                  {['colNo', 'colProduct', 'colWarehouse', 'colUnit', 'colQty', 'colPrice', 'colDiscountPct', 'colVatPct', 'colTotal'].map((k) => <th key={k} scope="col">{t(`purchases.${k}`)}</th>)}
                  {hasLot && <th scope="col">{t('purchases.colLot')}</th>}
                </tr>
              </thead>
              <tbody>
                {items.map((it, i) => (
                  <tr key={it.id ?? i}>
                    <td>{i + 1}</td>
                    <td><div className="font-medium">{it.product_name}</div><div className="text-xs text-muted-foreground">{it.product_code}</div></td>
                    <td>{it.warehouse_name || warehouses.rows.find((w) => w.id === it.warehouse_id)?.name || d.warehouse_name || '—'}</td>
                    <td>{it.unit}</td>
                    <td className="text-right">{formatQuantity(it.quantity)}</td>
                    <td className="text-right">{formatNumber(it.unit_price, 0)}</td>
                    <td className="text-right">{formatNumber(discounts[i].discount_pct, 2)}</td>
                    <td className="text-right">{formatNumber(it.vat_pct ?? 0, 2)}</td>
                    <td className="text-right font-medium">{formatNumber(it.line_total ?? 0, 0)}</td>
                    {hasLot && <td>{it.lot_serial || '—'}</td>}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <section className="ml-auto mt-4 grid max-w-md gap-1 text-sm">
            <p className="flex justify-between"><span>{t('purchases.subtotal')}</span><span>{formatMoney(subtotal)}</span></p>
            <p className="flex justify-between"><span>{t('purchases.discountTotal')}</span><span>{formatMoneyOff(discounts.reduce((s, x) => s + x.discount_amount, 0))}</span></p>
            <p className="flex justify-between"><span>{t('purchases.vatTotal')}</span><span>{formatMoney(d.vat_total)}</span></p>
            {viewFees(d, t).map((f, i) => <p key={i} className="flex justify-between"><span>{f.label}</span><span>{formatMoney(f.amount)}</span></p>)}
            <p className="flex justify-between font-semibold"><span>{t('purchases.grandTotal')}</span><span>{formatMoney(d.total)}</span></p>
            <p className="flex justify-between"><span>{t('purchases.paidView')}</span><span>{formatMoney(d.paid)}</span></p>
            <p className="flex justify-between font-semibold"><span>{t('purchases.remaining')}</span><span>{formatMoney(d.remaining)}</span></p>
          </section>
        </>
      )}
    </Modal>
  )
}

export function PurchasesPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const pagePath = entry?.path ?? '/purchases'
  const lookup = pagePath.startsWith('/lookup/')
  const frame = useDocFrame<PurchaseRow>({ path: '/purchases', pagePath })
  const { list, drawer, open, remove } = frame
  const suppliers = usePickerList<Supplier>('/suppliers', {}, 5000)
  const [filter, setFilter] = useState({ from: '', to: '', supplier_id: '', status: '' })
  const applyFilter = (patch: Partial<typeof filter>) => {
    const next = { ...filter, ...patch }
    setFilter(next)
    list.setFilters({
      from_date: next.from ? dayStartSeconds(next.from) : undefined,
      to_date: next.to ? dayEndSeconds(next.to) : undefined,
      supplier_id: next.supplier_id || undefined,
      status: next.status || undefined,
    })
  }
  const money = (v: unknown) => formatMoney(Number(v) || 0)
  const ask = (r: PurchaseRow) => remove(r.id, { title: t('purchases.deleteTitle'), message: t('purchases.deleteConfirm', { no: r.order_no }) })
  const columns: Column<PurchaseRow>[] = [
    { key: 'order_no', title: t('purchases.colOrderNo'), render: (_v, r) => <DocNumberCell docType="purchase" id={r.id} no={r.order_no} onRenamed={list.refetch} /> },
    { key: 'order_date', title: t('purchases.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'supplier_name', title: t('purchases.supplier') },
    { key: 'warehouse_name', title: t('purchases.colWarehouse'), render: (v, r) => (r.multi_warehouse ? t('purchases.multiWarehouse') : v ? String(v) : '—') },
    { key: 'supplier_invoice_no', title: t('purchases.colInvoiceNo'), render: (v) => (v ? String(v) : '—') },
    { key: 'supplier_invoice_date', title: t('purchases.colInvoiceDate'), render: (v) => (v ? formatDate(Number(v)) : '—') },
    { key: 'total', title: t('purchases.colTotalAmount'), align: 'right', render: money },
    { key: 'paid', title: t('purchases.colPaid'), align: 'right', render: money },
    { key: 'remaining', title: t('purchases.colRemaining'), align: 'right', render: (v) => <span className={Number(v) > 0 ? 'text-warning' : ''}>{money(v)}</span> },
    { key: 'subtotal', title: t('purchases.colSubtotal'), align: 'right', defaultHidden: true, render: money },
    { key: 'vat_total', title: t('purchases.colVat'), align: 'right', defaultHidden: true, render: money },
    { key: 'note', title: t('purchases.note'), defaultHidden: true },
    { key: 'status', title: t('purchases.colStatus'), render: (v) => <PaymentStatusBadge ns="purchases" status={String(v)} /> },
    {
      key: 'actions',
      alwaysVisible: true,
      render: (_v, r) => (
        <DocRowActions name={r.order_no} onView={() => open('view', r.id, r)} onEdit={lookup ? undefined : () => open('edit', r.id, r)} onDuplicate={lookup ? undefined : () => open('duplicate', r.id, r)} onDelete={lookup ? undefined : () => void ask(r)} />
      ),
    },
  ]
  const exportRows = () =>
    exportDocList(
      list.data,
      'danh-sach-don-mua',
      ['colOrderNo', 'colDate', 'supplier', 'colWarehouse', 'colInvoiceNo', 'colInvoiceDate', 'colTotalAmount', 'colPaid', 'colRemaining', 'colStatus'].map((k) => t(`purchases.${k}`)),
      (r) => [
        r.order_no, formatDate(r.order_date), r.supplier_name ?? '', r.multi_warehouse ? t('purchases.multiWarehouse') : (r.warehouse_name ?? ''),
        r.supplier_invoice_no ?? '', r.supplier_invoice_date ? formatDate(r.supplier_invoice_date) : '', r.total, r.paid, r.remaining,
        t(`purchases.status_${r.status}`, { defaultValue: r.status }),
      ],
    )
  return (
    <DocumentPage
      icon={ShoppingBag}
      title={lookup ? t('purchases.lookupTitle') : t('purchases.title')}
      subtitle={lookup ? t('purchases.lookupSubtitle') : t('purchases.subtitle')}
      actions={<DocListActions onExport={() => void exportRows()} onAdd={lookup ? undefined : () => open('new')} addLabel={t('purchases.add')} />}
      search={{ placeholder: t('purchases.search'), onChange: list.setSearch }}
      filters={
        <>
          <div className="w-40"><DateField label={t('common.fromDate')} value={filter.from} onChange={(v) => applyFilter({ from: v })} /></div>
          <div className="w-40"><DateField label={t('common.toDate')} value={filter.to} onChange={(v) => applyFilter({ to: v })} /></div>
          <div className="w-48"><SelectField ariaLabel={t('purchases.supplier')} options={[{ value: '', label: t('purchases.allSuppliers') }, ...suppliers.rows.map((s) => ({ value: s.id, label: s.name }))]} value={filter.supplier_id} onChange={(v) => applyFilter({ supplier_id: v })} onSearchChange={suppliers.search} /></div>
          <div className="w-44"><SelectField ariaLabel={t('purchases.colStatus')} searchable={false} options={[{ value: '', label: t('purchases.allStatuses') }, ...['pending', 'partial', 'paid'].map((s) => ({ value: s, label: t(`purchases.status_${s}`) }))]} value={filter.status} onChange={(v) => applyFilter({ status: v })} /></div>
        </>
      }
      tableId="purchases"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && (drawer.mode === 'view' ? <PurchaseView key={drawer.key} state={drawer} frame={frame} lookup={lookup} /> : !lookup && <PurchaseFormDrawer key={drawer.key} state={drawer} frame={frame} />)}
    />
  )
}
