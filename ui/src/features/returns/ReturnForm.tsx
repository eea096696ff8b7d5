import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { showNotice } from '../../api/errors'
import { useProductChoices, useWarehouseChoices } from '../../api/pickers'
import { useCompanySettings } from '../../api/shared-hooks'
import { Switch } from '../../components/ConfirmDialog'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { SelectField, type SelectOption } from '../../components/SelectField'
import type { PickerSelectState } from '../../api/pickers'
import { LineGrid, type LineColumn } from '../../components/document/LineGrid'
import { ViewOrFormFooter } from '../../components/document/pageParts'
import { type ProductLite } from '../../components/document/lines'
import { useDocForm } from '../../components/document/useDocForm'
import { settingExactlyTrue, settingNotFalse } from '../../lib/settingFlags'
import { formatMoney, isoDateOf, todayIso } from '../../lib/format'
import { useLineCaches } from '../../components/document/caches'
import {
  quickAdd,
  showSaveError,
  type DrawerState,
  type useDocFrame,
  codedOption,
} from '../../components/document/frame'
import { fetchProductDetail, fetchReturnable, usePartyChoices, useSourceOrderChoices } from './api'
import { returnColumns, type ReturnColumnsInput } from './returnColumns'
import {
  blankReturnForm,
  detailFactor,
  emptyReturnLine,
  KINDS,
  nothingLeft,
  priceMode,
  returnBody,
  returnTotals,
  sourceLines,
  storedLines,
  unitsOfDetail,
  validateReturn,
  type ProductDetail,
  type ReturnForm,
  type ReturnKind,
  type ReturnLine,
  type StoredReturn,
} from './model'

export type ReturnFrame = ReturnType<typeof useDocFrame<StoredReturn>>

/** A stored return with the lines its form opens with. */
type LoadedReturn = StoredReturn & { formLines: ReturnLine[] }

/** The product details of the page, read once per product; a failed read leaves factor 1. */
function useProductDetails() {
  const cache = useRef(new Map<string, ProductDetail>())
  const pending = useRef(new Map<string, Promise<ProductDetail | undefined>>())
  const [, bump] = useState(0)
  const get = useCallback((id: string): Promise<ProductDetail | undefined> => {
    if (cache.current.has(id)) return Promise.resolve(cache.current.get(id))
    const have = pending.current.get(id)
    if (have) return have
    const p = fetchProductDetail(id).then((det) => {
      if (det) {
        cache.current.set(id, det)
        bump((n) => n + 1)
      }
      return det
    })
    pending.current.set(id, p)
    return p
  }, [])
  const many = useCallback(
    async (ids: string[]) => {
      await Promise.all([...new Set(ids)].map(get))
      return cache.current
    },
    [get],
  )
  return { get, many, of: (id: string) => cache.current.get(id) }
}

type Doc = ReturnType<typeof useReturnDoc>
type DocForm = Doc['dform']
type SetLine = (key: number, patch: Partial<ReturnLine> | ((l: ReturnLine) => ReturnLine)) => void

/**
 * The return's document form: a stored return is read with its product
 * details, and a source return with what may still be returned, its own
 * quantities given back.
 */
function useReturnDoc(kind: ReturnKind, state: DrawerState, frame: ReturnFrame) {
  const { t } = useTranslation()
  const k = KINDS[kind]
  const details = useProductDetails()
  const loadReturnable = useCallback(
    async (orderId: string) => {
      const list = await fetchReturnable(k.path, orderId)
      return { list, det: await details.many(list.map((e) => e.product_id)) }
    },
    [k.path, details],
  )

  const dform = useDocForm<ReturnForm, LoadedReturn>({
    mode: state.mode,
    id: state.id,
    blank: () => blankReturnForm(todayIso()),
    // A stored return, and for a source return what may still be returned with its own quantities given back.
    load: async (id) => {
      const d = await frame.load<StoredReturn>(id)
      if (!d) return null
      const srcId = String(d[k.orderKey] ?? '')
      let det = await details.many((d.items ?? []).map((i) => i.product_id))
      let list = null
      if (srcId) {
        try {
          ;({ list, det } = await loadReturnable(srcId))
        } catch {
          return null
        }
      }
      return { ...d, formLines: storedLines(kind, d, det, list, state.mode === 'duplicate') }
    },
    toForm: (d, copy) => {
      const srcId = String(d[k.orderKey] ?? '')
      return {
        date: copy ? todayIso() : isoDateOf(d.return_date) || todayIso(),
        standalone: !srcId,
        orderId: srcId,
        partyId: String(d[k.partyKey] ?? ''),
        warehouseId: d.warehouse_id ?? '',
        note: d.note ?? '',
        lines: d.formLines,
      }
    },
    onLoadFailed: () => {
      showNotice(t('docs.frame.errLoad'), 'error')
      frame.close()
    },
  })
  return { details, loadReturnable, dform }
}

