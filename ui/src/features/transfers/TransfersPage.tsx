import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { ArrowLeftRight, Plus, Trash2 } from 'lucide-react'
import { usePickerList } from '../../api/pickers'
import { Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { formatDate, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import type { PageEntry } from '../../layout/pages'
import { useLineCaches, type LineCaches } from '../../components/document/caches'
import { LineGrid } from '../../components/document/LineGrid'
import { WIDTH } from '../../components/document/columns'
import { useDocForm } from '../../components/document/useDocForm'
import { ConsumptionPanel, type ConsumptionRef } from '../../components/document/ConsumptionPanel'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { QuickProductDialog } from '../../components/document/quickDialogs'
import { quickCreate, showSaveError, useDocFrame, type DrawerState } from '../../components/document/frame'
import { fetchConsumption } from './api'
import { breaksWholeUnit, consumedText, lotLabel, normUnit, stockHint, unitFactor, unitOptions, type ProductLite } from '../../components/document/lines'
import { DocListActions, exportDocList } from '../../components/document/pageParts'
import { DocumentPage } from '../../components/document/DocumentPage'

export type { ConsumptionLine }

export interface TransferRow {
  id: string
  transfer_no: string
  transfer_date: number
  from_warehouse_id?: string
  from_warehouse_name?: string | null
  to_warehouse_id?: string
  to_warehouse_name?: string | null
  note?: string | null
  updated_at?: number | null
  items?: StoredItem[] | null
  [k: string]: unknown
}

interface StoredItem {
  id?: string
  product_id: string
  unit: string
  quantity: number
  lot_serial?: string | null
  from_warehouse_id?: string | null
  to_warehouse_id?: string | null
}

export interface TransferLine {
  key: number
  id?: string
  product_id: string
  unit: string
  quantity: number
  lot_serial: string
  from_warehouse_id: string
  to_warehouse_id: string
}

export interface TransferForm {
  transfer_date: string
  from_warehouse_id: string
  to_warehouse_id: string
  note: string
  items: TransferLine[]
}

interface Warehouse {
  id: string
  name: string
  code?: string
}

interface ConsumptionLine {
  product_id: string
  warehouse_id: string
  lot_serial?: string | null
  consumed: number
}

let lineSeq = 0
export const emptyLine = (): TransferLine => ({ key: ++lineSeq, product_id: '', unit: '', quantity: 1, lot_serial: '', from_warehouse_id: '', to_warehouse_id: '' })

export const blankTransfer = (): TransferForm => ({ transfer_date: todayIso(), from_warehouse_id: '', to_warehouse_id: '', note: '', items: [emptyLine()] })

/** A line nobody touched: no product, no lot typed, no warehouse chosen. */
export const isUntouchedLine = (l: TransferLine) => !l.product_id && !l.lot_serial.trim() && !l.from_warehouse_id && !l.to_warehouse_id

/** The lines to save: untouched empty lines left at the end are dropped, not refused (one line always stays). */
export function withoutUntouchedEnd(items: TransferLine[]): TransferLine[] {
  let end = items.length
  while (end > 1 && isUntouchedLine(items[end - 1])) end--
  return end === items.length ? items : items.slice(0, end)
}

/** The form of a stored transfer; a line without warehouses takes the header's. */
export function formFromTransfer(d: TransferRow, mode: 'edit' | 'view' | 'duplicate', products: Map<string, ProductLite>): TransferForm {
  const items = (d.items ?? []).map<TransferLine>((it) => {
    const tracked = !!products.get(it.product_id)?.track_lot_serial
    return {
      key: ++lineSeq,
      id: mode === 'duplicate' ? undefined : it.id,
      product_id: it.product_id,
      unit: it.unit ?? '',
      quantity: Number(it.quantity) || 0,
      // A copy must pick its lots again, but a free lot text of an untracked product is kept.
      lot_serial: mode === 'duplicate' && tracked ? '' : (it.lot_serial ?? ''),
      from_warehouse_id: it.from_warehouse_id || d.from_warehouse_id || '',
      to_warehouse_id: it.to_warehouse_id || d.to_warehouse_id || '',
    }
  })
  return {
    transfer_date: mode === 'duplicate' ? todayIso() : isoDateOf(d.transfer_date) || todayIso(),
    from_warehouse_id: d.from_warehouse_id ?? '',
    to_warehouse_id: d.to_warehouse_id ?? '',
    note: d.note ?? '',
    items: items.length ? items : [emptyLine()],
  }
}

/** Consumed quantity of a line: same product, its destination and the same lot. */
export function lineConsumption(line: TransferLine, consumption: ConsumptionLine[]): number {
  const lot = line.lot_serial.trim()
  return consumption
    .filter((c) => c.product_id === line.product_id && c.warehouse_id === line.to_warehouse_id && (c.lot_serial ?? '').trim() === lot)
    .reduce((s, c) => s + (Number(c.consumed) || 0), 0)
}

export interface TransferErrors {
  above?: string
  under?: string
}

/** The browser's checks before saving; later rules of one place replace earlier ones. */
export function validateTransfer(f: TransferForm, products: Map<string, ProductLite>, mustRound: Set<string>, t: (k: string, v?: Record<string, unknown>) => string): TransferErrors {
  const e: TransferErrors = {}
  const withProduct = f.items.filter((l) => l.product_id)
  if (!withProduct.some((l) => l.quantity > 0) || f.items.some((l) => !l.product_id) || withProduct.some((l) => l.quantity <= 0)) e.under = t('transfers.errProducts')
  if (withProduct.some((l) => !l.from_warehouse_id)) e.above = t('transfers.errFrom')
  if (withProduct.some((l) => !l.to_warehouse_id)) e.above = t('transfers.errTo')
  if (withProduct.some((l) => l.from_warehouse_id && l.from_warehouse_id === l.to_warehouse_id)) e.above = t('transfers.errSame')
  const noLot = withProduct.find((l) => products.get(l.product_id)?.track_lot_serial && !l.lot_serial.trim())
  if (noLot) e.under = t('docs.lines.lotRequired', { code: products.get(noLot.product_id)?.name ?? '' })
  if (withProduct.some((l) => {
    const p = products.get(l.product_id)
    return breaksWholeUnit(p?.unit, l.quantity, unitFactor(p, l.unit), mustRound)
  })) e.under = t('docs.lines.mustWhole')
  return e
}

export function transferBody(f: TransferForm): Record<string, unknown> {
  return {
    transfer_date: toSeconds(f.transfer_date),
    from_warehouse_id: f.from_warehouse_id,
    to_warehouse_id: f.to_warehouse_id,
    note: f.note,
    items: f.items
      .filter((l) => l.product_id)
      .map((l) => ({ product_id: l.product_id, unit: l.unit, quantity: l.quantity, lot_serial: l.lot_serial.trim(), from_warehouse_id: l.from_warehouse_id, to_warehouse_id: l.to_warehouse_id })),
  }
}

type Frame = ReturnType<typeof useDocFrame<TransferRow>>

function lineCells(t: (k: string, v?: Record<string, unknown>) => string, { line, index, readOnly, products, productOptions, warehouseOptions, caches, showLot, consumed, onChange, onRemove, onQuickProduct, onQuickWarehouse, onProductSearch }: {
  line: TransferLine
  index: number
  readOnly: boolean
  products: Map<string, ProductLite>
  productOptions: { value: string; label: string }[]
  warehouseOptions: { value: string; label: string }[]
  caches: LineCaches
  showLot: boolean
  consumed: number
  onChange: (patch: Partial<TransferLine>) => void
  onRemove: () => void
  onQuickProduct: (name: string) => void
  onQuickWarehouse: (name: string) => Promise<string | null>
  onProductSearch: (q: string) => void
}): Record<string, ReactNode> {
  const p = products.get(line.product_id)
  const locked = consumed > 1e-9
  const factor = unitFactor(p, line.unit)
  const tracked = !!p?.track_lot_serial
  const onHand = line.product_id && line.from_warehouse_id ? caches.onHandOf(line.from_warehouse_id, line.product_id) : undefined
  const hint = onHand !== undefined && p ? stockHint(onHand, factor, line.unit || p.unit || '', p.unit ?? '', line.quantity) : null
  const lots = tracked && line.from_warehouse_id ? caches.lotsOf(line.product_id, line.from_warehouse_id) : []
  const lotOptions = lots.map((l) => ({ value: l.lot_serial ?? '', label: lotLabel(l, factor, line.unit || p?.unit || '', p?.unit ?? '') }))
  if (line.lot_serial && !lotOptions.some((o) => o.value === line.lot_serial)) lotOptions.unshift({ value: line.lot_serial, label: line.lot_serial })
  const n = index + 1
  return {
    product: (
      <>
        <SelectField
          compact
          ariaLabel={`${t('transfers.colProduct')} ${n}`}
          options={productOptions}
          value={line.product_id}
          disabled={readOnly || locked}
          placeholder={t('transfers.chooseProduct')}
          onChange={(v) => onChange({ product_id: v, unit: products.get(v)?.unit ?? '', lot_serial: '' })}
          onCreate={readOnly ? undefined : (text) => onQuickProduct(text)}
          createLabel={(text) => t('docs.quickProduct.option', { name: text })}
          onSearchChange={onProductSearch}
        />
      </>
    ),
    unit: (
      <>
        <SelectField
          compact
          ariaLabel={`${t('transfers.colUnit')} ${n}`}
          searchable={false}
          options={unitOptions(p, line.unit).map((u) => ({ value: u, label: u }))}
          value={line.unit}
          disabled={readOnly || locked || !p}
          placeholder="—"
          onChange={(v) => onChange({ unit: v })}
        />
      </>
    ),
    quantity: (
      <>
        <div title={locked ? t('docs.lock.tooltip') : undefined}>
          <NumberField
            value={line.quantity}
            min={locked ? consumed : 0}
            decimals={(line.unit || p?.unit) && caches.mustRound.has(normUnit(line.unit || p?.unit)) ? 0 : 2}
            disabled={readOnly}
            ariaLabel={`${t('transfers.colQty')} ${n}`}
            placeholder="0"
            onChange={(q) => onChange({ quantity: q })}
          />
        </div>
        {hint && <p className={`mt-0.5 text-xs ${hint.over ? 'text-warning' : 'text-muted-foreground'}`}>{hint.text}</p>}
        {locked && <p className="mt-0.5 text-xs text-warning" title={t('docs.lock.tooltip')}>{consumedText(consumed)}</p>}
      </>
    ),
    from: (
      <>
        <SelectField
          compact
          ariaLabel={`${t('transfers.colFrom')} ${n}`}
          options={warehouseOptions}
          value={line.from_warehouse_id}
          disabled={readOnly || locked}
          placeholder={t('transfers.chooseWarehouse')}
          onChange={(v) => onChange({ from_warehouse_id: v, lot_serial: '', to_warehouse_id: line.to_warehouse_id === v ? '' : line.to_warehouse_id })}
          onCreate={readOnly ? undefined : onQuickWarehouse}
        />
      </>
    ),
    to: (
      <>
        <SelectField
          compact
          ariaLabel={`${t('transfers.colTo')} ${n}`}
          options={warehouseOptions.filter((w) => w.value !== line.from_warehouse_id)}
          value={line.to_warehouse_id}
          disabled={readOnly || locked}
          placeholder={t('transfers.chooseWarehouse')}
          onChange={(v) => onChange({ to_warehouse_id: v })}
          onCreate={readOnly ? undefined : onQuickWarehouse}
        />
      </>
    ),
    lot: showLot ? (
      <>
          {tracked ? (
            <SelectField
              compact
              ariaLabel={`${t('transfers.colLot')} ${n}`}
              options={lotOptions}
              value={line.lot_serial}
              disabled={readOnly || locked || !line.from_warehouse_id}
              placeholder={t('transfers.chooseLot')}
              className={!line.lot_serial && !readOnly ? 'rounded-lg ring-2 ring-warning' : ''}
              onChange={(v) => onChange({ lot_serial: v })}
            />
          ) : (
            <input
              aria-label={`${t('transfers.colLot')} ${n}`}
              value={line.lot_serial}
              disabled={readOnly || locked}
              placeholder={t('transfers.lotPlaceholder')}
              onChange={(e) => onChange({ lot_serial: e.target.value })}
              className="h-9 w-full rounded-lg border px-3"
            />
          )}
      </>
    ) : null,
    remove: (
      <>
        {!readOnly && !locked && (
          <button type="button" aria-label={`${t('transfers.deleteLine')} ${n}`} className="rounded p-1 text-destructive hover:bg-accent" onClick={onRemove}>
            <Trash2 className="h-4 w-4" />
          </button>
        )}
      </>
    ),
  }
}

function TransferDrawer({ state, frame }: { state: DrawerState; frame: Frame }) {
  const { t } = useTranslation()
  const readOnly = state.mode === 'view'
  const products = usePickerList<ProductLite>('/products', {}, 5000)
  const warehouses = usePickerList<Warehouse>('/warehouses', {}, 5000)
  const caches = useLineCaches()
  const [created, setCreated] = useState<ProductLite[]>([])
  const productMap = useMemo(() => {
    const m = new Map<string, ProductLite>()
    for (const p of [...products.rows, ...created]) m.set(p.id, p)
    return m
  }, [products.rows, created])
  const row = state.row as TransferRow | undefined
  const mode = state.mode === 'duplicate' ? 'duplicate' : state.mode === 'view' ? 'view' : 'edit'
  const productsNow = useRef(productMap)
  productsNow.current = productMap
  // Until the stored transfer arrives (and when it cannot), the form holds the row's date and note.
  const doc = useDocForm<TransferForm, TransferRow>({
    mode: state.mode,
    id: state.id,
    blank: () => (state.mode === 'new' ? blankTransfer() : { ...blankTransfer(), transfer_date: state.mode === 'duplicate' ? todayIso() : isoDateOf(row?.transfer_date ?? 0) || todayIso(), note: row?.note ?? '' }),
    load: (id) => frame.load<TransferRow>(id),
    toForm: (d) => formFromTransfer(d, mode, productsNow.current),
    onLoaded: () => setCopyLots(state.mode === 'duplicate'),
  })
  const { form, setForm, errors, loaded } = doc
  const stored = doc.doc ?? (state.mode === 'new' ? null : (row ?? null))
  const [consumption, setConsumption] = useState<{ refs: ConsumptionRef[]; lines: ConsumptionLine[] }>({ refs: [], lines: [] })
  const [quick, setQuick] = useState<{ name: string; key: number } | null>(null)
  // A copy picks the lots of lot-tracked products again; which products track lots is known once the list is in.
  const [copyLots, setCopyLots] = useState(false)
  useEffect(() => {
    if (!copyLots || products.loading) return
    setCopyLots(false)
    setForm((f) => ({ ...f, items: f.items.map((l) => (productMap.get(l.product_id)?.track_lot_serial ? { ...l, lot_serial: '' } : l)) }))
  }, [copyLots, products.loading, productMap])

  // What already left the destinations of the stored transfer.
  useEffect(() => {
    if (state.mode === 'new' || state.mode === 'duplicate' || !state.id) return
    let live = true
    void fetchConsumption(state.id).then((c) => {
      if (live && c) setConsumption(c)
    })
    return () => {
      live = false
    }
  }, [])

  // Stock of every source warehouse in use, and the lots of lot-tracked lines.
  useEffect(() => {
    for (const l of form.items) {
      if (l.from_warehouse_id) caches.ensureOnHand(l.from_warehouse_id)
      if (l.product_id && l.from_warehouse_id && productMap.get(l.product_id)?.track_lot_serial) caches.ensureLots(l.product_id, l.from_warehouse_id)
    }
  }, [form.items, productMap, caches.ensureOnHand, caches.ensureLots])

  const productOptions = useMemo(() => [...productMap.values()].map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name })), [productMap])
  const warehouseOptions = useMemo(() => warehouses.rows.map((w) => ({ value: w.id, label: w.name })), [warehouses.rows])
  const showLot = form.items.some((l) => productMap.get(l.product_id)?.track_lot_serial || l.lot_serial.trim() !== '')

  const setLine = (key: number, patch: Partial<TransferLine>) => setForm((f) => ({ ...f, items: f.items.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['above', 'under'])
  const removeLine = (key: number) => setForm((f) => {
    const items = f.items.filter((l) => l.key !== key)
    return { ...f, items: items.length ? items : [emptyLine()] }
  })
  const quickWarehouse = (name: string) => quickCreate('/warehouses', name, warehouses.reload)
  const addLine = () => setForm((f) => ({ ...f, items: [...f.items, emptyLine()] }))
  const cellsOf = (l: TransferLine, index: number) =>
    lineCells(t, {
      line: l,
      index,
      readOnly,
      products: productMap,
      productOptions,
      warehouseOptions,
      caches,
      showLot,
      consumed: state.mode === 'duplicate' ? 0 : lineConsumption(l, consumption.lines),
      onChange: (patch) => setLine(l.key, patch),
      onRemove: () => removeLine(l.key),
      onQuickProduct: (name) => setQuick({ name, key: l.key }),
      onQuickWarehouse: quickWarehouse,
      onProductSearch: products.search,
    })

  const save = async () => {
    if (doc.saving || !loaded) return
    // An untouched empty line left at the end is not part of the transfer.
    const f = { ...form, items: withoutUntouchedEnd(form.items) }
    if (doc.refuse({ ...validateTransfer(f, productMap, caches.mustRound, t) }, ['above', 'under'])) return
    if (f.items.length !== form.items.length) setForm(f)
    const id = state.mode === 'edit' ? state.id : undefined
    const done = await doc.save(() => frame.save(transferBody(f), { id, expectedUpdatedAt: id ? doc.stamp.current : undefined }), {
      fallback: t('transfers.errSave'),
      onFailure: (e) => {
        showSaveError(e, t('transfers.errSave'))
        return true
      },
    })
    if (done.ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  const no = stored?.transfer_no ?? row?.transfer_no ?? ''
  const title = state.mode === 'view' ? t('transfers.viewTitle', { no }) : state.mode === 'edit' ? t('transfers.editTitle', { no }) : t('transfers.newTitle')
  const footer = readOnly ? (
    <>
      <Button variant="outline" onClick={frame.close}>{t('transfers.close')}</Button>
      <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>{t('transfers.duplicate')}</Button>
      <Button onClick={() => frame.open('edit', state.id, state.row)}>{t('transfers.edit')}</Button>
    </>
  ) : (
    <>
      <Button variant="outline" onClick={frame.close}>{t('transfers.cancel')}</Button>
      <Button loading={doc.saving} disabled={!loaded} onClick={() => void save()}>{t('transfers.save')}</Button>
    </>
  )

  return (
    <Modal open drawer onClose={frame.close} title={title} footer={footer} onSave={readOnly || !loaded ? undefined : () => void save()}>
      <div ref={doc.root}>
      {state.mode === 'edit' && <p className="mb-3 rounded-lg bg-info/10 p-2 text-sm text-info">{t('transfers.editHint')}</p>}
      {state.mode !== 'new' && state.mode !== 'duplicate' && <ConsumptionPanel kind="transfer" refs={consumption.refs} />}
      <div className="mb-3 grid max-w-3xl gap-3 sm:grid-cols-[12rem_1fr]">
        <DateField label={t('transfers.date')} required value={form.transfer_date} disabled={readOnly} onChange={(v) => setForm((f) => ({ ...f, transfer_date: v }))} />
        <Input label={t('transfers.note')} value={form.note} disabled={readOnly} onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))} />
      </div>
      {errors.above && <p role="alert" data-refusal="" className="mb-2 text-sm text-destructive">{errors.above}</p>}
      <LineGrid
        lines={form.items}
        columns={[
          { key: 'product', label: t('transfers.colProduct'), width: WIDTH.product, grow: true, render: (l, c) => cellsOf(l, c.index).product },
          { key: 'unit', label: t('transfers.colUnit'), width: WIDTH.unit, render: (l, c) => cellsOf(l, c.index).unit },
          { key: 'quantity', label: t('transfers.colQty'), width: WIDTH.quantity + 16, enterAdds: !readOnly, render: (l, c) => cellsOf(l, c.index).quantity },
          { key: 'from', label: t('transfers.colFrom'), width: WIDTH.warehouse + 10, render: (l, c) => cellsOf(l, c.index).from },
          { key: 'to', label: t('transfers.colTo'), width: WIDTH.warehouse + 10, render: (l, c) => cellsOf(l, c.index).to },
          // The lot's choice reads "LO-2401 — Tồn 6 hộp — HSD 30/06/2027": wide enough to show it whole.
          showLot && { key: 'lot', label: t('transfers.colLot'), width: WIDTH.lot + 80, render: (l, c) => cellsOf(l, c.index).lot },
          { key: 'remove', label: t('transfers.deleteLine'), width: WIDTH.remove, bare: true, render: (l, c) => cellsOf(l, c.index).remove },
        ]}
        onAdd={readOnly ? undefined : addLine}
      />
      {errors.under && <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">{errors.under}</p>}
      {!readOnly && (
        <Button variant="outline" size="sm" className="mt-3" onClick={addLine}>
          <Plus className="h-4 w-4" aria-hidden />
          {t('transfers.addLine')}
        </Button>
      )}
      </div>
      {quick && (
        <QuickProductDialog
          initialName={quick.name}
          onClose={() => setQuick(null)}
          onCreated={(p) => {
            setCreated((c) => [...c, p])
            setLine(quick.key, { product_id: p.id, unit: p.unit ?? '', lot_serial: '' })
            setQuick(null)
            void products.reload()
          }}
        />
      )}
    </Modal>
  )
}

export function TransfersPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const frame = useDocFrame<TransferRow>({ path: '/stock-transfers', pagePath: entry?.path ?? '/transfers' })
  const { list, drawer, open, remove } = frame

  const ask = (r: TransferRow) => remove(r.id, { title: t('transfers.deleteTitle'), message: t('transfers.deleteConfirm', { no: r.transfer_no }) })
  const columns: Column<TransferRow>[] = [
    { key: 'transfer_no', title: t('transfers.colNo'), render: (_v, r) => <DocNumberCell docType="transfer" id={r.id} no={r.transfer_no} onRenamed={list.refetch} /> },
    { key: 'transfer_date', title: t('transfers.colDate'), render: (v) => formatDate(Number(v)) },
    { key: 'from_warehouse_name', title: t('transfers.colFrom') },
    { key: 'to_warehouse_name', title: t('transfers.colTo') },
    { key: 'note', title: t('transfers.colNote'), render: (v) => (v ? String(v) : '—') },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.transfer_no}
          onView={() => open('view', r.id, r)}
          onEdit={() => open('edit', r.id, r)}
          onDuplicate={() => open('duplicate', r.id, r)}
          onDelete={() => void ask(r)}
        />
      ),
    },
  ]

  const exportRows = () =>
    exportDocList(
      list.data,
      'DieuChuyenKho',
      [t('transfers.colNo'), t('transfers.colDate'), t('transfers.colFrom'), t('transfers.colTo'), t('transfers.colNote')],
      (r) => [r.transfer_no, formatDate(r.transfer_date), r.from_warehouse_name ?? '', r.to_warehouse_name ?? '', r.note ?? ''],
    )

  return (
    <DocumentPage
      icon={ArrowLeftRight}
      title={t('transfers.title')}
      subtitle={t('transfers.subtitle')}
      actions={<DocListActions onExport={() => void exportRows()} onAdd={() => open('new')} addLabel={t('transfers.add')} />}
      search={{ placeholder: t('transfers.search'), onChange: list.setSearch }}
      tableId="transfers"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && <TransferDrawer key={drawer.key} state={drawer} frame={frame} />}
    />
  )
}
