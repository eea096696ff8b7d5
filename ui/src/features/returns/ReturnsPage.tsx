import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Plus, RotateCcw, Undo2 } from 'lucide-react'
import { api, payload } from '../../api/client'
import { showNotice } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { useCompanySettings } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { Switch } from '../../components/ConfirmDialog'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { DocumentPage } from '../../components/document/DocumentPage'
import { settingExactlyTrue, settingNotFalse } from '../../lib/settingFlags'
import { formatDate, formatMoney, formatNumber, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import type { PageEntry } from '../../layout/pages'
import { LineGrid, type LineColumn } from '../../components/document/LineGrid'
import { removeColumn, WIDTH } from '../../components/document/columns'
import { useLineCaches } from '../../components/document/caches'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { quickCreate, showSaveError, useDocFrame, type DrawerState } from '../../components/document/frame'
import { breaksWholeUnit, lotLabel, mixedUnits, normUnit, roundHalfUp, type ProductLite, type ProductUnitRow } from '../../components/document/lines'

export type ReturnKind = 'sale' | 'purchase'

interface KindConfig {
  path: string
  orderPath: string
  orderKey: 'sale_order_id' | 'purchase_order_id'
  orderNoKey: 'sale_order_no' | 'purchase_order_no'
  partyKey: 'customer_id' | 'supplier_id'
  partyNameKey: 'customer_name' | 'supplier_name'
  partyPath: string
  priceKey: 'unit_price' | 'cost_price'
  doneKey: 'sold' | 'bought'
  docType: string
  icon: typeof Undo2
}

export const KINDS: Record<ReturnKind, KindConfig> = {
  sale: { path: '/sale-returns', orderPath: '/sales', orderKey: 'sale_order_id', orderNoKey: 'sale_order_no', partyKey: 'customer_id', partyNameKey: 'customer_name', partyPath: '/customers', priceKey: 'unit_price', doneKey: 'sold', docType: 'sale_return', icon: Undo2 },
  purchase: { path: '/purchase-returns', orderPath: '/purchases', orderKey: 'purchase_order_id', orderNoKey: 'purchase_order_no', partyKey: 'supplier_id', partyNameKey: 'supplier_name', partyPath: '/suppliers', priceKey: 'cost_price', doneKey: 'bought', docType: 'purchase_return', icon: RotateCcw },
}

/** What the page knows of a product: its base unit, its units and whether it tracks lots. */
export interface ProductDetail {
  unit: string
  units: ProductUnitRow[]
  track_lot_serial: boolean
}

/** Base units in one `unit`; unknown details, a missing unit and a non-positive factor count as 1. */
export function detailFactor(d: ProductDetail | undefined, unit: string | undefined): number {
  if (!d || !unit || unit === d.unit) return 1
  const f = d.units.find((u) => u.unit_name === unit)?.conversion_factor
  return typeof f === 'number' && Number.isFinite(f) && f > 0 ? f : 1
}

export interface ReturnableEntry {
  product_id: string
  product_name?: string
  unit: string
  unit_price?: number
  cost_price?: number
  sold?: number
  bought?: number
  returned: number
  returnable: number
  discount_pct?: number
  vat_pct?: number
  track_lot?: boolean
  lots?: string[]
}

export interface ReturnLine {
  key: number
  product_id: string
  product_name: string
  unit: string
  quantity: number
  unit_price: number
  lot_serial: string
  warehouse_id: string
  vat_pct: number
  discount_pct: number
  track_lot: boolean
  lots: string[]
  source: boolean
  done_base?: number
  returned_base?: number
  returnable_base?: number
  /** Supplier returns: the source cost per base unit, the ceiling of the price. */
  cost_base?: number
}

let seq = 0
export const emptyReturnLine = (): ReturnLine => ({ key: ++seq, product_id: '', product_name: '', unit: '', quantity: 0, unit_price: 0, lot_serial: '', warehouse_id: '', vat_pct: 0, discount_pct: 0, track_lot: false, lots: [], source: false })

const round6 = (x: number) => Math.round(x * 1e6) / 1e6

/** A source line: what was sold, returned and may still be returned, held in base units. */
export function lineFromReturnable(e: ReturnableEntry, kind: ReturnKind, d: ProductDetail | undefined, own = 0): ReturnLine {
  const f = detailFactor(d, e.unit)
  const price = Number(kind === 'sale' ? e.unit_price : e.cost_price) || 0
  return {
    ...emptyReturnLine(),
    product_id: e.product_id,
    product_name: e.product_name ?? '',
    unit: e.unit,
    unit_price: price,
    vat_pct: Number(e.vat_pct) || 0,
    discount_pct: Number(e.discount_pct) || 0,
    track_lot: !!(e.track_lot ?? d?.track_lot_serial),
    lots: Array.isArray(e.lots) ? e.lots.filter(Boolean) : [],
    source: true,
    done_base: (Number(kind === 'sale' ? e.sold : e.bought) || 0) * f,
    // An edited return gives its own quantity back to what may still be returned.
    returned_base: Math.max(0, (Number(e.returned) || 0) * f - own),
    returnable_base: (Number(e.returnable) || 0) * f + own,
    cost_base: price / f,
  }
}

/** The most a line may return in its own unit. */
export const maxInUnit = (l: ReturnLine, factor: number) => (l.returnable_base === undefined ? undefined : l.returnable_base / factor)

/** A new unit keeps the same goods and the same money: quantity divided, price multiplied by the ratio. */
export function changeUnit(l: ReturnLine, oldFactor: number, newFactor: number, unit: string): ReturnLine {
  const ratio = newFactor / oldFactor
  let q = l.quantity / ratio
  const max = maxInUnit(l, newFactor)
  if (max !== undefined && q > max) q = max
  return { ...l, unit, quantity: round6(q), unit_price: l.unit_price * ratio }
}

export function returnLineTotal(l: { quantity: number; unit_price: number; discount_pct: number; vat_pct: number }): number {
  const gross = roundHalfUp(l.quantity * l.unit_price)
  const net = gross - roundHalfUp((gross * (l.discount_pct || 0)) / 100)
  return net + roundHalfUp((net * (l.vat_pct || 0)) / 100)
}

interface StoredReturn {
  [k: string]: unknown
  id: string
  return_no: string
  return_date: number
  warehouse_id?: string | null
  warehouse_name?: string | null
  note?: string | null
  total?: number | null
  updated_at?: number | null
  items?: { product_id: string; product_name?: string; unit?: string; quantity: number; unit_price?: number; cost_price?: number; lot_serial?: string | null; warehouse_id?: string | null; vat_pct?: number | null; line_total?: number }[]
}

/** The product details of the page, read once per product; a failed read leaves factor 1. */
function useProductDetails() {
  const cache = useRef(new Map<string, ProductDetail>())
  const pending = useRef(new Map<string, Promise<ProductDetail | undefined>>())
  const [, bump] = useState(0)
  const get = useCallback((id: string): Promise<ProductDetail | undefined> => {
    if (cache.current.has(id)) return Promise.resolve(cache.current.get(id))
    const have = pending.current.get(id)
    if (have) return have
    const p = api.get(`/products/${encodeURIComponent(id)}`).then(
      (res) => {
        const d = payload<Record<string, unknown>>(res.data) ?? {}
        const prod = (d.product && typeof d.product === 'object' ? d.product : d) as Record<string, unknown>
        const det: ProductDetail = {
          unit: String(d.unit ?? prod.unit ?? ''),
          units: Array.isArray(d.units) ? (d.units as ProductUnitRow[]) : Array.isArray(prod.units) ? (prod.units as ProductUnitRow[]) : [],
          track_lot_serial: !!(d.track_lot_serial ?? prod.track_lot_serial),
        }
        cache.current.set(id, det)
        bump((n) => n + 1)
        return det
      },
      () => undefined,
    )
    pending.current.set(id, p)
    return p
  }, [])
  const many = useCallback(async (ids: string[]) => {
    await Promise.all([...new Set(ids)].map(get))
    return cache.current
  }, [get])
  return { get, many, of: (id: string) => cache.current.get(id) }
}

type Frame = ReturnType<typeof useDocFrame<StoredReturn>>

export function ReturnForm({ kind, state, frame }: { kind: ReturnKind; state: DrawerState; frame: Frame }) {
  const { t } = useTranslation()
  const k = KINDS[kind]
  const tk = (key: string, v?: Record<string, unknown>) => t(`returns.${kind}.${key}`, v)
  const readOnly = state.mode === 'view'
  const isNew = state.mode === 'new' || state.mode === 'duplicate'
  const orders = usePickerList<Record<string, unknown>>(k.orderPath, {}, 1000)
  const parties = usePickerList<{ id: string; name: string }>(k.partyPath, {}, 5000)
  const products = usePickerList<ProductLite>('/products', {}, 5000)
  const warehouses = usePickerList<{ id: string; name: string }>('/warehouses', {}, 5000)
  const caches = useLineCaches()
  const details = useProductDetails()
  const { config, ensureLoaded } = useCompanySettings()
  useEffect(() => {
    void ensureLoaded()
  }, [ensureLoaded])
  const [date, setDate] = useState(todayIso())
  const [orderId, setOrderId] = useState('')
  const [partyId, setPartyId] = useState('')
  const [standalone, setStandalone] = useState(false)
  const [warehouseId, setWarehouseId] = useState('')
  const [note, setNote] = useState('')
  const [lines, setLines] = useState<ReturnLine[]>([])
  const [loadingLines, setLoadingLines] = useState(false)
  const [doneNames, setDoneNames] = useState<string[]>([])
  const [doc, setDoc] = useState<StoredReturn | null>(null)
  const [ready, setReady] = useState(state.mode === 'new')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const priceEditable = kind === 'purchase' && settingNotFalse(config.tra_ncc_cho_sua_gia)
  const allowNegative = settingExactlyTrue(config.allow_negative_stock)

  const loadReturnable = useCallback(async (id: string) => {
    const res = await api.get(`${k.path}/returnable/${encodeURIComponent(id)}`)
    const rows = payload<ReturnableEntry[]>(res.data)
    const list = Array.isArray(rows) ? rows : []
    const det = await details.many(list.map((e) => e.product_id))
    return { list, det }
  }, [k.path, details])

  const chooseOrder = async (id: string) => {
    setOrderId(id)
    setLines([])
    setDoneNames([])
    setError('')
    const o = orders.rows.find((r) => String(r.id) === id)
    setWarehouseId(String(o?.warehouse_id ?? ''))
    if (!id) return
    setLoadingLines(true)
    try {
      const { list, det } = await loadReturnable(id)
      setLines(list.filter((e) => e.returnable > 0).map((e) => lineFromReturnable(e, kind, det.get(e.product_id))))
      setDoneNames(list.filter((e) => !(e.returnable > 0)).map((e) => e.product_name ?? ''))
    } catch {
      showNotice(t('docs.frame.errLoad'), 'error')
    } finally {
      setLoadingLines(false)
    }
  }

  // A stored return: its lines, and for a source return what may still be returned with its own quantities given back.
  useEffect(() => {
    if (state.mode === 'new' || !state.id) return
    let live = true
    void (async () => {
      const d = await frame.load<StoredReturn>(state.id!)
      if (!live) return
      if (!d) {
        showNotice(t('docs.frame.errLoad'), 'error')
        return frame.close()
      }
      const copy = state.mode === 'duplicate'
      const srcId = String(d[k.orderKey] ?? '')
      setDoc(d)
      setDate(copy ? todayIso() : isoDateOf(d.return_date) || todayIso())
      setOrderId(srcId)
      setPartyId(String(d[k.partyKey] ?? ''))
      setStandalone(!srcId)
      setWarehouseId(d.warehouse_id ?? '')
      setNote(d.note ?? '')
      const items = d.items ?? []
      const det = await details.many(items.map((i) => i.product_id))
      const price = (i: (typeof items)[number]) => Number(kind === 'sale' ? i.unit_price : i.cost_price) || 0
      if (!srcId) {
        setLines(items.map((i) => ({
          ...emptyReturnLine(),
          product_id: i.product_id,
          product_name: i.product_name ?? '',
          unit: i.unit ?? det.get(i.product_id)?.unit ?? '',
          quantity: Number(i.quantity) || 0,
          unit_price: price(i),
          lot_serial: copy ? '' : (i.lot_serial ?? ''),
          warehouse_id: i.warehouse_id ?? d.warehouse_id ?? '',
          vat_pct: Number(i.vat_pct) || 0,
          track_lot: !!det.get(i.product_id)?.track_lot_serial,
        })))
        setReady(true)
        return
      }
      let list: ReturnableEntry[]
      try {
        list = (await loadReturnable(srcId)).list
      } catch {
        if (!live) return
        showNotice(t('docs.frame.errLoad'), 'error')
        return frame.close()
      }
      if (!live) return
      const ownBase = new Map<string, number>()
      if (!copy) for (const i of items) ownBase.set(i.product_id, (ownBase.get(i.product_id) ?? 0) + (Number(i.quantity) || 0) * detailFactor(det.get(i.product_id), i.unit))
      const out: ReturnLine[] = []
      for (const e of list) {
        const base = lineFromReturnable(e, kind, det.get(e.product_id), ownBase.get(e.product_id) ?? 0)
        const mine = items.filter((i) => i.product_id === e.product_id)
        if (mine.length === 0) {
          if (!copy) out.push(base)
          continue
        }
        for (const i of mine) {
          const unit = i.unit ?? e.unit
          // A copy takes the source price in the copied line's unit; an edit keeps its stored price.
          const p = copy ? (base.unit_price / detailFactor(det.get(e.product_id), e.unit)) * detailFactor(det.get(e.product_id), unit) : price(i)
          out.push({ ...base, key: ++seq, unit, quantity: Number(i.quantity) || 0, unit_price: p, lot_serial: copy ? '' : (i.lot_serial ?? '') })
        }
      }
      setLines(out)
      setReady(true)
    })()
    return () => {
      live = false
    }
  }, [])

  // Supplier returns: stock and lots of the issuing warehouse (standalone lines: their own).
  useEffect(() => {
    if (kind !== 'purchase') return
    for (const l of lines) {
      const w = standalone ? l.warehouse_id : warehouseId
      if (!w || !l.product_id) continue
      caches.ensureOnHand(w)
      if (l.track_lot) caches.ensureLots(l.product_id, w)
    }
  }, [kind, lines, standalone, warehouseId, caches.ensureOnHand, caches.ensureLots])

  const setLine = (key: number, patch: Partial<ReturnLine> | ((l: ReturnLine) => ReturnLine)) => {
    setLines((ls) => ls.map((l) => (l.key === key ? (typeof patch === 'function' ? patch(l) : { ...l, ...patch }) : l)))
    setError('')
  }
  const factorOf = (l: ReturnLine, unit = l.unit) => detailFactor(details.of(l.product_id), unit)
  const baseUnitOf = (l: ReturnLine) => details.of(l.product_id)?.unit ?? products.rows.find((p) => p.id === l.product_id)?.unit ?? ''
  const unitsOf = (l: ReturnLine) => {
    const d = details.of(l.product_id)
    const out: string[] = []
    for (const u of [d?.unit, ...(d?.units ?? []).map((x) => x.unit_name)]) if (u && !out.includes(u)) out.push(u)
    if (l.unit && !out.includes(l.unit)) out.unshift(l.unit)
    return out
  }
  const productMap = useMemo(() => new Map(products.rows.map((p) => [p.id, p])), [products.rows])

  const validate = (): string => {
    const withQty = lines.filter((l) => l.product_id && l.quantity !== 0)
    if (standalone) {
      if (!partyId) return tk('errParty')
      if (!lines.some((l) => l.product_id && l.quantity > 0)) return t('returns.errNoLines')
      if (withQty.some((l) => !l.warehouse_id)) return t('returns.errWarehouseLines')
    } else {
      if (!warehouseId) return tk('errWarehouse')
      if (!orderId) return tk('errOrder')
      if (withQty.length === 0) return tk('errQty')
    }
    const noLot = withQty.find((l) => l.track_lot && !l.lot_serial.trim())
    if (noLot) return t('docs.lines.lotRequired', { code: noLot.product_name || productMap.get(noLot.product_id)?.name || '' })
    if (withQty.some((l) => breaksWholeUnit(baseUnitOf(l), l.quantity, factorOf(l), caches.mustRound))) return t('docs.lines.mustWhole')
    if (kind === 'purchase' && !standalone && !allowNegative) {
      for (const l of withQty) {
        const onHand = caches.onHandOf(warehouseId, l.product_id)
        if (onHand !== undefined && l.quantity > onHand / factorOf(l)) {
          return t('docs.lines.overStockBlock', { code: l.product_name, stock: mixedUnits(onHand, factorOf(l), l.unit, baseUnitOf(l)) })
        }
      }
    }
    return ''
  }

  const save = async () => {
    const msg = validate()
    setError(msg)
    if (msg) return
    const saved = lines.filter((l) => l.product_id && l.quantity !== 0)
    const body: Record<string, unknown> = {
      return_date: toSeconds(date),
      warehouse_id: standalone ? (saved.find((l) => l.warehouse_id)?.warehouse_id ?? warehouseId) : warehouseId,
      note,
      items: saved.map((l) => {
        const it: Record<string, unknown> = { product_id: l.product_id, unit: l.unit, quantity: l.quantity, [k.priceKey]: l.unit_price }
        if (standalone) {
          it.warehouse_id = l.warehouse_id
          it.vat_pct = l.vat_pct
        }
        if (l.track_lot && l.lot_serial.trim()) it.lot_serial = l.lot_serial.trim()
        return it
      }),
    }
    if (standalone) body[k.partyKey] = partyId
    else body[k.orderKey] = orderId
    setBusy(true)
    try {
      const id = state.mode === 'edit' ? state.id : undefined
      await frame.save(body, { id, expectedUpdatedAt: id ? (doc?.updated_at ?? null) : undefined })
      frame.close()
      frame.list.refetch()
    } catch (e) {
      showSaveError(e, t('returns.errSave'))
    } finally {
      setBusy(false)
    }
  }

  const total = readOnly && doc && typeof doc.total === 'number' ? doc.total : lines.reduce((s, l) => s + returnLineTotal(l), 0)
  const goods = lines.reduce((s, l) => s + roundHalfUp(l.quantity * l.unit_price), 0)
  const anyLot = lines.some((l) => l.track_lot) || (readOnly && lines.some((l) => l.lot_serial))
  const orderOptions = orders.rows.map((o) => ({ value: String(o.id), label: [o.order_no, o[k.partyNameKey]].filter(Boolean).join(' - ') }))
  if (orderId && !orderOptions.some((o) => o.value === orderId) && doc) orderOptions.unshift({ value: orderId, label: String(doc[k.orderNoKey] ?? orderId) })
  const warehouseOptions = warehouses.rows.map((w) => ({ value: w.id, label: w.name }))
  const no = doc?.return_no ?? ''
  const title = state.mode === 'view' ? t('returns.viewTitle', { no }) : state.mode === 'edit' ? t('returns.editTitle', { no }) : tk('newTitle')

  const lotCell = (l: ReturnLine, n: number) => {
    if (!l.track_lot) return readOnly && l.lot_serial ? l.lot_serial : '—'
    if (kind === 'sale') {
      const opts = l.lots.map((x) => ({ value: x, label: x }))
      if (l.lot_serial && !l.lots.includes(l.lot_serial)) opts.unshift({ value: l.lot_serial, label: l.lot_serial })
      return (
        <SelectField
          ariaLabel={`${t('returns.colLot')} ${n}`}
          options={opts}
          value={l.lot_serial}
          disabled={readOnly}
          placeholder={t('returns.chooseLot')}
          className={!l.lot_serial && !readOnly ? 'rounded-lg ring-2 ring-warning' : ''}
          onChange={(v) => setLine(l.key, { lot_serial: v })}
          onCreate={readOnly ? undefined : (text) => {
            setLine(l.key, (x) => ({ ...x, lot_serial: text.trim(), lots: x.lots.includes(text.trim()) ? x.lots : [...x.lots, text.trim()] }))
            return text.trim()
          }}
          createLabel={(text) => t('docs.frame.addQuoted', { name: text })}
        />
      )
    }
    const w = standalone ? l.warehouse_id : warehouseId
    const f = factorOf(l)
    const opts = (w ? caches.lotsOf(l.product_id, w) : []).map((x) => ({ value: x.lot_serial ?? '', label: lotLabel(x, f, l.unit, baseUnitOf(l)) }))
    if (l.lot_serial && !opts.some((o) => o.value === l.lot_serial)) opts.unshift({ value: l.lot_serial, label: l.lot_serial })
    return (
      <SelectField
        ariaLabel={`${t('returns.colLot')} ${n}`}
        options={opts}
        value={l.lot_serial}
        disabled={readOnly || !w}
        placeholder={t('returns.chooseLot')}
        className={!l.lot_serial && !readOnly ? 'rounded-lg ring-2 ring-warning' : ''}
        onChange={(v) => setLine(l.key, { lot_serial: v })}
      />
    )
  }

  const priceCell = (l: ReturnLine, n: number) => {
    if (kind === 'sale' && !standalone) return formatNumber(l.unit_price, 2)
    if (kind === 'purchase' && !standalone) {
      const ceiling = l.cost_base !== undefined ? l.cost_base * factorOf(l) : undefined
      if (!priceEditable || readOnly) return formatNumber(l.unit_price, 2)
      return (
        <div className="min-w-32">
          <NumberField ariaLabel={`${t('returns.colPrice')} ${n}`} value={l.unit_price} min={0} max={ceiling} decimals={2} onChange={(v) => setLine(l.key, { unit_price: ceiling !== undefined ? Math.min(Math.max(0, v), ceiling) : v })} />
          {ceiling !== undefined && l.unit_price < ceiling - 0.005 && <p className="mt-0.5 text-xs text-warning">{t('returns.belowCost')}</p>}
        </div>
      )
    }
    return <NumberField ariaLabel={`${t('returns.colPrice')} ${n}`} value={l.unit_price} min={0} decimals={2} disabled={readOnly} onChange={(v) => setLine(l.key, { unit_price: v })} />
  }

  const inUnitOf = (l: ReturnLine, base: number | undefined) => formatNumber((base ?? 0) / factorOf(l), 3)
  const figure = (key: string, label: string, of: (l: ReturnLine) => number | undefined): LineColumn<ReturnLine> => ({
    key, label, width: 120, align: 'right', render: (l) => <span className="leading-9">{inUnitOf(l, of(l))}</span>,
  })
  const columns: (LineColumn<ReturnLine> | false)[] = [
    {
      key: 'product',
      label: t('returns.colProduct'),
      width: WIDTH.product,
      grow: true,
      render: (l, c) =>
        standalone && !readOnly ? (
          <SelectField
            compact
            ariaLabel={c.name}
            options={products.rows.map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name }))}
            value={l.product_id}
            placeholder={t('returns.choose')}
            onChange={(v) => {
              const p = productMap.get(v)
              setLine(l.key, { product_id: v, product_name: p?.name ?? '', unit: p?.unit ?? '', unit_price: Number(p?.default_price) || 0, track_lot: !!p?.track_lot_serial, lot_serial: '' })
              void details.get(v)
            }}
            onSearchChange={products.search}
          />
        ) : (
          <span className="block py-2">{l.product_name || productMap.get(l.product_id)?.name || l.product_id}</span>
        ),
    },
    standalone && {
      key: 'warehouse',
      label: t('returns.colWarehouseLine'),
      width: WIDTH.warehouse,
      render: (l, c) => <SelectField compact ariaLabel={c.name} options={warehouseOptions} value={l.warehouse_id} disabled={readOnly} placeholder={t('returns.choose')} onChange={(v) => setLine(l.key, { warehouse_id: v, lot_serial: '' })} onCreate={readOnly ? undefined : (name) => quickCreate('/warehouses', name, warehouses.reload)} />,
    },
    {
      key: 'unit',
      label: t('returns.colUnit'),
      width: WIDTH.unit,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          searchable={false}
          options={unitsOf(l).map((u) => ({ value: u, label: u }))}
          value={l.unit}
          disabled={readOnly || (l.source && (l.returnable_base ?? 0) < 1e-9) || !l.product_id}
          onChange={(u) => setLine(l.key, (x) => changeUnit(x, factorOf(x), factorOf(x, u), u))}
        />
      ),
    },
    !standalone && figure('done', tk('colDone'), (l) => l.done_base),
    !standalone && figure('returned', t('returns.colReturned'), (l) => l.returned_base),
    !standalone && figure('returnable', t('returns.colReturnable'), (l) => l.returnable_base),
    {
      key: 'quantity',
      label: t('returns.colQty'),
      width: WIDTH.money,
      enterAdds: true,
      render: (l, c) => {
        const f = factorOf(l)
        const max = maxInUnit(l, f)
        const nothing = l.source && (l.returnable_base ?? 0) < 1e-9
        const w = standalone ? l.warehouse_id : warehouseId
        const onHand = kind === 'purchase' && !standalone && w && l.product_id ? caches.onHandOf(w, l.product_id) : undefined
        const over = onHand !== undefined && l.quantity > onHand / f
        return (
          <div>
            <NumberField
              ariaLabel={c.name}
              value={l.quantity}
              min={0}
              max={max}
              decimals={caches.mustRound.has(normUnit(l.unit)) ? 0 : 2}
              disabled={readOnly || nothing}
              onChange={(q) => setLine(l.key, { quantity: max !== undefined && q > max ? max : q })}
            />
            {onHand !== undefined && <p className={`mt-0.5 text-xs ${over ? 'text-warning' : 'text-muted-foreground'}`}>{`${t('docs.lines.stock')} ${mixedUnits(onHand, f, l.unit, baseUnitOf(l))}${over ? ` ⚠ ${t('docs.lines.overStock')}` : ''}`}</p>}
          </div>
        )
      },
    },
    { key: 'price', label: t('returns.colPrice'), width: WIDTH.money, align: 'right', render: (l, c) => { const v = priceCell(l, c.n); return typeof v === 'string' ? <span className="leading-9">{v}</span> : v } },
    standalone && {
      key: 'vat',
      label: t('returns.colVat'),
      width: WIDTH.pct,
      render: (l, c) => <NumberField ariaLabel={c.name} value={l.vat_pct} min={0} max={100} decimals={2} disabled={readOnly} onChange={(v) => setLine(l.key, { vat_pct: v })} />,
    },
    anyLot && { key: 'lot', label: t('returns.colLot'), width: WIDTH.lot, render: (l, c) => { const v = lotCell(l, c.n); return typeof v === 'string' ? <span className="leading-9">{v}</span> : v } },
    { key: 'amount', label: t('returns.colAmount'), width: WIDTH.amount + 16, align: 'right', render: (l) => <span className="block whitespace-nowrap leading-9 tabular-nums">{formatMoney(returnLineTotal(l))}</span> },
    standalone && !readOnly && removeColumn<ReturnLine>({ label: t('returns.deleteLine'), onRemove: (l) => setLines((ls) => ls.filter((x) => x.key !== l.key)) }),
  ]

  const footer = readOnly ? (
    <>
      <Button variant="outline" onClick={frame.close}>{t('returns.close')}</Button>
      <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>{t('returns.duplicate')}</Button>
      <Button onClick={() => frame.open('edit', state.id, state.row)}>{t('returns.edit')}</Button>
    </>
  ) : (
    <>
      <Button variant="outline" onClick={frame.close}>{t('returns.cancel')}</Button>
      <Button loading={busy} disabled={!ready} onClick={() => void save()}>{t('returns.save')}</Button>
    </>
  )

  return (
    <Modal open drawer onClose={frame.close} title={title} footer={footer}>
      {state.mode === 'new' && (
        <div className="mb-3 rounded-lg border p-3">
          {/* The switch names itself to assistive technology; the text beside it is for the eye. */}
          <label className="flex items-center gap-2 text-sm font-medium">
            <Switch
              checked={standalone}
              label={t('returns.standalone')}
              onChange={(v) => {
                setStandalone(v)
                setOrderId('')
                setPartyId('')
                setDoneNames([])
                setLines(v ? [emptyReturnLine()] : [])
              }}
            />
            <span aria-hidden>{t('returns.standalone')}</span>
          </label>
          {standalone && <p className="mt-1 text-xs text-muted-foreground">{t('returns.standaloneHint')}</p>}
        </div>
      )}
      <div className="mb-3 grid gap-3 sm:grid-cols-4">
        <DateField label={t('returns.date')} required value={date} disabled={readOnly} onChange={setDate} />
        {!standalone ? (
          <SelectField label={tk('order')} required options={orderOptions} value={orderId} disabled={!isNew || state.mode === 'duplicate' || readOnly} loading={orders.loading} placeholder={t('returns.chooseOrder')} onChange={(v) => void chooseOrder(v)} onSearchChange={orders.search} />
        ) : (
          <SelectField
            label={tk('party')}
            required
            options={parties.rows.map((p) => ({ value: p.id, label: p.name }))}
            value={partyId}
            disabled={readOnly}
            placeholder={t('returns.choose')}
            onChange={setPartyId}
            onCreate={readOnly ? undefined : (name) => quickCreate(k.partyPath, name, parties.reload)}
            onSearchChange={parties.search}
          />
        )}
        {!standalone && (
          <SelectField label={tk('warehouse')} required options={warehouseOptions} value={warehouseId} disabled={readOnly} placeholder={t('returns.choose')} onChange={setWarehouseId} />
        )}
        <Input label={t('returns.note')} value={note} disabled={readOnly} onChange={(e) => setNote(e.target.value)} />
      </div>
      {loadingLines && <p role="status" className="text-muted-foreground">{t('returns.loading')}</p>}
      {doneNames.length > 0 && <p className="mb-2 text-sm text-muted-foreground">{t('returns.allReturned', { names: doneNames.join(', ') })}</p>}
      {!standalone && orderId && !loadingLines && ready !== false && lines.length === 0 && state.mode === 'new' && <p className="mb-2 text-sm text-warning">{t('returns.nothingLeft')}</p>}
      {(lines.length > 0 || standalone) && (
        <LineGrid
          lines={lines}
          columns={columns}
          onAdd={standalone && !readOnly ? () => setLines((ls) => [...ls, emptyReturnLine()]) : undefined}
          addLabel={t('returns.addLine')}
          lineClass={(l) => (l.source && (l.returnable_base ?? 0) < 1e-9 ? 'opacity-50' : undefined)}
        />
      )}
      <div className="mt-3 text-right text-sm">
        {readOnly && Math.abs(total - goods) > 0.5 && (
          <>
            <p>{t('returns.goodsBeforeTax', { amount: formatMoney(goods) })}</p>
            <p>{standalone ? t('returns.vatLine', { amount: formatMoney(total - goods) }) : t('returns.sourceDiff', { amount: formatMoney(total - goods) })}</p>
          </>
        )}
        <p className="font-semibold">{t('returns.total', { amount: formatMoney(total) })}</p>
      </div>
      {error && <p role="alert" className="mt-2 text-sm text-destructive">{error}</p>}
    </Modal>
  )
}