/**
 * The source order's pick: its lines that may still be returned come in,
 * with the names of those returned in full already; only the order chosen
 * last shows its lines.
 */
function useSourcePick(kind: ReturnKind, doc: Doc, orderRows: Record<string, unknown>[]) {
  const { t } = useTranslation()
  const { dform, loadReturnable } = doc
  const { setForm, formRef } = dform
  const [loadingLines, setLoadingLines] = useState(false)
  const [doneNames, setDoneNames] = useState<string[]>([])
  const chooseOrder = async (id: string) => {
    const o = orderRows.find((r) => String(r.id) === id)
    setForm(
      (f) => ({ ...f, orderId: id, lines: [], warehouseId: String(o?.warehouse_id ?? '') }),
      ['order', 'warehouse', 'lines'],
    )
    setDoneNames([])
    if (!id) return
    setLoadingLines(true)
    try {
      const { list, det } = await loadReturnable(id)
      // The clerk may have chosen another order meanwhile: only the chosen order's lines show.
      if (formRef.current.orderId !== id) return
      const src = sourceLines(list, kind, det)
      setForm((f) => ({ ...f, lines: src.lines }))
      setDoneNames(src.done)
    } catch {
      showNotice(t('docs.frame.errLoad'), 'error')
    } finally {
      setLoadingLines(false)
    }
  }
  return { loadingLines, doneNames, setDoneNames, chooseOrder }
}

/** Checks the return, then sends it; the server's refusal (stock, a closed month) is read in its notice. */
async function saveReturn({
  kind,
  dform,
  state,
  frame,
  check,
  setFault,
  t,
}: {
  kind: ReturnKind
  dform: DocForm
  state: DrawerState
  frame: ReturnFrame
  check: Parameters<typeof validateReturn>[1]
  setFault: (f: { key: number; col: string } | null) => void
  t: TFunction
}) {
  if (dform.saving) return
  const { form } = dform
  const refusal = validateReturn(form, check, t)
  setFault(refusal?.line ?? null)
  if (refusal && dform.refuse({ [refusal.field]: refusal.text }, [refusal.field])) return
  const id = state.mode === 'edit' ? state.id : undefined
  // The server's refusal (stock, a closed month) is read in its notice; the form stays as typed.
  const done = await dform.save(
    () => frame.save(returnBody(kind, form), { id, expectedUpdatedAt: id ? dform.stamp.current : undefined }),
    {
      fallback: t('returns.errSave'),
      onFailure: (e) => {
        showSaveError(e, t('returns.errSave'))
        return true
      },
    },
  )
  if (done.ok) {
    frame.close()
    frame.list.refetch()
  }
}

/**
 * The lines' reads and their change: for a supplier return the stock and
 * lots of the issuing warehouse (standalone lines: their own), a line's
 * factor, base unit and name from the product's details, and the change of
 * one line, which takes the line's fault away.
 */
function useReturnLines(
  kind: ReturnKind,
  dform: DocForm,
  caches: ReturnType<typeof useLineCaches>,
  details: Doc['details'],
  productRows: ProductLite[],
  setFault: (f: null) => void,
) {
  const { form, setForm } = dform
  const { standalone, lines } = form
  const warehouseOf = (l: ReturnLine) => (standalone ? l.warehouse_id : form.warehouseId)

  // Supplier returns: stock and lots of the issuing warehouse (standalone lines: their own).
  const { ensureOnHand, ensureLots } = caches
  const docWarehouse = form.warehouseId
  useEffect(() => {
    if (kind !== 'purchase') return
    for (const l of lines) {
      const w = standalone ? l.warehouse_id : docWarehouse
      if (!w || !l.product_id) continue
      ensureOnHand(w)
      if (l.track_lot) ensureLots(l.product_id, w)
    }
  }, [kind, lines, standalone, docWarehouse, ensureOnHand, ensureLots])

  const setLine: SetLine = (key, patch) => {
    setForm(
      (f) => ({
        ...f,
        lines: f.lines.map((l) => (l.key === key ? (typeof patch === 'function' ? patch(l) : { ...l, ...patch }) : l)),
      }),
      ['lines', 'form'],
    )
    setFault(null)
  }
  const productMap = useMemo(() => new Map(productRows.map((p) => [p.id, p])), [productRows])
  const factorOf = (l: ReturnLine, unit = l.unit) => detailFactor(details.of(l.product_id), unit)
  const baseUnitOf = (l: ReturnLine) => details.of(l.product_id)?.unit ?? productMap.get(l.product_id)?.unit ?? ''
  const nameOf = (l: ReturnLine) => l.product_name || productMap.get(l.product_id)?.name || ''
  return { setLine, productMap, factorOf, baseUnitOf, nameOf, warehouseOf }
}

