import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { RotateCw, ShoppingCart, Trash2 } from 'lucide-react'
import { api, payload } from '../../api/client'
import { errorText, showApiError } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { useCompanySettings, usePermissions } from '../../api/shared-hooks'
import { useAuthStore } from '../../stores/auth'
import { AttachmentsPanel } from '../../components/AttachmentsPanel'
import { Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../components/dialogs'
import { dayEndSeconds, dayStartSeconds, formatDate, formatMoney, formatMoneyOff, formatNumber, formatQuantity, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import { saleOrderFigures } from '../../lib/saleFigures'
import { settingExactlyTrue, settingOn } from '../../lib/settingFlags'
import type { PageEntry } from '../../layout/pages'
import { applySuggestedPrice, useLineCaches } from '../../components/document/caches'
import { LineGrid, type CellContext, type LineColumn } from '../../components/document/LineGrid'
import { amountColumn, moneyColumn, percentColumn, productColumn, quantityColumn, removeColumn, unitColumn, warehouseColumn, withoutTrailingBlank, WIDTH } from '../../components/document/columns'
import { useDocForm } from '../../components/document/useDocForm'
import { DocumentPage } from '../../components/document/DocumentPage'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { QuickEmployeeDialog, QuickProductDialog } from '../../components/document/quickDialogs'
import { debtBeforeOrder, useDefaultPayAccount, findOrCreateCustomer, quickCreate, useDocFrame, type DrawerState } from '../../components/document/frame'
import { breaksWholeUnit, discountFromAmount, lineAmounts, lotExpired, lotLabel, mixedUnits, priceForUnit, unitFactor, type ProductLite } from '../../components/document/lines'
import { DocListActions, DocOutputButtons, exportDocList, OrderFormFooter, PaymentStatusBadge, savedDocumentOutputs } from '../../components/document/pageParts'
import type { SaleOrderPrint } from '../../lib/print/layouts'
import { automaticDeposit, feeNameOptions, saleFigures, type OpenDeposit, type SaleFee, type SaleLine } from './saleMath'

interface StoredItem {
  id?: string
  product_id: string
  product_code?: string | null
  product_name?: string | null
  unit?: string | null
  quantity: number
  unit_price: number
  discount_pct?: number | null
  discount_amount?: number | null
  vat_pct?: number | null
  vat_amount?: number | null
  line_total?: number | null
  cost_price?: number | null
  lot_serial?: string | null
  note?: string | null
  sort_order?: number | null
  warehouse_id?: string | null
  warehouse_name?: string | null
}

export interface SaleRow {
  id: string
  order_no: string
  order_date: number
  customer_id?: string
  customer_name?: string | null
  customer_code?: string | null
  employee_id?: string | null
  employee_name?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
  multi_warehouse?: boolean
  subtotal?: number
  discount_total?: number
  revenue?: number
  vat_total?: number
  deposit_applied?: number
  other_fees?: number
  total: number
  paid: number
  remaining: number
  note?: string | null
  status: string
  warehouse_confirmed_at?: number | null
  warehouse_confirmed_by_name?: string | null
  updated_at?: number | null
  extra_fee_1?: number | null
  extra_fee_2?: number | null
  extra_fee_3?: number | null
  items?: StoredItem[] | null
  fees?: { label: string; amount: number }[] | null
  /** What the order's returns took off (one order read only). */
  returned_total?: number
  returned_revenue?: number
  /** The customer's debt now, for those who may see it (one order read only). */
  current_debt?: number | null
  [k: string]: unknown
}

interface Customer {
  id: string
  code?: string
  name: string
  sales_employee_id?: string | null
}
interface Employee {
  id: string
  code?: string | null
  full_name: string
  role?: string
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
interface CustomerInfo {
  overdue_amount?: number
  overdue_orders?: number
  overdue_days?: number
}
interface ReceiptRow {
  id: string
  sale_order_id?: string | null
  receipt_no?: string
  receipt_date?: number
  account_name?: string | null
  amount?: number
}

export interface SaleForm {
  order_date: string
  customer_id: string
  employee_id: string
  note: string
  items: SaleLine[]
  fees: SaleFee[]
  paid: number
  payNow: boolean
  account_id: string
}

type DepositState = 'none' | 'loading' | 'ok' | 'failed'

let seq = 0
const nextKey = () => ++seq

export function emptySaleLine(warehouseId = ''): SaleLine {
  return { key: nextKey(), product_id: '', product_code: '', product_name: '', unit: '', quantity: 1, unit_price: 0, discount_pct: 0, vat_pct: 0, lot_serial: '', note: '', warehouse_id: warehouseId, priceTyped: false }
}

/** The form of a stored order (edit, view) or of its copy (duplicate: today, no payment, lots emptied, prices kept as typed). */
export function formFromSale(d: SaleRow, duplicate: boolean): SaleForm {
  const items = (d.items ?? [])
    .slice()
    .sort((a, b) => (a.sort_order ?? 0) - (b.sort_order ?? 0))
    .map<SaleLine>((it) => ({
      key: nextKey(),
      id: duplicate ? undefined : it.id,
      product_id: it.product_id,
      product_code: it.product_code ?? '',
      product_name: it.product_name ?? '',
      unit: it.unit ?? '',
      quantity: Number(it.quantity) || 0,
      unit_price: Number(it.unit_price) || 0,
      discount_pct: Number(it.discount_pct) || 0,
      vat_pct: Number(it.vat_pct) || 0,
      cost_price: duplicate ? undefined : it.cost_price,
      lot_serial: duplicate ? '' : (it.lot_serial ?? ''),
      note: it.note ?? '',
      warehouse_id: it.warehouse_id || d.warehouse_id || '',
      priceTyped: true,
    }))
  return {
    order_date: duplicate ? todayIso() : isoDateOf(d.order_date) || todayIso(),
    customer_id: d.customer_id ?? '',
    employee_id: d.employee_id ?? '',
    note: d.note ?? '',
    items: items.length ? items : [emptySaleLine()],
    fees: (d.fees ?? []).map((f) => ({ key: nextKey(), label: f.label ?? '', amount: Number(f.amount) || 0 })),
    paid: duplicate ? 0 : Number(d.paid) || 0,
    payNow: false,
    account_id: '',
  }
}

const legacyFeesOf = (d: SaleRow | null | undefined) => [d?.extra_fee_1, d?.extra_fee_2, d?.extra_fee_3].map((v) => Number(v) || 0)

export interface SaleErrors {
  customer?: string
  lines?: string
  account?: string
  payNow?: string
  /** A refusal of the server, shown under the lines. */
  form?: string
}

/** The line and column of the lines message, for the focus. */
export interface LineFault {
  key: number
  col: string
}

/** Products by id, as the form sees them. */
export interface ProductLookup {
  get: (id: string) => ProductLite | undefined
}

export interface SaleCheckContext {
  products: ProductLookup
  mustRound: Set<string>
  allowNegativeStock: boolean
  onHandOf: (warehouseId: string, productId: string) => number | undefined
  requireAccount: boolean
  paidNow: number
  /** A new order's deposits are not known yet (the preview failed or is still loading). */
  depositsUnknown: boolean
  t: (k: string, v?: Record<string, unknown>) => string
}

/** The checks before saving, in order; a later failing rule replaces the message of an earlier one in the same place. */
export function validateSale(f: SaleForm, c: SaleCheckContext): SaleErrors & { fault?: LineFault } {
  const e: SaleErrors & { fault?: LineFault } = {}
  const { t } = c
  const fault = (msg: string, key: number, col: string) => {
    e.lines = msg
    e.fault = { key, col }
  }
  if (!f.customer_id) e.customer = t('sales.errCustomer')
  if (f.items.length === 0) e.lines = t('sales.errNoLines')
  const noProduct = f.items.find((l) => !l.product_id)
  if (noProduct) fault(t('sales.errProducts'), noProduct.key, 'product')
  const noWarehouse = f.items.find((l) => l.product_id && !l.warehouse_id)
  if (noWarehouse) fault(t('sales.errWarehouse'), noWarehouse.key, 'warehouse')
  const noLot = f.items.find((l) => l.product_id && c.products.get(l.product_id)?.track_lot_serial && !l.lot_serial.trim())
  if (noLot) fault(t('docs.lines.lotRequired', { code: c.products.get(noLot.product_id)?.name ?? noLot.product_name }), noLot.key, 'lot')
  const broken = f.items.find((l) => {
    const p = c.products.get(l.product_id)
    return l.product_id && breaksWholeUnit(p?.unit, l.quantity, unitFactor(p, l.unit), c.mustRound)
  })
  if (broken) fault(t('docs.lines.mustWhole'), broken.key, 'quantity')
  if (!c.allowNegativeStock) {
    for (const l of f.items) {
      if (!l.product_id || !l.warehouse_id) continue
      const onHand = c.onHandOf(l.warehouse_id, l.product_id)
      if (onHand === undefined) continue
      const p = c.products.get(l.product_id)
      const factor = unitFactor(p, l.unit)
      if (l.quantity > onHand / factor + 1e-9) {
        fault(t('docs.lines.overStockBlock', { code: p?.code ?? l.product_code, stock: mixedUnits(onHand, factor, l.unit || p?.unit || '', p?.unit ?? '') }), l.key, 'quantity')
        break
      }
    }
  }
  if (c.paidNow > 0 && c.depositsUnknown) e.payNow = t('sales.depositUnknownSave')
  if (c.requireAccount && c.paidNow > 0 && !f.account_id) e.account = t('docs.frame.payAccountRequired')
  return e
}

export function saleBody(f: SaleForm, paidNow: number, headerWarehouse: string | undefined): Record<string, unknown> {
  const body: Record<string, unknown> = {
    order_date: toSeconds(f.order_date),
    customer_id: f.customer_id,
    note: f.note,
    paid: f.paid,
    fees: f.fees.filter((x) => x.label.trim() && x.amount > 0).map((x) => ({ label: x.label.trim(), amount: x.amount })),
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
        note: l.note,
        sort_order: i,
        warehouse_id: l.warehouse_id || headerWarehouse || '',
      }
    }),
  }
  if (f.employee_id) body.employee_id = f.employee_id
  if (headerWarehouse) body.warehouse_id = headerWarehouse
  if (paidNow > 0 && f.account_id) body.payment_account_id = f.account_id
  return body
}

