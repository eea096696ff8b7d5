import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useWarehouseChoices } from '../../api/pickers'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { useFormProducts, useLineCaches } from '../../components/document/caches'
import { LineGrid } from '../../components/document/LineGrid'
import { useDocForm } from '../../components/document/useDocForm'
import { ConsumptionPanel, type ConsumptionRef } from '../../components/document/ConsumptionPanel'
import { QuickProductDialog } from '../../components/document/quickDialogs'
import { quickCreate, showSaveError, type DrawerState, type useDocFrame } from '../../components/document/frame'
import { isoDateOf, todayIso } from '../../lib/format'
import { fetchConsumption } from './api'
import { lineCells, transferColumns } from './transferLines'
import {
  blankTransfer,
  emptyLine,
  formFromTransfer,
  lineConsumption,
  transferBody,
  validateTransfer,
  withoutUntouchedEnd,
  type ConsumptionLine,
  type TransferForm,
  type TransferLine,
  type TransferRow,
} from './model'

// The drawer of one stock transfer: date and note, the lines on the shared
// grid with the source's stock and lots, what already left the destinations,
// and saving with the edit stamp.

interface Warehouse {
  id: string
  name: string
  code?: string
}

export type TransferFrame = ReturnType<typeof useDocFrame<TransferRow>>