export function ReturnsPage({ entry, kind }: { entry?: PageEntry; kind: ReturnKind }) {
  const { t } = useTranslation()
  const k = KINDS[kind]
  const frame = useDocFrame<StoredReturn>({ path: k.path, pagePath: entry?.path ?? (kind === 'sale' ? '/sales-returns' : '/purchase-returns') })
  const { list, drawer, open, remove } = frame
  const ask = (r: StoredReturn) => remove(r.id, { title: t(`returns.${kind}.deleteTitle`), message: t('returns.deleteConfirm', { no: r.return_no }) })
  const columns: Column<StoredReturn>[] = [
    { key: 'return_no', title: t('returns.colNo'), render: (_v, r) => <DocNumberCell docType={k.docType} id={r.id} no={r.return_no} onRenamed={list.refetch} /> },
    { key: 'return_date', title: t('returns.colDate'), render: (v) => formatDate(Number(v)) },
    { key: k.orderNoKey, title: t(`returns.${kind}.colOrder`), sortable: false, render: (v) => (v ? String(v) : '—') },
    { key: k.partyNameKey, title: t(`returns.${kind}.party`) },
    { key: 'warehouse_name', title: t(`returns.${kind}.colWarehouse`), sortable: false },
    { key: 'total', title: t('returns.colTotal'), align: 'right', render: (v) => formatMoney(Number(v)) },
    { key: 'note', title: t('returns.colNote'), sortable: false, defaultHidden: kind === 'purchase', render: (v) => (v ? String(v) : '—') },
    { key: 'actions', render: (_v, r) => <DocRowActions name={r.return_no} onView={() => open('view', r.id, r)} onEdit={() => open('edit', r.id, r)} onDuplicate={() => open('duplicate', r.id, r)} onDelete={() => void ask(r)} /> },
  ]
  return (
    <DocumentPage
      icon={entry?.icon ?? k.icon}
      title={t(`returns.${kind}.title`)}
      subtitle={t(`returns.${kind}.subtitle`)}
      actions={
        <Button onClick={() => open('new')}>
          <Plus className="h-4 w-4" aria-hidden />
          {t('returns.add')}
        </Button>
      }
      search={{ placeholder: t('returns.search'), onChange: list.setSearch }}
      tableId={k.path.slice(1)}
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && <ReturnForm key={drawer.key} kind={kind} state={drawer} frame={frame} />}
    />
  )
}

export function SaleReturnsPage({ entry }: { entry?: PageEntry }) {
  return <ReturnsPage entry={entry} kind="sale" />
}

export function PurchaseReturnsPage({ entry }: { entry?: PageEntry }) {
  return <ReturnsPage entry={entry} kind="purchase" />
}