/** The print record of a loaded order; the debt before it is read from the customer debt report. */
export async function salePrintRecord(d: SaleRow, t: (k: string) => string): Promise<SaleOrderPrint> {
  const debt = d.customer_id ? await debtBeforeOrder('customer', d.customer_id, d.order_date) : undefined
  return {
    order_no: d.order_no,
    order_date: d.order_date,
    customer_name: d.customer_name,
    customer_code: d.customer_code,
    employee_name: d.employee_name,
    warehouse_name: d.multi_warehouse ? t('sales.multiWarehouse') : d.warehouse_name,
    note: d.note,
    subtotal: d.subtotal,
    discount_total: d.discount_total,
    revenue: d.revenue,
    vat_total: d.vat_total,
    total: d.total,
    paid: d.paid,
    remaining: d.remaining,
    debt_before: debt,
    current_debt: d.current_debt,
    returned_total: d.returned_total,
    returned_revenue: d.returned_revenue,
    deposit_applied: d.deposit_applied,
    fees: d.fees ?? [],
    extra_fee_1: d.extra_fee_1,
    extra_fee_2: d.extra_fee_2,
    extra_fee_3: d.extra_fee_3,
    items: (d.items ?? []).map((it) => ({
      product_code: it.product_code,
      product_name: it.product_name,
      unit: it.unit,
      quantity: it.quantity,
      unit_price: it.unit_price,
      discount_pct: it.discount_pct,
      vat_pct: it.vat_pct,
      line_total: it.line_total,
    })),
  }
}

type Frame = ReturnType<typeof useDocFrame<SaleRow>>

/** Print, PDF, Word and workbook of one stored order, from a fresh load. */
function useSaleOutputs(frame: Frame, id: string | undefined) {
  const { t } = useTranslation()
  return useMemo(() => {
    const build = async () => {
      const d = id ? await frame.load<SaleRow>(id) : null
      if (!d) throw new Error(t('docs.frame.errLoad'))
      return { kind: 'sale' as const, record: await salePrintRecord(d, t), title: t('sales.printTitle', { no: d.order_no }), fileStem: `DonBan_${d.order_no}` }
    }
    return savedDocumentOutputs(build)
  }, [frame, id, t])
}

/** The lot of a sale line: the lots of its product in its warehouse, with expiry marks. */
function LotCell({ line, name, products, caches, onChange }: { line: SaleLine; name: string; products: ProductLookup; caches: ReturnType<typeof useLineCaches>; onChange: (lot: string) => void }) {
  const { t } = useTranslation()
  const p = products.get(line.product_id)
  if (!p?.track_lot_serial) return <span className="block leading-9 text-muted-foreground">—</span>
  const factor = unitFactor(p, line.unit)
  const lots = line.warehouse_id ? caches.lotsOf(line.product_id, line.warehouse_id) : []
  const lotOptions = lots.map((l) => ({ value: l.lot_serial ?? '', label: lotLabel(l, factor, line.unit || p.unit || '', p.unit ?? '') }))
  if (line.lot_serial && !lotOptions.some((o) => o.value === line.lot_serial)) lotOptions.unshift({ value: line.lot_serial, label: line.lot_serial })
  const chosenLot = lots.find((l) => l.lot_serial === line.lot_serial)
  const expired = !!chosenLot && lotExpired(chosenLot.expires_at)
  return (
    <>
      <SelectField
        compact
        ariaLabel={name}
        options={lotOptions}
        value={line.lot_serial}
        disabled={!line.warehouse_id}
        placeholder={t('sales.chooseLot')}
        className={expired ? 'rounded-lg ring-2 ring-destructive' : !line.lot_serial ? 'rounded-lg ring-2 ring-warning' : ''}
        onChange={onChange}
      />
      {expired && <p className="mt-0.5 text-xs text-destructive">{t('docs.lines.lotExpiredSale', { lot: line.lot_serial, date: formatDate(chosenLot?.expires_at) })}</p>}
    </>
  )
}