export function TransferDrawer({ state, frame }: { state: DrawerState; frame: TransferFrame }) {
  const { t } = useTranslation()
  const readOnly = state.mode === 'view'
  const { products, productMap, addCreated } = useFormProducts()
  const warehouses = useWarehouseChoices<Warehouse>()
  const caches = useLineCaches()
  const row = state.row as TransferRow | undefined
  const mode = state.mode === 'duplicate' ? 'duplicate' : state.mode === 'view' ? 'view' : 'edit'
  const productsNow = useRef(productMap)
  productsNow.current = productMap
  // Until the stored transfer arrives (and when it cannot), the form holds the row's date and note.
  const doc = useDocForm<TransferForm, TransferRow>({
    mode: state.mode,
    id: state.id,
    blank: () =>
      state.mode === 'new'
        ? blankTransfer()
        : {
            ...blankTransfer(),
            transfer_date: state.mode === 'duplicate' ? todayIso() : isoDateOf(row?.transfer_date ?? 0) || todayIso(),
            note: row?.note ?? '',
          },
    load: (id) => frame.load<TransferRow>(id),
    toForm: (d) => formFromTransfer(d, mode, productsNow.current),
    onLoaded: () => setCopyLots(state.mode === 'duplicate'),
  })
  const { form, setForm, errors, loaded } = doc
  const stored = doc.doc ?? (state.mode === 'new' ? null : (row ?? null))
  const [consumption, setConsumption] = useState<{ refs: ConsumptionRef[]; lines: ConsumptionLine[] }>({
    refs: [],
    lines: [],
  })
  const [quick, setQuick] = useState<{ name: string; key: number } | null>(null)
  // A copy picks the lots of lot-tracked products again; which products track lots is known once the list is in.
  const [copyLots, setCopyLots] = useState(false)
  useEffect(() => {
    if (!copyLots || products.loading) return
    setCopyLots(false)
    setForm((f) => ({
      ...f,
      items: f.items.map((l) => (productMap.get(l.product_id)?.track_lot_serial ? { ...l, lot_serial: '' } : l)),
    }))
  }, [copyLots, products.loading, productMap, setForm])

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
    // The drawer is made afresh for each document: its mode and id hold for its life, so this is one load per opening.
  }, [state.mode, state.id])

  // Stock of every source warehouse in use, and the lots of lot-tracked lines.
  const { ensureOnHand, ensureLots } = caches
  useEffect(() => {
    for (const l of form.items) {
      if (l.from_warehouse_id) ensureOnHand(l.from_warehouse_id)
      if (l.product_id && l.from_warehouse_id && productMap.get(l.product_id)?.track_lot_serial)
        ensureLots(l.product_id, l.from_warehouse_id)
    }
  }, [form.items, productMap, ensureOnHand, ensureLots])

  const productOptions = useMemo(
    () => [...productMap.values()].map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name })),
    [productMap],
  )
  const warehouseOptions = useMemo(
    () => warehouses.rows.map((w) => ({ value: w.id, label: w.name })),
    [warehouses.rows],
  )
  const showLot = form.items.some((l) => productMap.get(l.product_id)?.track_lot_serial || l.lot_serial.trim() !== '')

  const setLine = (key: number, patch: Partial<TransferLine>) =>
    setForm((f) => ({ ...f, items: f.items.map((l) => (l.key === key ? { ...l, ...patch } : l)) }), ['above', 'under'])
  const removeLine = (key: number) =>
    setForm((f) => {
      const items = f.items.filter((l) => l.key !== key)
      return { ...f, items: items.length ? items : [emptyLine()] }
    })
  const quickWarehouse = (name: string) => quickCreate('/warehouses', name, warehouses.reload)
  const addLine = () => setForm((f) => ({ ...f, items: [...f.items, emptyLine(f.items[f.items.length - 1])] }))
  const cellsOf = (l: TransferLine, index: number) =>
    lineCells(t, {
      line: l,
      index,
      readOnly,
      products: productMap,
      productOptions,
      warehouseOptions,
      productList: products.select,
      warehouseList: warehouses.select,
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
    const done = await doc.save(
      () => frame.save(transferBody(f), { id, expectedUpdatedAt: id ? doc.stamp.current : undefined }),
      {
        fallback: t('transfers.errSave'),
        onFailure: (e) => {
          showSaveError(e, t('transfers.errSave'))
          return true
        },
      },
    )
    if (done.ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  const no = stored?.transfer_no ?? row?.transfer_no ?? ''
  const title =
    state.mode === 'view'
      ? t('transfers.viewTitle', { no })
      : state.mode === 'edit'
        ? t('transfers.editTitle', { no })
        : t('transfers.newTitle')
  const footer = readOnly ? (
    <>
      <Button variant="outline" onClick={frame.close}>
        {t('transfers.close')}
      </Button>
      <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>
        {t('transfers.duplicate')}
      </Button>
      <Button onClick={() => frame.open('edit', state.id, state.row)}>{t('transfers.edit')}</Button>
    </>
  ) : (
    <>
      <Button variant="outline" onClick={frame.close}>
        {t('transfers.cancel')}
      </Button>
      <Button loading={doc.saving} disabled={!loaded} onClick={() => void save()}>
        {t('transfers.save')}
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
      onSave={readOnly || !loaded ? undefined : () => void save()}
    >
      <div ref={doc.root}>
        {state.mode === 'edit' && (
          <p className="mb-3 rounded-lg bg-info/10 p-2 text-sm text-info">{t('transfers.editHint')}</p>
        )}
        {state.mode !== 'new' && state.mode !== 'duplicate' && (
          <ConsumptionPanel kind="transfer" refs={consumption.refs} />
        )}
        <div className="mb-3 grid max-w-3xl gap-3 sm:grid-cols-[12rem_1fr]">
          <DateField
            label={t('transfers.date')}
            required
            value={form.transfer_date}
            disabled={readOnly}
            onChange={(v) => setForm((f) => ({ ...f, transfer_date: v }))}
          />
          <Input
            label={t('transfers.note')}
            value={form.note}
            disabled={readOnly}
            onChange={(e) => setForm((f) => ({ ...f, note: e.target.value }))}
          />
        </div>
        {errors.above && (
          <p role="alert" data-refusal="" className="mb-2 text-sm text-destructive">
            {errors.above}
          </p>
        )}
        <LineGrid
          lines={form.items}
          columns={transferColumns(t, showLot, readOnly, cellsOf)}
          onAdd={readOnly ? undefined : addLine}
          addLabel={t('transfers.addLine')}
        />
        {errors.under && (
          <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">
            {errors.under}
          </p>
        )}
      </div>
      {quick && (
        <QuickProductDialog
          initialName={quick.name}
          onClose={() => setQuick(null)}
          onCreated={(p) => {
            addCreated(p)
            setLine(quick.key, { product_id: p.id, unit: p.unit ?? '', lot_serial: '' })
            setQuick(null)
            void products.reload()
          }}
        />
      )}
    </Modal>
  )
}