/** A new return chooses between returning against an order and returning goods without one. */
function StandaloneSwitch({ standalone, onChange }: { standalone: boolean; onChange: (v: boolean) => void }) {
  const { t } = useTranslation()
  return (
    <div className="mb-3 rounded-lg border p-3">
      {/* The switch names itself to assistive technology; the text beside it is for the eye. */}
      <label className="flex items-center gap-2 text-sm font-medium">
        <Switch checked={standalone} label={t('returns.standalone')} onChange={onChange} />
        <span aria-hidden>{t('returns.standalone')}</span>
      </label>
      {standalone && <p className="mt-1 text-xs text-muted-foreground">{t('returns.standaloneHint')}</p>}
    </div>
  )
}

/** The return's head: its date, the source order (or the party of a return without one), the warehouse and the note. */
function ReturnHeader({
  kind,
  state,
  dform,
  orders,
  parties,
  orderOptions,
  warehouseOptions,
  warehouseList,
  chooseOrder,
}: {
  kind: ReturnKind
  state: DrawerState
  dform: DocForm
  orders: ReturnType<typeof useSourceOrderChoices>
  parties: ReturnType<typeof usePartyChoices>
  orderOptions: SelectOption[]
  warehouseOptions: SelectOption[]
  warehouseList?: PickerSelectState
  chooseOrder: (id: string) => void
}) {
  const { t } = useTranslation()
  const tk = (key: string, v?: Record<string, unknown>) => t(`returns.${kind}.${key}`, v)
  const { form, setForm, errors } = dform
  const { standalone } = form
  const readOnly = state.mode === 'view'
  const isNew = state.mode === 'new' || state.mode === 'duplicate'
  return (
    <div className="mb-3 grid gap-3 sm:grid-cols-4">
      <DateField
        label={t('returns.date')}
        required
        value={form.date}
        disabled={readOnly}
        onChange={(v) => setForm((f) => ({ ...f, date: v }))}
      />
      {!standalone ? (
        <SelectField
          label={tk('order')}
          required
          options={orderOptions}
          value={form.orderId}
          error={errors.order}
          disabled={!isNew || state.mode === 'duplicate' || readOnly}
          loading={orders.loading}
          placeholder={t('returns.chooseOrder')}
          onChange={chooseOrder}
          onSearchChange={orders.search}
        />
      ) : (
        <SelectField
          label={tk('party')}
          required
          options={parties.rows.map((p) => ({ value: p.id, label: p.name, keywords: p.phone ?? undefined }))}
          value={form.partyId}
          error={errors.party}
          disabled={readOnly}
          placeholder={t('returns.choose')}
          onChange={(v) => setForm((f) => ({ ...f, partyId: v }), ['party'])}
          onCreate={readOnly ? undefined : (name) => quickAdd(parties, name)}
          onSearchChange={parties.search}
          {...parties.select}
        />
      )}
      {!standalone && (
        <SelectField
          label={tk('warehouse')}
          required
          options={warehouseOptions}
          value={form.warehouseId}
          error={errors.warehouse}
          disabled={readOnly}
          placeholder={t('returns.choose')}
          onChange={(v) => setForm((f) => ({ ...f, warehouseId: v }), ['warehouse', 'lines'])}
          {...warehouseList}
        />
      )}
      <Input
        label={t('returns.note')}
        value={form.note}
        disabled={readOnly}
        onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))}
      />
    </div>
  )
}

/** What the source order leaves: its lines loading, those returned in full, or nothing left to return. */
function SourceNotes({
  state,
  form,
  loadingLines,
  doneNames,
}: {
  state: DrawerState
  form: ReturnForm
  loadingLines: boolean
  doneNames: string[]
}) {
  const { t } = useTranslation()
  return (
    <>
      {loadingLines && (
        <p role="status" className="text-muted-foreground">
          {t('returns.loading')}
        </p>
      )}
      {doneNames.length > 0 && (
        <p className="mb-2 text-sm text-muted-foreground">
          {t('returns.allReturned', { names: doneNames.join(', ') })}
        </p>
      )}
      {!form.standalone && form.orderId && !loadingLines && form.lines.length === 0 && state.mode === 'new' && (
        <p className="mb-2 text-sm text-warning">{t('returns.nothingLeft')}</p>
      )}
    </>
  )
}