const blankSale = (): SaleForm => ({
  order_date: todayIso(), customer_id: '', employee_id: '', note: '', items: [emptySaleLine()],
  fees: [{ key: nextKey(), label: 'Phí ship', amount: 0 }], paid: 0, payNow: false, account_id: '',
})

function SaleFormDrawer({ state, frame, lookup }: { state: DrawerState; frame: Frame; lookup: boolean }) {
  const { t } = useTranslation()
  const products = usePickerList<ProductLite>('/products', {}, 5000)
  const customers = usePickerList<Customer>('/customers', {}, 5000)
  const employees = usePickerList<Employee>('/employees', {}, 5000)
  const warehouses = usePickerList<Warehouse>('/warehouses', {}, 5000)
  const accounts = usePickerList<Account>('/accounts', {}, 5000)
  const settings = useCompanySettings()
  const caches = useLineCaches()
  const [created, setCreated] = useState<ProductLite[]>([])
  const productMap = useMemo(() => {
    const m = new Map<string, ProductLite>()
    for (const p of [...products.rows, ...created]) m.set(p.id, p)
    return m
  }, [products.rows, created])
  const [info, setInfo] = useState<CustomerInfo | null>(null)
  const [deposits, setDeposits] = useState<OpenDeposit[]>([])
  const [depositState, setDepositState] = useState<DepositState>('none')
  const [quickProduct, setQuickProduct] = useState<{ name: string; key: number } | null>(null)
  const [quickEmployee, setQuickEmployee] = useState<string | null>(null)
  const [fault, setFault] = useState<LineFault | null>(null)
  const outputs = useSaleOutputs(frame, state.id)
  const doc = useDocForm<SaleForm, SaleRow>({
    mode: state.mode,
    id: state.id,
    blank: blankSale,
    load: (id) => frame.load<SaleRow>(id),
    toForm: formFromSale,
    onLoaded: (d, duplicate) => {
      if (d.customer_id) loadCustomerInfo(d.customer_id)
      if (duplicate && d.customer_id) loadDeposits(d.customer_id)
    },
  })
  const { form, setForm, formRef, stored, errors, loaded } = doc
  const stamped = doc.doc

  useEffect(() => {
    void settings.ensureLoaded()
  }, [])

  const loadCustomerInfo = (id: string) => {
    setInfo(null)
    api.get(`/sales/customer-info/${encodeURIComponent(id)}`).then(
      (res) => {
        if (formRef.current.customer_id === id) setInfo(payload<CustomerInfo>(res.data))
      },
      () => undefined,
    )
  }

  // The customer's open deposits, for a new order only. Until they have
  // answered the order's deposit is unknown: paying now would receipt money
  // the deposits may already cover, so pay-now waits for them.
  const depositAsk = useRef(0)
  const loadDeposits = useCallback((id: string) => {
    const ask = ++depositAsk.current
    setDeposits([])
    // A paid amount counted against the last customer's deposits is stale now.
    setForm((f) => (f.payNow ? { ...f, payNow: false, paid: 0 } : f))
    if (!id) return setDepositState('none')
    setDepositState('loading')
    api.get(`/sales/deposit-preview/${encodeURIComponent(id)}`).then(
      (res) => {
        if (ask !== depositAsk.current) return
        const d = payload<{ deposits?: OpenDeposit[] }>(res.data)
        setDeposits((Array.isArray(d?.deposits) ? d.deposits : []).filter((x) => Number(x.remaining) > 0.01))
        setDepositState('ok')
      },
      () => {
        if (ask !== depositAsk.current) return
        setDepositState('failed')
        setForm((f) => (f.payNow ? { ...f, payNow: false, paid: 0 } : f))
      },
    )
  }, [])

  useEffect(() => {
    for (const l of form.items) {
      if (l.warehouse_id) caches.ensureOnHand(l.warehouse_id)
      if (l.product_id) caches.ensureUnits(l.product_id)
      if (l.product_id && l.warehouse_id && productMap.get(l.product_id)?.track_lot_serial) caches.ensureLots(l.product_id, l.warehouse_id)
    }
  }, [form.items, productMap, caches.ensureOnHand, caches.ensureLots, caches.ensureUnits])

  // Units of a product come with its own record; the list rows may lack them.
  // Read at call time, so units fetched after the product was chosen show up.
  const productFull: ProductLookup = {
    get: (id: string) => {
      const p = productMap.get(id)
      if (!p || p.units) return p
      const units = caches.unitsOf(p.id)
      return units ? { ...p, units } : p
    },
  }

  const config = settings.config
  const requireAccount = settingOn(config.require_payment_account, true)
  const allowNegativeStock = settingExactlyTrue(config.allow_negative_stock)
  const autoDep = stored ? 0 : automaticDeposit(deposits, form.items)
  const fig = saleFigures(form.items, form.fees, form.paid, autoDep, { stored, depositApplied: Number(stamped?.deposit_applied) || 0, paid: Number(stamped?.paid) || 0, legacyFees: legacyFeesOf(stamped) })
  const hasReceipts = stored && fig.alreadyReceived > 0
  // Until the deposits have answered, the payable amount is not known.
  const depositBlocked = !stored && (depositState === 'failed' || depositState === 'loading')
  const showAccount = fig.paidNow > 0

  useDefaultPayAccount(showAccount, form.account_id, accounts, requireAccount, (id) => setForm((f) => ({ ...f, account_id: id })))

  // A change of a line takes away the lines message and the server's refusal: they spoke of what was there before.
  const setLine = (key: number, patch: Partial<SaleLine>) => {
    setForm((f) => ({ ...f, items: f.items.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['lines', 'form'])
    setFault(null)
  }
  const current = (key: number) => formRef.current.items.find((l) => l.key === key)
  const addLine = () => setForm((f) => ({ ...f, items: [...f.items, emptySaleLine(f.items[f.items.length - 1]?.warehouse_id ?? '')] }))

  const chooseProduct = (key: number, id: string, fromList?: ProductLite) => {
    const p = fromList ?? productMap.get(id)
    if (!p) return
    const unit = p.unit ?? ''
    setLine(key, { product_id: id, product_code: p.code ?? '', product_name: p.name, unit, unit_price: Number(p.default_price) || 0, priceTyped: false })
    void applySuggestedPrice<{ product_id: string; unit: string }>({ product_id: id, unit }, formRef.current.customer_id || undefined, () => current(key), (price) => setLine(key, { unit_price: price }))
  }
  const changeUnit = (key: number, unit: string) => {
    const l = current(key)
    if (!l) return
    const p = productFull.get(l.product_id)
    const converted = priceForUnit('sale', l.unit_price, unitFactor(p, l.unit), unitFactor(p, unit))
    setLine(key, { unit, unit_price: converted })
    if (!l.priceTyped) void applySuggestedPrice<{ product_id: string; unit: string }>({ product_id: l.product_id, unit }, formRef.current.customer_id || undefined, () => current(key), (price) => setLine(key, { unit_price: price }))
  }
  const chooseCustomer = (id: string) => {
    const c = customers.rows.find((x) => x.id === id)
    setForm((f) => ({ ...f, customer_id: id, employee_id: c?.sales_employee_id || f.employee_id }), ['customer', 'form'])
    if (!id) return
    loadCustomerInfo(id)
    if (!stored) {
      loadDeposits(id)
      for (const l of formRef.current.items) {
        if (!l.product_id || l.priceTyped) continue
        void applySuggestedPrice<{ product_id: string; unit: string }>({ product_id: l.product_id, unit: l.unit }, id, () => current(l.key), (price) => setLine(l.key, { unit_price: price }))
      }
    }
  }

  const togglePayNow = () => {
    setForm((f) => {
      if (hasReceipts) return f.payNow ? { ...f, payNow: false, paid: fig.alreadyReceived } : { ...f, payNow: true, paid: fig.alreadyReceived + fig.stillDue }
      return f.payNow ? { ...f, payNow: false, paid: 0 } : { ...f, payNow: true, paid: fig.payable }
    }, ['payNow', 'account', 'form'])
  }

  const save = async () => {
    if (doc.saving) return
    // An untouched empty line left at the end is not part of the order.
    const f = { ...form, items: withoutTrailingBlank(form.items) }
    const { fault: at, ...errs } = validateSale(f, {
      products: productFull, mustRound: caches.mustRound, allowNegativeStock, onHandOf: caches.onHandOf, requireAccount,
      paidNow: fig.paidNow, depositsUnknown: !stored && !!f.customer_id && depositState !== 'ok', t,
    })
    setFault(at ?? null)
    if (doc.refuse(errs, ['customer', 'lines', 'payNow', 'account'])) return
    if (f.items.length !== form.items.length) setForm(f)
    const id = stored ? state.id : undefined
    const done = await doc.save(
      () => frame.save(saleBody(f, fig.paidNow, stored ? (stamped?.warehouse_id ?? undefined) : undefined), { id, expectedUpdatedAt: id ? doc.stamp.current : undefined, confirm: true }),
      {
        fallback: t('sales.errSave'),
        onFailure: async (e) => {
          const status = (e as { response?: { status?: number } })?.response?.status
          if (!(id && status === 409)) return false
          const message = errorText(e, t('sales.errSave'))
          if (await confirmAsk(t('docs.confirm.reloadSale', { message }), { variant: 'default' })) {
            frame.close()
            frame.list.refetch()
          }
          return true
        },
      },
    )
    if (done.ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  const confirmWarehouse = async () => {
    if (!state.id) return
    try {
      await api.post(`/sales/${encodeURIComponent(state.id)}/confirm-warehouse`, {})
      frame.close()
      frame.list.refetch()
    } catch (e) {
      showApiError(e, t('sales.errConfirm'))
    }
  }

  const productOptions = useMemo(() => [...productMap.values()].map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name })), [productMap])
  const warehouseOptions = useMemo(() => warehouses.rows.map((w) => ({ value: w.id, label: w.name })), [warehouses.rows])
  const customerOptions = useMemo(() => customers.rows.map((c) => ({ value: c.id, label: c.code ? `${c.code} - ${c.name}` : c.name })), [customers.rows])
  const employeeOptions = useMemo(
    () => [{ value: '', label: t('sales.noEmployee') }, ...employees.rows.filter((e) => e.role === 'sales' || e.id === form.employee_id).map((e) => ({ value: e.id, label: e.code ? `${e.code} - ${e.full_name}` : e.full_name }))],
    [employees.rows, form.employee_id, t],
  )
  const accountOptions = useMemo(() => accounts.rows.map((a) => ({ value: a.id, label: a.code ? `${a.code} ${a.name}` : a.name })), [accounts.rows])
  const showLot = form.items.some((l) => productMap.get(l.product_id)?.track_lot_serial)
  const feeNames = config.bh_extra_fee_labels

  const columns: LineColumn<SaleLine>[] = [
    productColumn<SaleLine>({
      label: t('sales.colProduct'), options: productOptions, products: productFull, placeholder: t('sales.chooseProduct'),
      onChoose: (l, id) => chooseProduct(l.key, id), onQuick: (l, name) => setQuickProduct({ name, key: l.key }), onSearch: products.search,
    }),
    warehouseColumn<SaleLine>({ label: t('sales.colWarehouse'), options: warehouseOptions, placeholder: t('sales.warehousePlaceholder'), onChange: (l, v) => setLine(l.key, { warehouse_id: v }), onCreate: (name) => quickCreate('/warehouses', name, warehouses.reload) }),
    unitColumn<SaleLine>({ label: t('sales.colUnit'), products: productFull, onChange: (l, u) => changeUnit(l.key, u) }),
    quantityColumn<SaleLine>({
      label: t('sales.colQty'), products: productFull, mustRound: caches.mustRound, onChange: (l, q) => setLine(l.key, { quantity: q }),
      stockOf: (l) => (l.product_id && l.warehouse_id ? caches.onHandOf(l.warehouse_id, l.product_id) : undefined),
    }),
    moneyColumn<SaleLine>({ key: 'price', label: t('sales.colPrice'), value: (l) => l.unit_price, onChange: (l, v) => setLine(l.key, { unit_price: v, priceTyped: true }), enterAdds: true }),
    percentColumn<SaleLine>({ key: 'discountPct', label: t('sales.colDiscountPct'), value: (l) => l.discount_pct, onChange: (l, v) => setLine(l.key, { discount_pct: v }), fold: 1 }),
    moneyColumn<SaleLine>({ key: 'discountAmount', label: t('sales.colDiscountAmount'), value: (l) => lineAmounts(l).discount_amount, onChange: (l, v) => setLine(l.key, { discount_pct: discountFromAmount(l, v).discount_pct }), fold: 1 }),
    percentColumn<SaleLine>({ key: 'vatPct', label: t('sales.colVatPct'), value: (l) => l.vat_pct, onChange: (l, v) => setLine(l.key, { vat_pct: v }), fold: 1 }),
    amountColumn<SaleLine>({ key: 'vatAmount', label: t('sales.colVatAmount'), value: (l) => lineAmounts(l).vat_amount, fold: 1 }),
    amountColumn<SaleLine>({ key: 'amount', label: t('sales.colTotal'), value: (l) => lineAmounts(l).line_total, strong: true }),
    ...(showLot ? [{ key: 'lot', label: t('sales.colLot'), width: WIDTH.lot, render: (l: SaleLine, c: CellContext) => <LotCell line={l} name={c.name} products={productFull} caches={caches} onChange={(v) => setLine(l.key, { lot_serial: v })} /> }] : []),
    removeColumn<SaleLine>({ label: t('sales.deleteLine'), onRemove: (l) => setForm((f) => ({ ...f, items: f.items.filter((x) => x.key !== l.key) }), ['lines']) }),
  ]

  const no = stamped?.order_no ?? (state.row?.order_no as string | undefined) ?? ''
  const title = stored ? t('sales.editTitle', { no }) : t('sales.newTitle')
  const unconfirmed = stored && !stamped?.warehouse_confirmed_at
  const footer = (
    <OrderFormFooter
      ns="sales"
      no={no}
      showStored={stored && !lookup}
      outputs={outputs}
      extra={unconfirmed && <Button variant="outline" onClick={() => void confirmWarehouse()}>{t('sales.confirmWarehouse')}</Button>}
      state={state}
      frame={frame}
      saving={doc.saving}
      loaded={loaded}
      onSave={() => void save()}
    />
  )

  const overdue = info && Number(info.overdue_amount) > 0 ? t('sales.overdue', { amount: formatNumber(info.overdue_amount, 0), orders: info.overdue_orders ?? 0, days: info.overdue_days ?? 0 }) : ''
  const payLabel = hasReceipts ? (form.payNow ? t('sales.payMoreOn') : t('sales.payMoreOff')) : form.payNow ? t('sales.payNowOn') : t('sales.payNowOff')
  const payDisabled = depositBlocked || (hasReceipts && fig.stillDue <= 0 && !form.payNow)

  return (
    <Modal open drawer size="full" onClose={frame.close} title={title} footer={footer} onSave={loaded ? () => void save() : undefined}>
      <div ref={doc.root}>
      <div className="mb-3 grid gap-3 md:grid-cols-3">
        <DateField label={t('sales.date')} required value={form.order_date} onChange={(v) => setForm((f) => ({ ...f, order_date: v }))} />
        <SelectField
          label={t('sales.customer')}
          required
          options={customerOptions}
          value={form.customer_id}
          error={errors.customer}
          placeholder={t('sales.chooseCustomer')}
          onChange={chooseCustomer}
          onSearchChange={customers.search}
          onCreate={async (name) => {
            const id = await findOrCreateCustomer(customers.rows, name, customers.reload)
            if (id) chooseCustomer(id)
            return id
          }}
          createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
        />
        <SelectField
          label={t('sales.employee')}
          options={employeeOptions}
          value={form.employee_id}
          onChange={(v) => setForm((f) => ({ ...f, employee_id: v }))}
          onCreate={(name) => setQuickEmployee(name)}
          createLabel={(text) => t('docs.frame.addSales', { name: text })}
        />
      </div>
      {overdue && <p role="alert" className="mb-3 rounded-lg bg-warning/10 p-2 text-sm text-warning">{overdue}</p>}
      <div className="mb-3"><Input label={t('sales.note')} value={form.note} onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))} /></div>
      <LineGrid lines={form.items} columns={columns} numberLabel={t('sales.colNo')} onAdd={addLine} addLabel={t('sales.addLine')} invalidLine={errors.lines ? fault?.key : null} invalidColumn={errors.lines ? fault?.col : null} />
      {(errors.lines || errors.form) && <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">{errors.lines ?? errors.form}</p>}

      <section aria-label={t('sales.totals')} className="ml-auto mt-4 grid max-w-xl gap-1.5 text-sm">
        <p className="flex justify-between"><span>{t('sales.subtotal')}</span><span>{formatMoney(fig.subtotal)}</span></p>
        <p className="flex justify-between"><span>{t('sales.discountTotal')}</span><span>{formatMoneyOff(fig.discountTotal)}</span></p>
        <p className="flex justify-between"><span>{t('sales.netRevenue')}</span><span>{formatMoney(fig.netRevenue)}</span></p>
        <p className="flex justify-between"><span>{t('sales.vatTotal')}</span><span>{formatMoney(fig.vatTotal)}</span></p>
        <div>
          <p>{t('sales.otherFees')}</p>
          {form.fees.map((fee, i) => (
            <div key={fee.key} className="mt-1 flex items-center gap-2">
              <div className="flex-1">
                <SelectField
                  ariaLabel={`${t('sales.feeName')} ${i + 1}`}
                  options={feeNameOptions(feeNames, fee.label).map((n) => ({ value: n, label: n }))}
                  value={fee.label}
                  placeholder={t('sales.feePlaceholder')}
                  onChange={(v) => setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === fee.key ? { ...x, label: v } : x)) }))}
                  onCreate={(text) => {
                    setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === fee.key ? { ...x, label: text } : x)) }))
                    return text
                  }}
                  createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
                />
              </div>
              <div className="w-40"><MoneyField ariaLabel={`${t('sales.feeAmount')} ${i + 1}`} value={fee.amount} min={0} onChange={(v) => setForm((f) => ({ ...f, fees: f.fees.map((x) => (x.key === fee.key ? { ...x, amount: v } : x)) }))} /></div>
              <button type="button" title={t('sales.removeFee')} aria-label={`${t('sales.removeFee')} ${i + 1}`} className="rounded p-1 text-destructive hover:bg-accent" onClick={() => setForm((f) => ({ ...f, fees: f.fees.filter((x) => x.key !== fee.key) }))}>
                <Trash2 className="h-4 w-4" />
              </button>
            </div>
          ))}
          <Button variant="outline" size="sm" className="mt-1" onClick={() => setForm((f) => ({ ...f, fees: [...f.fees, { key: nextKey(), label: '', amount: 0 }] }))}>{t('sales.addFee')}</Button>
        </div>
        {stored && legacyFeesOf(stamped).map((v, i) => (v > 0 ? <p key={i} className="flex justify-between text-muted-foreground"><span>{t('sales.legacyFee', { n: i + 1 })}</span><span>{formatMoney(v)}</span></p> : null))}
        <p className="flex justify-between font-semibold"><span>{t('sales.grandTotal')}</span><span aria-label={t('sales.grandTotal')}>{formatMoney(fig.total)}</span></p>
        {!stored && depositState === 'failed' && (
          <p role="alert" className="flex items-center justify-between gap-2 rounded-lg bg-destructive/10 p-2 text-destructive">
            <span>{t('sales.depositFailed')}</span>
            <Button variant="outline" size="sm" onClick={() => loadDeposits(form.customer_id)}><RotateCw className="h-3.5 w-3.5" aria-hidden />{t('sales.retry')}</Button>
          </p>
        )}
        {!stored && deposits.length > 0 && (
          <>
            <p className="flex justify-between"><span>{t('sales.autoDeposit')}</span><span aria-label={t('sales.autoDeposit')}>- {formatMoney(fig.deposit)}</span></p>
            <p className="text-xs text-muted-foreground">
              {t('sales.depositHint')}
              {fig.deposit > 0 && fig.deposit < fig.total && (
                <> {t('sales.residualBefore')}<strong>{formatMoney(fig.total - fig.deposit)}</strong>{t('sales.residualAfter')}</>
              )}
            </p>
          </>
        )}
        {stored && fig.deposit > 0 && <p className="flex justify-between"><span>{t('sales.depositApplied')}</span><span>- {formatMoney(fig.deposit)}</span></p>}
        {hasReceipts && <p className="flex justify-between"><span>{t('sales.alreadyReceived')}</span><span>{formatMoney(fig.alreadyReceived)}</span></p>}
        <div className="flex flex-wrap items-center gap-2">
          <Button variant={form.payNow ? 'default' : 'outline'} size="sm" disabled={payDisabled} aria-pressed={form.payNow} onClick={togglePayNow}>{payLabel}</Button>
          {!form.payNow && !hasReceipts && <span className="text-muted-foreground">{t('sales.onCredit')}</span>}
          {!form.payNow && hasReceipts && fig.stillDue <= 0 && <span className="text-success">{t('sales.fullyReceived')}</span>}
        </div>
        {errors.payNow && <p role="alert" data-refusal="" className="text-destructive">{errors.payNow}</p>}
        {form.payNow && (
          <div className="flex items-center gap-2">
            <span>{hasReceipts ? t('sales.extraAmount') : t('sales.amountReceived')}</span>
            <Button variant="outline" size="sm" onClick={() => setForm((f) => ({ ...f, paid: hasReceipts ? fig.alreadyReceived + fig.stillDue : fig.payable }))}>{t('sales.receiveAll')}</Button>
            <div className="w-44">
              <MoneyField
                ariaLabel={hasReceipts ? t('sales.extraAmount') : t('sales.amountReceived')}
                value={hasReceipts ? fig.paidNow : form.paid}
                min={0}
                max={hasReceipts ? fig.stillDue : fig.payable}
                onChange={(v) => setForm((f) => ({ ...f, paid: hasReceipts ? fig.alreadyReceived + v : v }), ['account'])}
              />
            </div>
          </div>
        )}
        {showAccount && (
          <div>
            <SelectField
              label={`${t('sales.account')}${requireAccount ? ' *' : ''}`}
              options={accountOptions}
              value={form.account_id}
              error={errors.account}
              placeholder={t('sales.chooseAccount')}
              onChange={(v) => setForm((f) => ({ ...f, account_id: v }), ['account'])}
              onCreate={(name) => quickCreate('/accounts', name, accounts.reload)}
              createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
            />
            <p className="mt-1 text-xs text-muted-foreground">{stored ? t('sales.receiptHintMore', { amount: formatMoney(fig.paidNow) }) : t('sales.receiptHintNew')}</p>
          </div>
        )}
        <p className="flex justify-between font-semibold"><span>{t('sales.remaining')}</span><span aria-label={t('sales.remaining')}>{formatMoney(fig.remaining)}</span></p>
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
      {quickEmployee !== null && (
        <QuickEmployeeDialog
          initialName={quickEmployee}
          onClose={() => setQuickEmployee(null)}
          onCreated={(id) => {
            setForm((f) => ({ ...f, employee_id: id }))
            setQuickEmployee(null)
            void employees.reload()
          }}
        />
      )}
    </Modal>
  )
}

