import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { showNotice } from '../../api/errors'
import { useProductChoices, useWarehouseChoices } from '../../api/pickers'
import { useCompanySettings } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { Switch } from '../../components/ConfirmDialog'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { SelectField } from '../../components/SelectField'
import { LineGrid } from '../../components/document/LineGrid'
import type { ProductLite } from '../../components/document/lines'
import { useDocForm } from '../../components/document/useDocForm'
import { settingExactlyTrue, settingNotFalse } from '../../lib/settingFlags'
import { formatMoney, isoDateOf, todayIso } from '../../lib/format'
import { useLineCaches } from '../../components/document/caches'
import { quickCreate, showSaveError, type DrawerState, type useDocFrame } from '../../components/document/frame'
import { fetchProductDetail, fetchReturnable, usePartyChoices, useSourceOrderChoices } from './api'
import { returnColumns } from './returnColumns'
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

export function ReturnFormDrawer({ kind, state, frame }: { kind: ReturnKind; state: DrawerState; frame: ReturnFrame }) {
  const { t } = useTranslation()
  const k = KINDS[kind]
  const tk = (key: string, v?: Record<string, unknown>) => t(`returns.${kind}.${key}`, v)
  const readOnly = state.mode === 'view'
  const isNew = state.mode === 'new' || state.mode === 'duplicate'
  const orders = useSourceOrderChoices(k)
  const parties = usePartyChoices(k)
  const products = useProductChoices<ProductLite>()
  const warehouses = useWarehouseChoices<{ id: string; name: string }>()
  const caches = useLineCaches()
  const details = useProductDetails()
  const { config, ensureLoaded } = useCompanySettings()
  useEffect(() => {
    void ensureLoaded()
  }, [ensureLoaded])
  const [loadingLines, setLoadingLines] = useState(false)
  const [doneNames, setDoneNames] = useState<string[]>([])
  const [fault, setFault] = useState<{ key: number; col: string } | null>(null)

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
  const { form, setForm, formRef, errors, doc } = dform
  const { standalone, lines } = form
  const priceEditable = kind === 'purchase' && settingNotFalse(config.tra_ncc_cho_sua_gia)
  const allowNegative = settingExactlyTrue(config.allow_negative_stock)
  const warehouseOf = (l: ReturnLine) => (standalone ? l.warehouse_id : form.warehouseId)

  const chooseOrder = async (id: string) => {
    const o = orders.rows.find((r) => String(r.id) === id)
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

  const setLine = (key: number, patch: Partial<ReturnLine> | ((l: ReturnLine) => ReturnLine)) => {
    setForm(
      (f) => ({
        ...f,
        lines: f.lines.map((l) => (l.key === key ? (typeof patch === 'function' ? patch(l) : { ...l, ...patch }) : l)),
      }),
      ['lines', 'form'],
    )
    setFault(null)
  }
  const productMap = useMemo(() => new Map(products.rows.map((p) => [p.id, p])), [products.rows])
  const factorOf = (l: ReturnLine, unit = l.unit) => detailFactor(details.of(l.product_id), unit)
  const baseUnitOf = (l: ReturnLine) => details.of(l.product_id)?.unit ?? productMap.get(l.product_id)?.unit ?? ''
  const nameOf = (l: ReturnLine) => l.product_name || productMap.get(l.product_id)?.name || ''

  const save = async () => {
    if (dform.saving) return
    const refusal = validateReturn(
      form,
      { kind, mustRound: caches.mustRound, allowNegative, factorOf, baseUnitOf, nameOf, onHandOf: caches.onHandOf },
      t,
    )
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

  const { total, goods } = returnTotals(lines, readOnly && doc && typeof doc.total === 'number' ? doc.total : undefined)
  const orderOptions = orders.rows.map((o) => ({
    value: String(o.id),
    label: [o.order_no, o[k.partyNameKey]].filter(Boolean).join(' - '),
  }))
  if (form.orderId && !orderOptions.some((o) => o.value === form.orderId) && doc)
    orderOptions.unshift({ value: form.orderId, label: String(doc[k.orderNoKey] ?? form.orderId) })
  const warehouseOptions = warehouses.rows.map((w) => ({ value: w.id, label: w.name }))
  const no = doc?.return_no ?? ''
  const title =
    state.mode === 'view'
      ? t('returns.viewTitle', { no })
      : state.mode === 'edit'
        ? t('returns.editTitle', { no })
        : tk('newTitle')
  const columns = returnColumns({
    kind,
    standalone,
    readOnly,
    priceMode: priceMode(kind, standalone, priceEditable, readOnly),
    anyLot: lines.some((l) => l.track_lot) || (readOnly && lines.some((l) => l.lot_serial)),
    productOptions: products.rows.map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name })),
    warehouseOptions,
    warehouseList: warehouses.select,
    productList: products.select,
    createWarehouse: (name) => quickCreate('/warehouses', name, warehouses.reload),
    searchProducts: products.search,
    chooseProduct: (l, v) => {
      const p = productMap.get(v)
      setLine(l.key, {
        product_id: v,
        product_name: p?.name ?? '',
        unit: p?.unit ?? '',
        unit_price: Number(p?.default_price) || 0,
        track_lot: !!p?.track_lot_serial,
        lot_serial: '',
      })
      void details.get(v)
    },
    nameOf: (l) => nameOf(l) || l.product_id,
    unitsOf: (l) => unitsOfDetail(details.of(l.product_id), l.unit),
    factorOf,
    baseUnitOf,
    mustRound: caches.mustRound,
    warehouseOf,
    onHandOf: (l) =>
      kind === 'purchase' && !standalone && form.warehouseId && l.product_id
        ? caches.onHandOf(form.warehouseId, l.product_id)
        : undefined,
    lotsOf: caches.lotsOf,
    setLine,
    removeLine: (key) => setForm((f) => ({ ...f, lines: f.lines.filter((x) => x.key !== key) }), ['lines']),
  })

  const footer = readOnly ? (
    <>
      <Button variant="outline" onClick={frame.close}>
        {t('returns.close')}
      </Button>
      <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>
        {t('returns.duplicate')}
      </Button>
      <Button onClick={() => frame.open('edit', state.id, state.row)}>{t('returns.edit')}</Button>
    </>
  ) : (
    <>
      <Button variant="outline" onClick={frame.close}>
        {t('returns.cancel')}
      </Button>
      <Button loading={dform.saving} disabled={!dform.loaded} onClick={() => void save()}>
        {t('returns.save')}
      </Button>
    </>
  )

  return (
    <Modal
      open
      drawer
      onClose={frame.close}
      title={title}
      footer={footer}
      onSave={!readOnly && dform.loaded ? () => void save() : undefined}
    >
      <div ref={dform.root}>
        {state.mode === 'new' && (
          <div className="mb-3 rounded-lg border p-3">
            {/* The switch names itself to assistive technology; the text beside it is for the eye. */}
            <label className="flex items-center gap-2 text-sm font-medium">
              <Switch
                checked={standalone}
                label={t('returns.standalone')}
                onChange={(v) => {
                  setForm(
                    (f) => ({ ...f, standalone: v, orderId: '', partyId: '', lines: v ? [emptyReturnLine()] : [] }),
                    ['party', 'order', 'warehouse', 'lines', 'form'],
                  )
                  setDoneNames([])
                  setFault(null)
                }}
              />
              <span aria-hidden>{t('returns.standalone')}</span>
            </label>
            {standalone && <p className="mt-1 text-xs text-muted-foreground">{t('returns.standaloneHint')}</p>}
          </div>
        )}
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
              onChange={(v) => void chooseOrder(v)}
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
              onCreate={readOnly ? undefined : (name) => quickCreate(k.partyPath, name, parties.reload)}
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
              {...warehouses.select}
            />
          )}
          <Input
            label={t('returns.note')}
            value={form.note}
            disabled={readOnly}
            onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))}
          />
        </div>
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
        {!standalone && form.orderId && !loadingLines && lines.length === 0 && state.mode === 'new' && (
          <p className="mb-2 text-sm text-warning">{t('returns.nothingLeft')}</p>
        )}
        {(lines.length > 0 || standalone) && (
          <LineGrid
            lines={lines}
            columns={columns}
            onAdd={
              standalone && !readOnly
                ? () => setForm((f) => ({ ...f, lines: [...f.lines, emptyReturnLine()] }))
                : undefined
            }
            addLabel={t('returns.addLine')}
            lineClass={(l) => (nothingLeft(l) ? 'opacity-50' : undefined)}
            invalidLine={errors.lines ? fault?.key : null}
            invalidColumn={errors.lines ? fault?.col : null}
          />
        )}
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
        {errors.lines && (
          <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">
            {errors.lines}
          </p>
        )}
      </div>
    </Modal>
  )
}