/** The return's lines, once there are any (a return without an order starts with one and adds more). */
function ReturnLines({
  dform,
  columns,
  readOnly,
  fault,
}: {
  dform: DocForm
  columns: LineColumn<ReturnLine>[]
  readOnly: boolean
  fault: { key: number; col: string } | null
}) {
  const { t } = useTranslation()
  const { form, setForm, errors } = dform
  const { lines, standalone } = form
  if (!(lines.length > 0 || standalone)) return null
  return (
    <LineGrid
      lines={lines}
      columns={columns}
      onAdd={
        standalone && !readOnly ? () => setForm((f) => ({ ...f, lines: [...f.lines, emptyReturnLine()] })) : undefined
      }
      addLabel={t('returns.addLine')}
      lineClass={(l) => (nothingLeft(l) ? 'opacity-50' : undefined)}
      invalidLine={errors.lines ? fault?.key : null}
      invalidColumn={errors.lines ? fault?.col : null}
    />
  )
}

/** The return's total; a viewed return whose total differs from its goods shows the goods and the difference. */
function ReturnTotal({
  readOnly,
  standalone,
  total,
  goods,
  error,
}: {
  readOnly: boolean
  standalone: boolean
  total: number
  goods: number
  /** The refusal of the lines, shown under the total. */
  error?: string
}) {
  const { t } = useTranslation()
  return (
    <>
      <div className="mt-3 text-right text-sm">
        {readOnly && Math.abs(total - goods) > 0.5 && (
          <>
            <p>{t('returns.goodsBeforeTax', { amount: formatMoney(goods) })}</p>
            <p>
              {standalone
                ? t('returns.vatLine', { amount: formatMoney(total - goods) })
                : t('returns.sourceDiff', { amount: formatMoney(total - goods) })}
            </p>
          </>
        )}
        <p className="font-semibold">{t('returns.total', { amount: formatMoney(total) })}</p>
      </div>
      {error && (
        <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">
          {error}
        </p>
      )}
    </>
  )
}

/** The source orders offered (the stored one among them), the warehouses and the drawer's title. */
function returnHeads(
  kind: ReturnKind,
  state: DrawerState,
  orderRows: Record<string, unknown>[],
  doc: LoadedReturn | null,
  form: ReturnForm,
  warehouseRows: { id: string; name: string }[],
  t: TFunction,
) {
  const k = KINDS[kind]
  const tk = (key: string, v?: Record<string, unknown>) => t(`returns.${kind}.${key}`, v)
  const orderOptions = orderRows.map((o) => ({
    value: String(o.id),
    label: [o.order_no, o[k.partyNameKey]].filter(Boolean).join(' - '),
  }))
  if (form.orderId && !orderOptions.some((o) => o.value === form.orderId) && doc)
    orderOptions.unshift({ value: form.orderId, label: String(doc[k.orderNoKey] ?? form.orderId) })
  const warehouseOptions = warehouseRows.map((w) => ({ value: w.id, label: w.name }))
  const no = doc?.return_no ?? ''
  const title =
    state.mode === 'view'
      ? t('returns.viewTitle', { no })
      : state.mode === 'edit'
        ? t('returns.editTitle', { no })
        : tk('newTitle')
  return { orderOptions, warehouseOptions, title }
}

/**
 * The line columns of the return, with the product pick that fills a line
 * and, for a supplier return against an order, the stock of its warehouse.
 */
function formColumns(
  o: Omit<
    ReturnColumnsInput,
    'chooseProduct' | 'productOptions' | 'searchProducts' | 'productList' | 'mustRound' | 'onHandOf' | 'lotsOf'
  > & {
    products: ReturnType<typeof useProductChoices<ProductLite>>
    productMap: Map<string, ProductLite>
    details: Doc['details']
    caches: ReturnType<typeof useLineCaches>
    warehouseId: string
  },
) {
  const { products, productMap, details, caches, warehouseId, ...rest } = o
  const { kind, standalone } = o
  return returnColumns({
    ...rest,
    mustRound: caches.mustRound,
    onHandOf: (l) =>
      kind === 'purchase' && !standalone && warehouseId && l.product_id
        ? caches.onHandOf(warehouseId, l.product_id)
        : undefined,
    lotsOf: caches.lotsOf,
    productOptions: products.rows.map(codedOption),
    productList: products.select,
    searchProducts: products.search,
    chooseProduct: (l, v) => {
      const p = productMap.get(v)
      o.setLine(l.key, {
        product_id: v,
        product_name: p?.name ?? '',
        unit: p?.unit ?? '',
        unit_price: Number(p?.default_price) || 0,
        track_lot: !!p?.track_lot_serial,
        lot_serial: '',
      })
      void details.get(v)
    },
  })
}