function QuickReceiptDialog({ order, onClose, onSaved }: { order: SaleRow; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation()
  const accounts = usePickerList<Account>('/accounts', {}, 5000)
  const [date, setDate] = useState(todayIso())
  const [account, setAccount] = useState('')
  const [amount, setAmount] = useState(Number(order.remaining) || 0)
  const [description, setDescription] = useState(t('sales.receiptDescription', { no: order.order_no }))
  const [busy, setBusy] = useState(false)
  const save = async () => {
    if (!account || !(amount > 0)) return
    setBusy(true)
    try {
      await api.post('/receipts', { receipt_date: toSeconds(date), receipt_type: 'customer', entity_id: order.customer_id, account_id: account, amount, description, sale_order_id: order.id })
      onSaved()
    } catch (e) {
      showApiError(e, t('sales.errReceipt'))
    } finally {
      setBusy(false)
    }
  }
  return (
    <Modal open size="sm" onClose={onClose} title={t('sales.receiptTitle')} footer={<><Button variant="outline" onClick={onClose}>{t('sales.cancel')}</Button><Button loading={busy} onClick={() => void save()}>{t('sales.receiptSave')}</Button></>}>
      <div className="grid gap-3">
        <DateField label={t('sales.receiptDate')} value={date} onChange={setDate} />
        <SelectField label={t('sales.receiptAccount')} required options={accounts.rows.map((a) => ({ value: a.id, label: a.name }))} value={account} onChange={setAccount} onCreate={(name) => quickCreate('/accounts', name, accounts.reload)} createLabel={(text) => t('docs.frame.addQuoted', { name: text })} />
        <MoneyField label={t('sales.receiptAmount')} value={amount} min={0} max={Number(order.remaining) || 0} onChange={setAmount} />
        <Input aria-label={t('sales.receiptDescriptionLabel')} placeholder={t('sales.receiptDescriptionLabel')} value={description} onChange={(e) => setDescription(e.target.value)} />
      </div>
    </Modal>
  )
}

function SaleView({ state, frame, lookup }: { state: DrawerState; frame: Frame; lookup: boolean }) {
  const { t } = useTranslation()
  const role = useAuthStore((s) => s.user?.role)
  const perms = usePermissions()
  const mayConfirm = role === 'owner' || role === 'admin' || perms.canAdd('warehouse.confirm')
  const [doc, setDoc] = useState<SaleRow | null>((state.row as SaleRow | undefined) ?? null)
  const [receipts, setReceipts] = useState<ReceiptRow[]>([])
  const [receiving, setReceiving] = useState(false)
  const [tick, setTick] = useState(0)
  const outputs = useSaleOutputs(frame, state.id)
  const warehouses = usePickerList<Warehouse>('/warehouses', {}, 5000)

  useEffect(() => {
    if (!state.id) return
    let live = true
    void frame.load<SaleRow>(state.id).then((d) => {
      if (live && d) setDoc(d)
    })
    const row = state.row as SaleRow | undefined
    api.get('/receipts', { params: { sale_order_id: state.id, entity_id: row?.customer_id || undefined, receipt_type: 'customer', limit: 500 } }).then(
      (res) => {
        const rows = payload<ReceiptRow[]>(res.data)
        // The list route may answer with receipts of other orders too: only this order's are its history.
        if (live) setReceipts(Array.isArray(rows) ? rows.filter((r) => r.sale_order_id === state.id) : [])
      },
      () => undefined,
    )
    return () => {
      live = false
    }
  }, [state.id, tick])

  const toggleConfirm = async () => {
    if (!doc) return
    const route = doc.warehouse_confirmed_at ? 'unconfirm-warehouse' : 'confirm-warehouse'
    try {
      await api.post(`/sales/${encodeURIComponent(doc.id)}/${route}`, {})
      setTick((n) => n + 1)
      frame.list.refetch()
    } catch (e) {
      showApiError(e, t('sales.errConfirm'))
    }
  }

  const whName = (id?: string | null) => warehouses.rows.find((w) => w.id === id)?.name
  const d = doc
  const no = d?.order_no ?? ''
  const footer = (
    <>
      <Button variant="outline" onClick={frame.close}>{t('sales.close')}</Button>
      {!lookup && <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>{t('sales.duplicate')}</Button>}
      {!lookup && <Button onClick={() => frame.open('edit', state.id, state.row)}>{t('sales.edit')}</Button>}
    </>
  )
  const items = d?.items ?? []
  const subtotal = items.reduce((s, it) => s + Math.floor(it.quantity * it.unit_price + 0.5), 0)
  const discount = items.reduce((s, it) => s + (Number(it.discount_amount) || 0), 0)
  const vat = items.reduce((s, it) => s + (Number(it.vat_amount) || 0), 0)
  // As sold, then what the returns took off: the same figures as the printed order.
  const figures = saleOrderFigures(d ?? {})
  return (
    <Modal open drawer size="full" onClose={frame.close} title={t('sales.viewTitle', { no })} footer={footer}>
      {d && (
        <>
          <dl className="mb-3 grid gap-x-6 gap-y-1 text-sm sm:grid-cols-2">
            <div><dt className="inline text-muted-foreground">{t('sales.viewNo')}</dt> <dd className="inline font-mono">{d.order_no}</dd></div>
            <div><dt className="inline text-muted-foreground">{t('sales.viewDate')}</dt> <dd className="inline">{formatDate(d.order_date)}</dd></div>
            <div><dt className="inline text-muted-foreground">{t('sales.viewStatus')}</dt> <dd className="inline"><PaymentStatusBadge ns="sales" status={d.status} /></dd></div>
            <div><dt className="inline text-muted-foreground">{t('sales.viewCustomer')}</dt> <dd className="inline">{d.customer_name}</dd></div>
            <div><dt className="inline text-muted-foreground">{t('sales.viewEmployee')}</dt> <dd className="inline">{d.employee_name || '—'}</dd></div>
            <div><dt className="inline text-muted-foreground">{t('sales.viewWarehouse')}</dt> <dd className="inline">{d.multi_warehouse ? t('sales.multiWarehouse') : d.warehouse_name || '—'}</dd></div>
            {d.note && <div><dt className="inline text-muted-foreground">{t('sales.viewNote')}</dt> <dd className="inline">{d.note}</dd></div>}
          </dl>
          <div className="mb-3 flex flex-wrap items-center gap-2 text-sm">
            <span className="text-muted-foreground">{t('sales.viewIssue')}</span>
            <span>{d.warehouse_confirmed_at ? t('sales.confirmedAt', { date: formatDate(d.warehouse_confirmed_at) }) : t('sales.notConfirmed')}</span>
            {mayConfirm && <Button variant="outline" size="sm" onClick={() => void toggleConfirm()}>{d.warehouse_confirmed_at ? t('sales.unconfirmWarehouse') : t('sales.confirmWarehouse')}</Button>}
            <DocOutputButtons outputs={outputs} ns="sales" />
          </div>
          <div className="tbl-wrap">
            <table className="tbl">
              <thead>
                <tr>
                  {['colNo', 'colProduct', 'colWarehouse', 'colLot', 'colUnit', 'colQty', 'colPrice', 'colDiscountPct', 'colVatPct', 'colTotal'].map((k) => <th key={k} scope="col">{t(`sales.${k}`)}</th>)}
                </tr>
              </thead>
              <tbody>
                {items.map((it, i) => (
                  <tr key={it.id ?? i}>
                    <td>{i + 1}</td>
                    <td><div className="font-medium">{it.product_name}</div><div className="text-xs text-muted-foreground">{it.product_code}</div></td>
                    <td>{it.warehouse_name || whName(it.warehouse_id) || d.warehouse_name || '—'}</td>
                    <td>{it.lot_serial || '—'}</td>
                    <td>{it.unit}</td>
                    <td className="text-right">{formatQuantity(it.quantity)}</td>
                    <td className="text-right">{formatNumber(it.unit_price, 0)}</td>
                    <td className="text-right">{formatNumber(it.discount_pct ?? 0, 2)}</td>
                    <td className="text-right">{formatNumber(it.vat_pct ?? 0, 2)}</td>
                    <td className="text-right font-medium">{formatNumber(it.line_total ?? 0, 0)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <section className="ml-auto mt-4 grid max-w-md gap-1 text-sm">
            <p className="flex justify-between"><span>{t('sales.subtotal')}</span><span>{formatMoney(d.subtotal ?? subtotal)}</span></p>
            <p className="flex justify-between"><span>{t('sales.discountTotal')}</span><span>{formatMoneyOff(d.discount_total ?? discount)}</span></p>
            <p className="flex justify-between"><span>{t('sales.netRevenue')}</span><span>{formatMoney(d.revenue === undefined ? subtotal - discount : figures.revenue)}</span></p>
            <p className="flex justify-between"><span>{t('sales.vatTotal')}</span><span>{formatMoney(d.vat_total === undefined ? vat : figures.vat)}</span></p>
            {figures.returned > 0 && <p className="flex justify-between"><span>{t('sales.returnedLine')}</span><span>{formatMoneyOff(figures.returned)}</span></p>}
            <p className="flex justify-between font-semibold"><span>{t('sales.grandTotal')}</span><span>{formatMoney(d.total)}</span></p>
            <p className="flex justify-between"><span>{t('sales.alreadyReceived')}</span><span>{formatMoney(d.paid)}</span></p>
            <p className="flex justify-between font-semibold"><span>{t('sales.remaining')}</span><span>{formatMoney(d.remaining)}</span></p>
            {d.paid - d.total > 0.5 && <p className="text-info">{t('sales.overpaid', { amount: formatMoney(d.paid - d.total) })}</p>}
          </section>
          <section className="mt-4">
            <div className="mb-2 flex items-center justify-between">
              <h3 className="font-semibold">{t('sales.paymentHistory')}</h3>
              {d.remaining > 0 && <Button size="sm" onClick={() => setReceiving(true)}>{t('sales.receive')}</Button>}
            </div>
            {receipts.length === 0 ? (
              <p className="text-sm text-muted-foreground">{t('sales.noReceipts')}</p>
            ) : (
              <table className="tbl">
                <thead><tr><th scope="col">{t('sales.receiptNo')}</th><th scope="col">{t('sales.viewDateCol')}</th><th scope="col">{t('sales.receiptAccount')}</th><th scope="col">{t('sales.receiptAmountCol')}</th></tr></thead>
                <tbody>{receipts.map((r) => <tr key={r.id}><td className="font-mono">{r.receipt_no}</td><td>{formatDate(r.receipt_date)}</td><td>{r.account_name}</td><td className="text-right">{formatMoney(r.amount)}</td></tr>)}</tbody>
              </table>
            )}
          </section>
          <div className="mt-4"><AttachmentsPanel entityType="sale" entityId={d.id} /></div>
          {receiving && (
            <QuickReceiptDialog
              order={d}
              onClose={() => setReceiving(false)}
              onSaved={() => {
                setReceiving(false)
                setTick((n) => n + 1)
                frame.close()
                frame.list.refetch()
              }}
            />
          )}
        </>
      )}
    </Modal>
  )
}

export function SalesPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const pagePath = entry?.path ?? '/sales'
  const lookup = pagePath.startsWith('/lookup/')
  const frame = useDocFrame<SaleRow>({ path: '/sales', pagePath })
  const { list, drawer, open, remove } = frame
  const customers = usePickerList<Customer>('/customers', {}, 5000)
  const employees = usePickerList<Employee>('/employees', {}, 5000)
  const [filter, setFilter] = useState({ from: '', to: '', customer_id: '', employee_id: '', status: '' })

  const applyFilter = (patch: Partial<typeof filter>) => {
    const next = { ...filter, ...patch }
    setFilter(next)
    list.setFilters({
      from_date: next.from ? dayStartSeconds(next.from) : undefined,
      to_date: next.to ? dayEndSeconds(next.to) : undefined,
      customer_id: next.customer_id || undefined,
      employee_id: next.employee_id || undefined,
      status: next.status || undefined,
    })
  }

  const ask = (r: SaleRow) => remove(r.id, { title: t('sales.deleteTitle'), message: t('sales.deleteConfirm', { no: r.order_no }) })
  const money = (v: unknown) => formatMoney(Number(v) || 0)
  const columns: Column<SaleRow>[] = [
    { key: 'order_no', title: t('sales.colOrderNo'), render: (_v, r) => <DocNumberCell docType="sale" id={r.id} no={r.order_no} onRenamed={list.refetch} /> },
    { key: 'order_date', title: t('sales.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'customer_name', title: t('sales.colCustomer') },
    { key: 'employee_name', title: t('sales.colEmployee'), render: (v) => (v ? String(v) : '—') },
    { key: 'warehouse_name', title: t('sales.colWarehouse'), render: (v, r) => (r.multi_warehouse ? t('sales.multiWarehouse') : v ? String(v) : '—') },
    { key: 'total', title: t('sales.colTotalAmount'), align: 'right', render: money },
    { key: 'paid', title: t('sales.colPaid'), align: 'right', render: (v) => <span className="text-success">{money(v)}</span> },
    { key: 'remaining', title: t('sales.colRemaining'), align: 'right', render: (v) => <span className={Number(v) > 0 ? 'text-warning' : ''}>{money(v)}</span> },
    { key: 'customer_code', title: t('sales.colCustomerCode'), defaultHidden: true },
    { key: 'subtotal', title: t('sales.colSubtotal'), align: 'right', defaultHidden: true, render: money },
    { key: 'discount_total', title: t('sales.colDiscount'), align: 'right', defaultHidden: true, render: money },
    { key: 'revenue', title: t('sales.colRevenue'), align: 'right', defaultHidden: true, render: money },
    { key: 'vat_total', title: t('sales.colVat'), align: 'right', defaultHidden: true, render: money },
    { key: 'deposit_applied', title: t('sales.colDeposit'), align: 'right', defaultHidden: true, render: money },
    { key: 'other_fees', title: t('sales.colOtherFees'), align: 'right', defaultHidden: true, render: money },
    { key: 'note', title: t('sales.colNote'), defaultHidden: true },
    { key: 'status', title: t('sales.colStatus'), render: (v) => <PaymentStatusBadge ns="sales" status={String(v)} /> },
    {
      key: 'warehouse_confirmed_at',
      title: t('sales.colIssue'),
      render: (v) => (v ? <span className="text-success">{t('sales.issued')}<br /><span className="text-xs text-muted-foreground">{formatDate(Number(v))}</span></span> : '—'),
    },
    { key: 'warehouse_confirmed_by_name', title: t('sales.colConfirmedBy'), defaultHidden: true },
    {
      key: 'actions',
      alwaysVisible: true,
      render: (_v, r) => (
        <DocRowActions
          name={r.order_no}
          onView={() => open('view', r.id, r)}
          onEdit={lookup ? undefined : () => open('edit', r.id, r)}
          onDuplicate={lookup ? undefined : () => open('duplicate', r.id, r)}
          onDelete={lookup ? undefined : () => void ask(r)}
        />
      ),
    },
  ]

  const exportRows = () =>
    exportDocList(
      list.data,
      'danh-sach-don-ban',
      ['colOrderNo', 'colDate', 'colCustomer', 'colEmployee', 'colWarehouse', 'colTotalAmount', 'colPaid', 'colRemaining', 'colStatus'].map((k) => t(`sales.${k}`)),
      (r) => [
        r.order_no, formatDate(r.order_date), r.customer_name ?? '', r.employee_name ?? '', r.multi_warehouse ? t('sales.multiWarehouse') : (r.warehouse_name ?? ''),
        r.total, r.paid, r.remaining, t(`sales.status_${r.status}`, { defaultValue: r.status }),
      ],
    )

  return (
    <DocumentPage
      icon={ShoppingCart}
      title={lookup ? t('sales.lookupTitle') : t('sales.title')}
      subtitle={lookup ? t('sales.lookupSubtitle') : t('sales.subtitle')}
      actions={<DocListActions onExport={() => void exportRows()} onAdd={lookup ? undefined : () => open('new')} addLabel={t('sales.add')} />}
      search={{ placeholder: t('sales.search'), onChange: list.setSearch }}
      filters={
        <>
          <div className="w-40"><DateField label={t('common.fromDate')} value={filter.from} onChange={(v) => applyFilter({ from: v })} /></div>
          <div className="w-40"><DateField label={t('common.toDate')} value={filter.to} onChange={(v) => applyFilter({ to: v })} /></div>
          <div className="w-48"><SelectField ariaLabel={t('sales.filterCustomer')} options={[{ value: '', label: t('sales.allCustomers') }, ...customers.rows.map((c) => ({ value: c.id, label: c.name }))]} value={filter.customer_id} onChange={(v) => applyFilter({ customer_id: v })} onSearchChange={customers.search} /></div>
          <div className="w-48"><SelectField ariaLabel={t('sales.filterEmployee')} options={[{ value: '', label: t('sales.allEmployees') }, ...employees.rows.map((e) => ({ value: e.id, label: e.full_name }))]} value={filter.employee_id} onChange={(v) => applyFilter({ employee_id: v })} /></div>
          <div className="w-44"><SelectField ariaLabel={t('sales.filterStatus')} searchable={false} options={[{ value: '', label: t('sales.allStatuses') }, ...['pending', 'partial', 'paid'].map((s) => ({ value: s, label: t(`sales.status_${s}`) }))]} value={filter.status} onChange={(v) => applyFilter({ status: v })} /></div>
        </>
      }
      tableId="sales"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && (drawer.mode === 'view' ? <SaleView key={drawer.key} state={drawer} frame={frame} lookup={lookup} /> : !lookup && <SaleFormDrawer key={drawer.key} state={drawer} frame={frame} lookup={lookup} />)}
    />
  )
}

