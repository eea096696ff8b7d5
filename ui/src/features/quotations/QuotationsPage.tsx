import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { FileText, Plus } from 'lucide-react'
import { api } from '../../api/client'
import { showApiError } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { Badge } from '../../components/Display'
import { Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { SelectField } from '../../components/SelectField'
import { confirmAsk, toast } from '../../components/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { LineGrid, type LineColumn } from '../../components/document/LineGrid'
import { amountColumn, moneyColumn, percentColumn, productColumn, quantityColumn, removeColumn, unitColumn, withoutTrailingBlank, type ProductLookup } from '../../components/document/columns'
import { useDocForm } from '../../components/document/useDocForm'
import { formatDate, formatMoney, formatMoneyOff, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import type { PageEntry } from '../../layout/pages'
import { useLineCaches } from '../../components/document/caches'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { QuickEmployeeDialog, QuickProductDialog } from '../../components/document/quickDialogs'
import { findOrCreateCustomer, quickCreate, useDocFrame, type DrawerState } from '../../components/document/frame'
import { applySuggestedPrice } from '../../components/document/caches'
import { documentTotals, lineAmounts, normUnit, priceForUnit, unitFactor, type ProductLite } from '../../components/document/lines'
import { excelSavedDocument, pdfSavedDocument, printSavedDocument, wordSavedDocument } from '../../components/document/output'
import { ConvertDialog, runConversion } from './ConvertDialog'

export interface QuotationItem {
  product_id: string
  product_code?: string
  product_name?: string
  unit: string
  quantity: number
  unit_price: number
  discount_pct: number
  vat_pct: number
  line_total?: number
}

export interface QuotationRow {
  [k: string]: unknown
  id: string
  quote_no: string
  quote_date: number
  customer_id?: string
  customer_name?: string | null
  employee_id?: string | null
  employee_name?: string | null
  warehouse_id?: string | null
  warehouse_name?: string | null
  subtotal?: number
  discount_total?: number
  vat_total?: number
  total?: number
  valid_until?: number | null
  converted_sale_no?: string | null
  note?: string | null
  status: string
  updated_at?: number | null
  items?: QuotationItem[]
}

export interface QuoteLine extends QuotationItem {
  key: number
}

export interface QuoteForm {
  customer_id: string
  employee_id: string
  warehouse_id: string
  quote_date: string
  valid_until: string
  note: string
  lines: QuoteLine[]
}

let seq = 0
export const emptyQuoteLine = (): QuoteLine => ({ key: ++seq, product_id: '', unit: '', quantity: 1, unit_price: 0, discount_pct: 0, vat_pct: 0 })

/** The body of a save; an edit leaves the date out unless it was changed. */
export function quotationBody(f: QuoteForm, stored: { quote_date: string; updated_at: number | null } | null): Record<string, unknown> {
  const b: Record<string, unknown> = {
    customer_id: f.customer_id,
    employee_id: f.employee_id || null,
    warehouse_id: f.warehouse_id || null,
    valid_until: f.valid_until ? toSeconds(f.valid_until) : null,
    note: f.note.trim() ? f.note : null,
    items: f.lines.filter((l) => l.product_id).map((l) => ({ product_id: l.product_id, unit: l.unit, quantity: l.quantity, unit_price: l.unit_price, discount_pct: l.discount_pct, vat_pct: l.vat_pct })),
  }
  if (!stored) b.quote_date = toSeconds(f.quote_date)
  else {
    if (f.quote_date !== stored.quote_date) b.quote_date = toSeconds(f.quote_date)
    b.expected_updated_at = stored.updated_at
  }
  return b
}

export function validateQuotation(f: QuoteForm, mustRound: Set<string>, t: (k: string) => string): { customer?: string; lines?: string; wholeKeys: number[] } {
  const out: { customer?: string; lines?: string; wholeKeys: number[] } = { wholeKeys: [] }
  if (!f.customer_id) out.customer = t('quotations.errCustomer')
  if (f.lines.length === 0 || f.lines.some((l) => !l.product_id || !(l.quantity > 0))) out.lines = t('quotations.errLines')
  out.wholeKeys = f.lines.filter((l) => mustRound.has(normUnit(l.unit)) && Math.abs(l.quantity - Math.round(l.quantity)) > 1e-9).map((l) => l.key)
  if (!out.lines && out.wholeKeys.length) out.lines = t('docs.lines.mustWhole')
  return out
}

type Frame = ReturnType<typeof useDocFrame<QuotationRow>>

const statusBadge = (s: string, t: (k: string) => string) =>
  s === 'converted' ? <Badge variant="success">{t('quotations.statusConverted')}</Badge> : s === 'expired' ? <Badge variant="warning">{t('quotations.statusExpired')}</Badge> : <Badge>{t('quotations.badgeOpen')}</Badge>

function printRecord(d: QuotationRow) {
  return {
    quote_no: d.quote_no,
    quote_date: d.quote_date,
    valid_until: d.valid_until ?? null,
    customer_name: d.customer_name ?? null,
    note: d.note ?? null,
    subtotal: d.subtotal ?? 0,
    discount_total: d.discount_total ?? 0,
    vat_total: d.vat_total ?? 0,
    total: d.total ?? 0,
    items: (d.items ?? []).map((i) => ({ product_code: i.product_code, product_name: i.product_name, unit: i.unit, quantity: i.quantity, unit_price: i.unit_price, discount_pct: i.discount_pct, vat_pct: i.vat_pct, line_total: i.line_total })),
  }
}

function formFromQuotation(d: QuotationRow, copy: boolean): QuoteForm {
  return {
    customer_id: d.customer_id ?? '',
    employee_id: d.employee_id ?? '',
    warehouse_id: d.warehouse_id ?? '',
    quote_date: copy ? todayIso() : isoDateOf(d.quote_date) || todayIso(),
    valid_until: copy ? '' : isoDateOf(d.valid_until ?? 0),
    note: d.note ?? '',
    lines: (d.items ?? []).map((i) => ({ ...i, key: ++seq, quantity: Number(i.quantity) || 0, unit_price: Number(i.unit_price) || 0, discount_pct: Number(i.discount_pct) || 0, vat_pct: Number(i.vat_pct) || 0 })),
  }
}

const blankQuotation = (): QuoteForm => ({ customer_id: '', employee_id: '', warehouse_id: '', quote_date: todayIso(), valid_until: '', note: '', lines: [emptyQuoteLine()] })

function QuotationDrawer({ state, frame }: { state: DrawerState; frame: Frame }) {
  const { t } = useTranslation()
  const customers = usePickerList<{ id: string; name: string }>('/customers', {}, 5000)
  const products = usePickerList<ProductLite>('/products', {}, 5000)
  const employees = usePickerList<{ id: string; full_name?: string; username?: string }>('/employees', {}, 5000)
  const warehouses = usePickerList<{ id: string; name: string }>('/warehouses', {}, 5000)
  const caches = useLineCaches()
  const [created, setCreated] = useState<ProductLite[]>([])
  const listed = useMemo(() => {
    const m = new Map<string, ProductLite>()
    for (const p of [...products.rows, ...created]) m.set(p.id, p)
    return m
  }, [products.rows, created])
  // Rows of the product list carry their units; a product made on the spot
  // has them read once. Read at call time, so units fetched after the
  // product was chosen show up.
  const productFull: ProductLookup = {
    get: (id: string) => {
      const p = listed.get(id)
      if (!p || p.units) return p
      const units = caches.unitsOf(p.id)
      return units ? { ...p, units } : p
    },
  }
  const doc = useDocForm<QuoteForm, QuotationRow>({
    mode: state.mode,
    id: state.id,
    blank: blankQuotation,
    load: (id) => frame.load<QuotationRow>(id),
    toForm: formFromQuotation,
    onLoadFailed: () => {
      showApiError(null, t('quotations.errOpen'))
      frame.close()
    },
  })
  const { form, setForm, formRef, errors, loaded } = doc
  const [wholeKeys, setWholeKeys] = useState<number[]>([])
  const [quickProduct, setQuickProduct] = useState<{ name: string; key: number } | null>(null)
  const [quickEmployee, setQuickEmployee] = useState<string | null>(null)
  const [converting, setConverting] = useState(false)
  // A copy is a new quotation: nothing of the source's state goes with it.
  const stamped = doc.duplicate ? null : doc.doc
  const converted = stamped?.status === 'converted'
  const readOnly = state.mode === 'view' || converted

  useEffect(() => {
    for (const l of form.lines) if (l.product_id && !listed.get(l.product_id)?.units) caches.ensureUnits(l.product_id)
  }, [form.lines, listed, caches.ensureUnits])

  // A change of a line takes away the lines message: it spoke of what was there before.
  const setLine = (key: number, patch: Partial<QuoteLine>) => {
    setForm((f) => ({ ...f, lines: f.lines.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['lines', 'form'])
    setWholeKeys([])
  }
  const lineNow = (key: number) => formRef.current.lines.find((l) => l.key === key)
  const suggest = (key: number, asked: { product_id: string; unit: string }) =>
    void applySuggestedPrice(asked, formRef.current.customer_id || undefined, () => lineNow(key), (price) => setLine(key, { unit_price: price }))

  const chooseProduct = (key: number, p: ProductLite | undefined) => {
    if (!p) return
    setLine(key, { product_id: p.id, product_code: p.code, product_name: p.name, unit: p.unit ?? '', unit_price: Number(p.default_price) || 0 })
    suggest(key, { product_id: p.id, unit: p.unit ?? '' })
  }
  const chooseUnit = (l: QuoteLine, unit: string) => {
    const p = productFull.get(l.product_id)
    setLine(l.key, { unit, unit_price: priceForUnit('sale', l.unit_price, unitFactor(p, l.unit), unitFactor(p, unit)) })
    // A suggestion for the new unit wins even over a typed price.
    suggest(l.key, { product_id: l.product_id, unit })
  }
  const addLine = () => setForm((f) => ({ ...f, lines: [...f.lines, emptyQuoteLine()] }))

  const save = async () => {
    if (doc.saving) return
    // An untouched empty line left at the end is not part of the quotation.
    const f = { ...form, lines: withoutTrailingBlank(form.lines) }
    const { wholeKeys: whole, ...errs } = validateQuotation(f, caches.mustRound, t)
    setWholeKeys(whole)
    if (doc.refuse(errs, ['customer', 'lines'])) return
    if (f.lines.length !== form.lines.length) setForm(f)
    const editing = state.mode === 'edit' && !!stamped
    const body = quotationBody(f, editing ? { quote_date: isoDateOf(stamped!.quote_date), updated_at: doc.stamp.current } : null)
    const done = await doc.save(
      () => (editing ? api.put(`/quotations/${encodeURIComponent(stamped!.id)}`, body) : api.post('/quotations', body)),
      {
        fallback: editing ? t('quotations.errUpdate') : t('quotations.errCreate'),
        onFailure: async (err) => {
          const status = (err as { response?: { status?: number } })?.response?.status
          if (editing && status === 409) {
            const msg = (err as { response?: { data?: { error?: string } } }).response?.data?.error ?? ''
            if (await confirmAsk(t('docs.confirm.reloadQuotations', { message: msg }))) {
              frame.close()
              frame.list.refetch()
            }
            return true
          }
          showApiError(err, editing ? t('quotations.errUpdate') : t('quotations.errCreate'))
          return true
        },
      },
    )
    if (done.ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  const lotLines = form.lines.some((l) => listed.get(l.product_id)?.track_lot_serial)
  const convertedDone = (orderNo: string) => {
    setConverting(false)
    toast(t('quotations.converted', { no: orderNo }))
    frame.close()
    frame.list.refetch()
  }
  const startConvert = async () => {
    if (!stamped) return
    if (lotLines || !stamped.warehouse_id) return setConverting(true)
    if (stamped.status === 'open' && !(await confirmAsk(t('quotations.convertConfirm', { no: stamped.quote_no })))) return
    const orderNo = await runConversion(stamped.id, {}, t('quotations.errConvert'))
    if (orderNo !== null) convertedDone(orderNo)
  }

  const reloadForPrint = async () => {
    const d = await frame.load<QuotationRow>(stamped!.id)
    if (!d) throw new Error(t('docs.frame.errLoad'))
    return d
  }
  const printJob = (size: 'A4' | 'A5') => async () => {
    const d = await reloadForPrint()
    return { kind: 'quotation' as const, record: printRecord(d), classes: size === 'A5' ? 'a5' : '', title: t('quotations.printTitle', { no: d.quote_no, size }), fileStem: `BaoGia_${d.quote_no}` }
  }

  const totals = documentTotals(form.lines)
  const no = stamped?.quote_no ?? ''
  const title = state.mode === 'view' || converted ? t('quotations.viewTitle', { no }) : state.mode === 'edit' ? t('quotations.editTitle', { no }) : t('quotations.newTitle')
  const footer = (
    <div className="flex w-full flex-wrap items-center gap-2">
      {stamped && (
        <>
          <Button variant="outline" size="sm" onClick={() => void printSavedDocument(printJob('A4'))}>{t('quotations.printA4')}</Button>
          <Button variant="outline" size="sm" onClick={() => void printSavedDocument(printJob('A5'))}>{t('quotations.printA5')}</Button>
          <Button variant="outline" size="sm" onClick={() => void pdfSavedDocument(printJob('A4'))}>{t('quotations.pdf')}</Button>
          <Button variant="outline" size="sm" onClick={() => void wordSavedDocument(printJob('A4'))}>{t('quotations.word')}</Button>
          <Button variant="outline" size="sm" onClick={() => void excelSavedDocument(printJob('A4'))}>{t('quotations.excel')}</Button>
          <Button variant="outline" size="sm" onClick={() => frame.open('duplicate', stamped.id, stamped)}>{t('quotations.duplicate')}</Button>
          {(stamped.status === 'open' || stamped.status === 'expired') && <Button size="sm" onClick={() => void startConvert()}>{t('quotations.convert')}</Button>}
        </>
      )}
      <div className="flex-1" />
      {readOnly ? <Button variant="outline" onClick={frame.close}>{t('quotations.close')}</Button> : <Button variant="outline" onClick={frame.close}>{t('quotations.cancel')}</Button>}
      {readOnly && !converted && stamped && <Button onClick={() => frame.open('edit', stamped.id, stamped)}>{t('quotations.edit')}</Button>}
      {!readOnly && <Button loading={doc.saving} disabled={!loaded} onClick={() => void save()}>{t('quotations.save')}</Button>}
    </div>
  )

  const productOptions = useMemo(() => [...listed.values()].map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name })), [listed])
  // A stored line whose product left the list still shows its code and name.
  const missing = form.lines.filter((l) => l.product_id && !listed.has(l.product_id))
  const options = missing.length
    ? [...missing.map((l) => ({ value: l.product_id, label: [l.product_code, l.product_name].filter(Boolean).join(' - ') })), ...productOptions]
    : productOptions
  const off = () => readOnly
  const columns: (LineColumn<QuoteLine> | false)[] = [
    productColumn<QuoteLine>({
      label: t('quotations.lineProduct'), options, products: productFull, placeholder: t('quotations.chooseProduct'), disabled: off,
      onChoose: (l, id) => chooseProduct(l.key, listed.get(id)), onQuick: readOnly ? undefined : (l, name) => setQuickProduct({ name, key: l.key }), onSearch: products.search,
    }),
    unitColumn<QuoteLine>({ label: t('quotations.lineUnit'), products: productFull, onChange: (l, u) => chooseUnit(l, u), disabled: off }),
    quantityColumn<QuoteLine>({
      label: t('quotations.lineQty'), products: productFull, mustRound: caches.mustRound, wholeBy: 'line', decimals: 3, liveWhole: false, disabled: off,
      min: () => 0.001, onChange: (l, q) => setLine(l.key, { quantity: q }),
      below: (l) => wholeKeys.includes(l.key) && <p className="mt-0.5 text-xs text-destructive">{t('docs.lines.mustWhole')}</p>,
    }),
    moneyColumn<QuoteLine>({ key: 'price', label: t('quotations.linePrice'), value: (l) => l.unit_price, onChange: (l, v) => setLine(l.key, { unit_price: v }), enterAdds: true, disabled: off }),
    percentColumn<QuoteLine>({ key: 'discountPct', label: t('quotations.lineDiscount'), value: (l) => l.discount_pct, onChange: (l, v) => setLine(l.key, { discount_pct: v }), disabled: off }),
    percentColumn<QuoteLine>({ key: 'vatPct', label: t('quotations.lineVat'), value: (l) => l.vat_pct, onChange: (l, v) => setLine(l.key, { vat_pct: v }), disabled: off }),
    amountColumn<QuoteLine>({ key: 'amount', label: t('quotations.lineTotal'), value: (l) => lineAmounts(l).line_total, strong: true }),
    !readOnly && removeColumn<QuoteLine>({ label: t('quotations.deleteLine'), onRemove: (l) => setForm((f) => ({ ...f, lines: f.lines.filter((x) => x.key !== l.key) }), ['lines']) }),
  ]

  return (
    <Modal open drawer size="full" onClose={frame.close} title={title} footer={footer} onSave={!readOnly && loaded ? () => void save() : undefined}>
      <div ref={doc.root}>
      <div className="mb-3 grid gap-3 sm:grid-cols-3">
        <SelectField
          label={t('quotations.customer')}
          required
          options={customers.rows.map((c) => ({ value: c.id, label: c.name }))}
          value={form.customer_id}
          disabled={readOnly}
          error={errors.customer}
          placeholder={t('quotations.choose')}
          onChange={(v) => setForm((f) => ({ ...f, customer_id: v }), ['customer', 'form'])}
          onCreate={readOnly ? undefined : (name) => findOrCreateCustomer(customers.rows, name, customers.reload)}
          onSearchChange={customers.search}
        />
        <SelectField
          label={t('quotations.employee')}
          options={[{ value: '', label: t('quotations.noEmployee') }, ...employees.rows.map((e) => ({ value: e.id, label: e.full_name || e.username || e.id }))]}
          value={form.employee_id}
          disabled={readOnly}
          onChange={(v) => setForm((f) => ({ ...f, employee_id: v }))}
          onCreate={readOnly ? undefined : (name) => setQuickEmployee(name)}
          createLabel={(name) => t('docs.frame.addSales', { name })}
        />
        <SelectField
          label={t('quotations.warehouse')}
          options={[{ value: '', label: t('quotations.noWarehouse') }, ...warehouses.rows.map((w) => ({ value: w.id, label: w.name }))]}
          value={form.warehouse_id}
          disabled={readOnly}
          onChange={(v) => setForm((f) => ({ ...f, warehouse_id: v }))}
          onCreate={readOnly ? undefined : (name) => quickCreate('/warehouses', name, warehouses.reload)}
        />
        <DateField label={t('quotations.quoteDate')} required value={form.quote_date} disabled={readOnly} onChange={(v) => setForm((f) => ({ ...f, quote_date: v }))} />
        <DateField label={t('quotations.validUntil')} value={form.valid_until} disabled={readOnly} onChange={(v) => setForm((f) => ({ ...f, valid_until: v }))} />
        <Input label={t('quotations.note')} value={form.note} disabled={readOnly} onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))} />
      </div>
      <LineGrid
        lines={form.lines}
        columns={columns}
        numberLabel={t('quotations.lineNo')}
        onAdd={readOnly ? undefined : addLine}
        addLabel={t('quotations.addLine')}
        invalidLine={errors.lines ? (wholeKeys[0] ?? form.lines.find((l) => !l.product_id || !(l.quantity > 0))?.key ?? null) : null}
        invalidColumn={errors.lines ? (wholeKeys.length ? 'quantity' : form.lines.find((l) => !l.product_id) ? 'product' : 'quantity') : null}
      />
      {(errors.lines || errors.form) && <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">{errors.lines ?? errors.form}</p>}
      <dl className="ml-auto mt-3 grid max-w-xs grid-cols-2 gap-1 text-sm">
        <dt>{t('quotations.subtotal')}</dt><dd className="text-right">{formatMoney(totals.subtotal)}</dd>
        <dt>{t('quotations.discount')}</dt><dd className="text-right">{formatMoneyOff(totals.discountTotal)}</dd>
        <dt>{t('quotations.vat')}</dt><dd className="text-right">{formatMoney(totals.vatTotal)}</dd>
        <dt className="font-semibold">{t('quotations.total')}</dt><dd className="text-right font-semibold">{formatMoney(totals.total)}</dd>
      </dl>
      </div>
      {quickProduct && (
        <QuickProductDialog
          initialName={quickProduct.name}
          onClose={() => setQuickProduct(null)}
          onCreated={(p) => {
            setCreated((c) => [...c, p])
            setLine(quickProduct.key, { product_id: p.id, product_code: p.code, product_name: p.name, unit: p.unit ?? '', unit_price: Number(p.default_price) || 0 })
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
            setQuickEmployee(null)
            void employees.reload().then(() => setForm((f) => ({ ...f, employee_id: id })))
          }}
        />
      )}
      {converting && stamped && (
        <ConvertDialog
          id={stamped.id}
          no={stamped.quote_no}
          warehouseId={stamped.warehouse_id ?? ''}
          lines={form.lines}
          products={listed}
          warehouses={warehouses.rows}
          caches={caches}
          onClose={() => setConverting(false)}
          onDone={convertedDone}
        />
      )}
    </Modal>
  )
}

export function QuotationsPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const [q, setQ] = useState('')
  const [status, setStatus] = useState('')
  const frame = useDocFrame<QuotationRow>({ path: '/quotations', pagePath: entry?.path ?? '/quotations', pageSize: 50 })
  const { list, drawer, open, remove } = frame
  const applyFilters = (nq: string, ns: string) => list.setFilters({ q: nq, status: ns })

  const ask = (r: QuotationRow) => remove(r.id, { title: t('quotations.deleteTitle'), message: t('quotations.deleteConfirm', { no: r.quote_no }) })
  const money = (v: unknown) => formatMoney(Number(v) || 0)
  const columns: Column<QuotationRow>[] = [
    { key: 'quote_no', title: t('quotations.colNo'), render: (_v, r) => <DocNumberCell docType="quotation" id={r.id} no={r.quote_no} onRenamed={list.refetch} /> },
    { key: 'quote_date', title: t('quotations.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'customer_name', title: t('quotations.colCustomer') },
    { key: 'total', title: t('quotations.colTotal'), align: 'right', render: money },
    { key: 'valid_until', title: t('quotations.colValidUntil'), render: (v) => formatDate(Number(v)) || '—' },
    { key: 'subtotal', title: t('quotations.colSubtotal'), align: 'right', defaultHidden: true, render: money },
    { key: 'discount_total', title: t('quotations.colDiscount'), align: 'right', defaultHidden: true, render: money },
    { key: 'vat_total', title: t('quotations.colVat'), align: 'right', defaultHidden: true, render: money },
    { key: 'employee_name', title: t('quotations.colEmployee'), defaultHidden: true },
    { key: 'warehouse_name', title: t('quotations.colWarehouse'), defaultHidden: true },
    { key: 'converted_sale_no', title: t('quotations.colConverted'), defaultHidden: true },
    { key: 'note', title: t('quotations.colNote'), defaultHidden: true },
    { key: 'status', title: t('quotations.colStatus'), render: (v) => statusBadge(String(v), t) },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.quote_no}
          onView={() => open('view', r.id, r)}
          onEdit={r.status === 'converted' ? undefined : () => open('edit', r.id, r)}
          onDuplicate={() => open('duplicate', r.id, r)}
          onDelete={r.status === 'converted' ? undefined : () => void ask(r)}
        />
      ),
    },
  ]

  return (
    <DocumentPage
      icon={entry?.icon ?? FileText}
      title={t('quotations.title')}
      subtitle={t('quotations.subtitle')}
      actions={
        <Button onClick={() => open('new')}>
          <Plus className="h-4 w-4" aria-hidden />
          {t('quotations.add')}
        </Button>
      }
      search={{ placeholder: t('quotations.search'), onChange: (s) => { setQ(s); applyFilters(s, status) } }}
      filters={
        <div className="w-56">
          <SelectField
            ariaLabel={t('quotations.colStatus')}
            searchable={false}
            options={[
              { value: '', label: t('quotations.allStatuses') },
              { value: 'open', label: t('quotations.statusOpen') },
              { value: 'converted', label: t('quotations.statusConverted') },
              { value: 'expired', label: t('quotations.statusExpired') },
            ]}
            value={status}
            onChange={(v) => { setStatus(v); applyFilters(q, v) }}
          />
        </div>
      }
      tableId="quotations"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && <QuotationDrawer key={drawer.key} state={drawer} frame={frame} />}
    />
  )
}