export function ReturnFormDrawer({ kind, state, frame }: { kind: ReturnKind; state: DrawerState; frame: ReturnFrame }) {
  const { t } = useTranslation()
  const k = KINDS[kind]
  const readOnly = state.mode === 'view'
  const orders = useSourceOrderChoices(k)
  const parties = usePartyChoices(k)
  const products = useProductChoices<ProductLite>()
  const warehouses = useWarehouseChoices<{ id: string; name: string }>()
  const caches = useLineCaches()
  const { config, ensureLoaded } = useCompanySettings()
  useEffect(() => {
    void ensureLoaded()
  }, [ensureLoaded])
  const [fault, setFault] = useState<{ key: number; col: string } | null>(null)
  const returnDoc = useReturnDoc(kind, state, frame)
  const { details, dform } = returnDoc
  const { form, setForm, errors, doc } = dform
  const { standalone, lines } = form
  const pick = useSourcePick(kind, returnDoc, orders.rows)
  const priceEditable = kind === 'purchase' && settingNotFalse(config.tra_ncc_cho_sua_gia)
  const allowNegative = settingExactlyTrue(config.allow_negative_stock)
  const { setLine, productMap, factorOf, baseUnitOf, nameOf, warehouseOf } = useReturnLines(
    kind,
    dform,
    caches,
    details,
    products.rows,
    setFault,
  )
  const check = {
    kind,
    mustRound: caches.mustRound,
    allowNegative,
    factorOf,
    baseUnitOf,
    nameOf,
    onHandOf: caches.onHandOf,
  }
  const save = () => saveReturn({ kind, dform, state, frame, check, setFault, t })

  const { total, goods } = returnTotals(lines, readOnly && doc && typeof doc.total === 'number' ? doc.total : undefined)
  const { orderOptions, warehouseOptions, title } = returnHeads(kind, state, orders.rows, doc, form, warehouses.rows, t)
  const columns = formColumns({
    kind,
    standalone,
    readOnly,
    priceMode: priceMode(kind, standalone, priceEditable, readOnly),
    anyLot: lines.some((l) => l.track_lot) || (readOnly && lines.some((l) => l.lot_serial)),
    products,
    productMap,
    details,
    warehouseOptions,
    warehouseList: warehouses.select,
    createWarehouse: (name) => quickAdd(warehouses, name),
    nameOf: (l) => nameOf(l) || l.product_id,
    unitsOf: (l) => unitsOfDetail(details.of(l.product_id), l.unit),
    factorOf,
    baseUnitOf,
    caches,
    warehouseId: form.warehouseId,
    warehouseOf,
    setLine,
    removeLine: (key) => setForm((f) => ({ ...f, lines: f.lines.filter((x) => x.key !== key) }), ['lines']),
  })

  return (
    <Modal
      open
      drawer
      onClose={frame.close}
      title={title}
      footer={
        <ViewOrFormFooter
          ns="returns"
          readOnly={readOnly}
          state={state}
          frame={frame}
          saving={dform.saving}
          loaded={dform.loaded}
          onSave={() => void save()}
        />
      }
      onSave={!readOnly && dform.loaded ? () => void save() : undefined}
    >
      <div ref={dform.root}>
        {state.mode === 'new' && (
          <StandaloneSwitch
            standalone={standalone}
            onChange={(v) => {
              setForm(
                (f) => ({ ...f, standalone: v, orderId: '', partyId: '', lines: v ? [emptyReturnLine()] : [] }),
                ['party', 'order', 'warehouse', 'lines', 'form'],
              )
              pick.setDoneNames([])
              setFault(null)
            }}
          />
        )}
        <ReturnHeader
          kind={kind}
          state={state}
          dform={dform}
          orders={orders}
          parties={parties}
          orderOptions={orderOptions}
          warehouseOptions={warehouseOptions}
          warehouseList={warehouses.select}
          chooseOrder={(v) => void pick.chooseOrder(v)}
        />
        <SourceNotes state={state} form={form} loadingLines={pick.loadingLines} doneNames={pick.doneNames} />
        <ReturnLines dform={dform} columns={columns} readOnly={readOnly} fault={fault} />
        <ReturnTotal readOnly={readOnly} standalone={standalone} total={total} goods={goods} error={errors.lines} />
      </div>
    </Modal>
  )
}
