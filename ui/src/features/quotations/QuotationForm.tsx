import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { showApiError } from '../../api/errors'
import { NO_DEBT, useCustomerChoices, useEmployeeChoices, useWarehouseChoices } from '../../api/pickers'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { DocDrawer } from '../../components/document/DocDrawer'
import { SelectField } from '../../components/SelectField'
import { confirmAsk, toast } from '../../stores/dialogs'
import { LineGrid } from '../../components/document/LineGrid'
import { withoutTrailingBlank } from '../../components/document/columns'
import { useDocForm } from '../../components/document/useDocForm'
import { applySuggestedPrice, useFormProducts, useLineCaches, withFetchedUnits } from '../../components/document/caches'
import {
  isPhoneOnly,
  useQuickCustomer,
  useQuickEmployee,
  useQuickProduct,
} from '../../components/document/quickDialogs'
import {
  findOrCreateCustomer,
  quickCreate,
  useCustomerNameCheck,
  type DrawerState,
  type useDocFrame,
} from '../../components/document/frame'
import { documentTotals, priceForUnit, unitFactor, type ProductLite } from '../../components/document/lines'
import {
  excelSavedDocument,
  pdfSavedDocument,
  printSavedDocument,
  wordSavedDocument,
} from '../../components/document/output'
import { formatMoney, formatMoneyOff, isoDateOf } from '../../lib/format'
import { runConversion, sendQuotation } from './api'
import { ConvertDialog } from './ConvertDialog'
import { quoteLineColumns } from './quoteLines'
import {
  blankQuotation,
  faultCell,
  formFromQuotation,
  printRecord,
  quotationBody,
  validateQuotation,
  emptyQuoteLine,
  type QuoteForm,
  type QuoteLine,
  type QuotationRow,
} from './model'

// The drawer of one quotation: customer, salesperson, warehouse and dates,
// the priced lines on the shared grid with their totals, its outputs, and
// the conversion into a sale order. A converted quotation only shows.

export type QuotationFrame = ReturnType<typeof useDocFrame<QuotationRow>>

export function QuotationDrawer({ state, frame }: { state: DrawerState; frame: QuotationFrame }) {
  const { t } = useTranslation()
  const customers = useCustomerChoices<{ id: string; name: string; phone?: string | null }>(NO_DEBT)
  const nameCheck = useCustomerNameCheck()
  const { products, productMap: listed, addCreated } = useFormProducts()
  const employees = useEmployeeChoices<{ id: string; full_name?: string; username?: string }>()
  const warehouses = useWarehouseChoices<{ id: string; name: string }>()
  const caches = useLineCaches()
  const productFull = withFetchedUnits(listed, caches.unitsOf)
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
  const quickProduct = useQuickProduct(
    (key, p) => {
      addCreated(p)
      setLine(key, {
        product_id: p.id,
        product_code: p.code,
        product_name: p.name,
        unit: p.unit ?? '',
        unit_price: Number(p.default_price) || 0,
      })
    },
    () => products.reload(),
  )
  const quickCustomer = useQuickCustomer((id) => {
    void Promise.resolve(customers.reload()).then(() =>
      setForm((f) => ({ ...f, customer_id: id }), ['customer', 'form']),
    )
  })
  const quickEmployee = useQuickEmployee(
    (id) => void employees.reload().then(() => setForm((f) => ({ ...f, employee_id: id }))),
  )
  const [converting, setConverting] = useState(false)
  // A copy is a new quotation: nothing of the source's state goes with it.
  const stamped = doc.duplicate ? null : doc.doc
  const converted = stamped?.status === 'converted'
  const readOnly = state.mode === 'view' || converted

  const { ensureUnits } = caches
  useEffect(() => {
    for (const l of form.lines) if (l.product_id && !listed.get(l.product_id)?.units) ensureUnits(l.product_id)
  }, [form.lines, listed, ensureUnits])

  // A change of a line takes away the lines message: it spoke of what was there before.
  const setLine = (key: number, patch: Partial<QuoteLine>) => {
    setForm((f) => ({ ...f, lines: f.lines.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['lines', 'form'])
    setWholeKeys([])
  }
  const lineNow = (key: number) => formRef.current.lines.find((l) => l.key === key)
  const suggest = (key: number, asked: { product_id: string; unit: string }) =>
    void applySuggestedPrice(
      asked,
      formRef.current.customer_id || undefined,
      () => lineNow(key),
      (price) => setLine(key, { unit_price: price }),
    )

  const chooseProduct = (key: number, p: ProductLite | undefined) => {
    if (!p) return
    setLine(key, {
      product_id: p.id,
      product_code: p.code,
      product_name: p.name,
      unit: p.unit ?? '',
      unit_price: Number(p.default_price) || 0,
    })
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
    const body = quotationBody(
      f,
      editing ? { quote_date: isoDateOf(stamped!.quote_date), updated_at: doc.stamp.current } : null,
    )
    const done = await doc.save(() => sendQuotation(body, editing ? stamped!.id : undefined), {
      fallback: editing ? t('quotations.errUpdate') : t('quotations.errCreate'),
      onFailure: async (err) => {
        const status = (err as { response?: { status?: number } })?.response?.status
        if (editing && status === 409) {
          const msg = (err as { response?: { data?: { error?: string } } }).response?.data?.error ?? ''
          // Enter keeps what was typed: reloading throws it away.
          if (await confirmAsk(t('docs.confirm.reloadQuotations', { message: msg }), { cancelFirst: true })) {
            frame.close()
            frame.list.refetch()
          }
          return true
        }
        showApiError(err, editing ? t('quotations.errUpdate') : t('quotations.errCreate'))
        return true
      },
    })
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
    if (stamped.status === 'open' && !(await confirmAsk(t('quotations.convertConfirm', { no: stamped.quote_no }))))
      return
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
    return {
      kind: 'quotation' as const,
      record: printRecord(d),
      classes: size === 'A5' ? 'a5' : '',
      title: t('quotations.printTitle', { no: d.quote_no, size }),
      fileStem: `BaoGia_${d.quote_no}`,
    }
  }

  const totals = documentTotals(form.lines)
  const fault = errors.lines ? faultCell(form.lines, wholeKeys) : null
  const no = stamped?.quote_no ?? ''
  const title =
    state.mode === 'view' || converted
      ? t('quotations.viewTitle', { no })
      : state.mode === 'edit'
        ? t('quotations.editTitle', { no })
        : t('quotations.newTitle')
  const footer = (
    <div className="flex w-full flex-wrap items-center gap-2">
      {stamped && (
        <>
          <Button variant="outline" size="sm" onClick={() => void printSavedDocument(printJob('A4'))}>
            {t('quotations.printA4')}
          </Button>
          <Button variant="outline" size="sm" onClick={() => void printSavedDocument(printJob('A5'))}>
            {t('quotations.printA5')}
          </Button>
          <Button variant="outline" size="sm" onClick={() => void pdfSavedDocument(printJob('A4'))}>
            {t('quotations.pdf')}
          </Button>
          <Button variant="outline" size="sm" onClick={() => void wordSavedDocument(printJob('A4'))}>
            {t('quotations.word')}
          </Button>
          <Button variant="outline" size="sm" onClick={() => void excelSavedDocument(printJob('A4'))}>
            {t('quotations.excel')}
          </Button>
          <Button variant="outline" size="sm" onClick={() => frame.open('duplicate', stamped.id, stamped)}>
            {t('quotations.duplicate')}
          </Button>
          {(stamped.status === 'open' || stamped.status === 'expired') && (
            <Button size="sm" onClick={() => void startConvert()}>
              {t('quotations.convert')}
            </Button>
          )}
        </>
      )}
      <div className="flex-1" />
      {readOnly ? (
        <Button variant="outline" onClick={frame.close}>
          {t('quotations.close')}
        </Button>
      ) : (
        <Button variant="outline" onClick={frame.close}>
          {t('quotations.cancel')}
        </Button>
      )}
      {readOnly && !converted && stamped && (
        <Button onClick={() => frame.open('edit', stamped.id, stamped)}>{t('quotations.edit')}</Button>
      )}
      {!readOnly && (
        <Button loading={doc.saving} disabled={!loaded} onClick={() => void save()}>
          {t('quotations.save')}
        </Button>
      )}
    </div>
  )

  const productOptions = useMemo(
    () => [...listed.values()].map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name })),
    [listed],
  )
  // A stored line whose product left the list still shows its code and name.
  const missing = form.lines.filter((l) => l.product_id && !listed.has(l.product_id))
  const options = missing.length
    ? [
        ...missing.map((l) => ({
          value: l.product_id,
          label: [l.product_code, l.product_name].filter(Boolean).join(' - '),
        })),
        ...productOptions,
      ]
    : productOptions
  const columns = quoteLineColumns(t, {
    readOnly,
    options,
    products: productFull,
    mustRound: caches.mustRound,
    wholeKeys,
    setLine,
    chooseProduct: (l, id) => chooseProduct(l.key, listed.get(id)),
    chooseUnit,
    quick: (l, name) => quickProduct.ask(l.key, name),
    search: products.search,
    list: products.select,
    remove: (l) => setForm((f) => ({ ...f, lines: f.lines.filter((x) => x.key !== l.key) }), ['lines']),
  })

  return (
    <DocDrawer
      onClose={frame.close}
      title={title}
      footer={footer}
      onSave={!readOnly && loaded ? () => void save() : undefined}
    >
      <div ref={doc.root}>
        <div className="mb-3 grid gap-3 sm:grid-cols-3">
          <SelectField
            label={t('quotations.customer')}
            required
            options={customers.rows.map((c) => ({ value: c.id, label: c.name, keywords: c.phone ?? undefined }))}
            value={form.customer_id}
            disabled={readOnly}
            error={errors.customer}
            placeholder={t('quotations.choose')}
            onChange={(v) => setForm((f) => ({ ...f, customer_id: v }), ['customer', 'form'])}
            {...customers.select}
            onCreate={
              readOnly
                ? undefined
                : (name) =>
                    // A phone that finds nobody is a new customer's phone, never her name.
                    isPhoneOnly(name)
                      ? quickCustomer.ask(name)
                      : findOrCreateCustomer(customers.rows, name, customers.reload)
            }
            createRefusal={nameCheck.refusal}
            createLabel={(text) =>
              isPhoneOnly(text)
                ? t('docs.frame.addCustomerPhone', { phone: text.trim() })
                : t('ui.addQuoted', { name: text })
            }
            onSearchChange={(text) => {
              customers.search(text)
              nameCheck.check(text)
            }}
          />
          <SelectField
            label={t('quotations.employee')}
            options={[
              { value: '', label: t('quotations.noEmployee') },
              ...employees.rows.map((e) => ({ value: e.id, label: e.full_name || e.username || e.id })),
            ]}
            value={form.employee_id}
            disabled={readOnly}
            onChange={(v) => setForm((f) => ({ ...f, employee_id: v }))}
            {...employees.select}
            onCreate={readOnly ? undefined : quickEmployee.ask}
            createLabel={(name) => t('docs.frame.addSales', { name })}
          />
          <SelectField
            label={t('quotations.warehouse')}
            options={[
              { value: '', label: t('quotations.noWarehouse') },
              ...warehouses.rows.map((w) => ({ value: w.id, label: w.name })),
            ]}
            value={form.warehouse_id}
            disabled={readOnly}
            onChange={(v) => setForm((f) => ({ ...f, warehouse_id: v }))}
            {...warehouses.select}
            onCreate={readOnly ? undefined : (name) => quickCreate('/warehouses', name, warehouses.reload)}
          />
          <DateField
            label={t('quotations.quoteDate')}
            required
            value={form.quote_date}
            disabled={readOnly}
            onChange={(v) => setForm((f) => ({ ...f, quote_date: v }))}
          />
          <DateField
            label={t('quotations.validUntil')}
            value={form.valid_until}
            disabled={readOnly}
            onChange={(v) => setForm((f) => ({ ...f, valid_until: v }))}
          />
          <Input
            label={t('quotations.note')}
            value={form.note}
            disabled={readOnly}
            onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))}
          />
        </div>
        <LineGrid
          lines={form.lines}
          columns={columns}
          numberLabel={t('quotations.lineNo')}
          onAdd={readOnly ? undefined : addLine}
          addLabel={t('quotations.addLine')}
          invalidLine={fault?.line ?? null}
          invalidColumn={fault?.column ?? null}
        />
        {(errors.lines || errors.form) && (
          <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">
            {errors.lines ?? errors.form}
          </p>
        )}
        <dl className="ml-auto mt-3 grid max-w-xs grid-cols-2 gap-1 text-sm">
          <dt>{t('quotations.subtotal')}</dt>
          <dd className="text-right">{formatMoney(totals.subtotal)}</dd>
          <dt>{t('quotations.discount')}</dt>
          <dd className="text-right">{formatMoneyOff(totals.discountTotal)}</dd>
          <dt>{t('quotations.vat')}</dt>
          <dd className="text-right">{formatMoney(totals.vatTotal)}</dd>
          <dt className="font-semibold">{t('quotations.total')}</dt>
          <dd className="text-right font-semibold">{formatMoney(totals.total)}</dd>
        </dl>
      </div>
      {quickProduct.dialog}
      {quickEmployee.dialog}
      {quickCustomer.dialog}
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
    </DocDrawer>
  )
}
