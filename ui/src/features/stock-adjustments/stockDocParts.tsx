import { useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Plus, Trash2, type LucideIcon } from 'lucide-react'
import { api } from '../../api/client'
import { showApiError } from '../../api/errors'
import { useRefusalInSight } from '../../components/document/useDocForm'
import type { PickerList } from '../../api/pickers'
import { Button } from '../../components/Button'
import { DataTable, type Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { PageHeader } from '../../components/Display'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { SearchBox } from '../../components/SearchBox'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../components/dialogs'
import { isoDateOf, todayIso, toSeconds } from '../../lib/format'
import type { useDocFrame, DrawerState } from '../documents/frame'
import { lotLabel, unitOptions, type LotRow, type ProductLite } from '../documents/lines'

/*
 * The pieces the stock adjustment and stock disposal pages have in common:
 * the same list page, the same read-only drawer and form frame, and the same
 * product, warehouse, unit, lot and delete cells on a line. Each page passes
 * its text namespace, so every label and message stays the page's own.
 */

/** The text namespace of a stock document page. */
export type StockDocNs = 'adjustments' | 'disposals'

type StockFrame<Row extends { id: string }> = ReturnType<typeof useDocFrame<Row>>

/** The stored day is sent back unchanged while its date was not touched, so the time of day survives. */
export function documentDate(chosen: string, stored: { text: string; seconds: number } | null): number {
  return stored && stored.text === chosen ? stored.seconds : toSeconds(chosen)
}

/** Loads the document a view drawer shows; a document that is gone closes the drawer. */
export function useDrawerDoc<Row extends { id: string }>(state: DrawerState, frame: StockFrame<Row>): Row | null {
  const [doc, setDoc] = useState<Row | null>(null)
  useEffect(() => {
    let live = true
    void frame.load<Row>(state.id!).then((d) => {
      if (!live) return
      if (!d) frame.close()
      else setDoc(d)
    })
    return () => {
      live = false
    }
  }, [])
  return doc
}

/**
 * The state of a stock document form. An edit or a copy loads the document
 * first; a copy keeps today's date and no stored day, and `linesOf` is told
 * so it can drop what must not be copied. Until the load is done the form
 * cannot be saved.
 */
export function useStockDocForm<Row extends { id: string; note?: string | null }, Line extends { key: number }>(
  state: DrawerState,
  frame: StockFrame<Row>,
  emptyLine: () => Line,
  dateOf: (d: Row) => number,
  linesOf: (d: Row, copy: boolean) => Line[],
) {
  const [date, setDate] = useState(todayIso())
  const [note, setNote] = useState('')
  const [lines, setLines] = useState<Line[]>(() => [emptyLine()])
  const [doc, setDoc] = useState<Row | null>(null)
  const [ready, setReady] = useState(state.mode === 'new')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const stored = useRef<{ text: string; seconds: number } | null>(null)
  const editing = state.mode === 'edit'

  useEffect(() => {
    if (state.mode === 'new' || !state.id) return
    let live = true
    void frame.load<Row>(state.id).then((d) => {
      if (!live) return
      if (!d) return frame.close()
      const copy = state.mode === 'duplicate'
      setDoc(d)
      setNote(d.note ?? '')
      if (!copy) {
        setDate(isoDateOf(dateOf(d)) || todayIso())
        stored.current = { text: isoDateOf(dateOf(d)), seconds: dateOf(d) }
      }
      const ls = linesOf(d, copy)
      setLines(ls.length ? ls : [emptyLine()])
      setReady(true)
    })
    return () => {
      live = false
    }
  }, [])

  const setLine = (key: number, patch: Partial<Line>) => {
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)))
    setError('')
  }
  const removeLine = (key: number) => setLines((ls) => {
    const rest = ls.filter((l) => l.key !== key)
    return rest.length ? rest : [emptyLine()]
  })
  const addLine = () => setLines((ls) => [...ls, emptyLine()])

  return { date, setDate, note, setNote, lines, setLines, doc, ready, error, setError, busy, setBusy, stored, editing, setLine, removeLine, addLine }
}

/** The read-only drawer: header fields, then one table of the lines. */
export function StockDocDetail({ ns, no, onClose, onDuplicate, onEdit, fields, columns, children }: {
  ns: StockDocNs
  no: string
  onClose: () => void
  onDuplicate: () => void
  onEdit: () => void
  /** Label key (inside the namespace) and shown value of each header field. */
  fields: [string, string][]
  /** Column title keys (inside the namespace) of the lines table. */
  columns: string[]
  children: ReactNode
}) {
  const { t } = useTranslation()
  return (
    <Modal
      open
      drawer
      onClose={onClose}
      title={t(`${ns}.detailTitle`, { no })}
      footer={
        <>
          <Button variant="outline" onClick={onDuplicate}>{t(`${ns}.duplicate`)}</Button>
          <Button onClick={onEdit}>{t(`${ns}.edit`)}</Button>
        </>
      }
    >
      <dl className="mb-3 text-sm">
        {fields.map(([k, value]) => (
          <div key={k} className="grid grid-cols-[9rem_1fr] gap-2 py-0.5"><dt className="text-muted-foreground">{t(`${ns}.${k}`)}</dt><dd>{value}</dd></div>
        ))}
      </dl>
      <div className="tbl-wrap">
        <table className="tbl">
          <thead>
            <tr>
              {columns.map((k) => <th key={k} scope="col">{t(`${ns}.${k}`)}</th>)}
            </tr>
          </thead>
          <tbody>{children}</tbody>
        </table>
      </div>
    </Modal>
  )
}

/** The form drawer around the lines table: date and note above, add-line, hint and error below. */
export function StockDocFormFrame({ ns, editing, no, busy, ready, onClose, onSave, date, onDate, note, onNote, onAddLine, hintKey, error, children }: {
  ns: StockDocNs
  editing: boolean
  no: string
  busy: boolean
  ready: boolean
  onClose: () => void
  onSave: () => Promise<void>
  date: string
  onDate: (d: string) => void
  note: string
  onNote: (n: string) => void
  onAddLine: () => void
  /** Key (inside the namespace) of the hint under the lines. */
  hintKey: string
  error: string
  /** The head and body of the lines table. */
  children: ReactNode
}) {
  const { t } = useTranslation()
  const root = useRef<HTMLDivElement>(null)
  useRefusalInSight(error, root)
  return (
    <Modal
      open
      drawer
      onClose={onClose}
      title={editing ? t(`${ns}.editTitle`, { no }) : t(`${ns}.newTitle`)}
      onSave={ready ? () => void onSave() : undefined}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>{t(`${ns}.cancel`)}</Button>
          <Button loading={busy} disabled={!ready} onClick={() => void onSave()}>{t(`${ns}.submit`)}</Button>
        </>
      }
    >
      <div ref={root}>
      <div className="mb-3 grid max-w-3xl gap-3 sm:grid-cols-[12rem_1fr]">
        <DateField label={t(`${ns}.date`)} required value={date} onChange={onDate} />
        <Input label={t(`${ns}.note`)} value={note} placeholder={t(`${ns}.notePlaceholder`)} onChange={(e) => onNote(e.target.value)} />
      </div>
      <h3 className="mb-2 font-semibold">{t(`${ns}.linesTitle`)}</h3>
      <div className="tbl-wrap">
        <table className="tbl">{children}</table>
      </div>
      <Button variant="outline" size="sm" className="mt-3" onClick={onAddLine}>
        <Plus className="h-4 w-4" aria-hidden />
        {t(`${ns}.addLine`)}
      </Button>
      <p className="mt-3 text-sm text-muted-foreground">{t(`${ns}.${hintKey}`)}</p>
      {error && <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">{error}</p>}
      </div>
    </Modal>
  )
}

/** What the product, warehouse and unit cells change on their line. */
export interface StockLinePatch {
  product_id?: string
  unit?: string
  lot_serial?: string
  warehouse_id?: string
}

/**
 * The product, warehouse and unit cells of line `n`. A new product takes its
 * base unit and drops the lot; a new warehouse drops the lot too, since lots
 * are counted per warehouse.
 */
export function StockLineCells({ ns, n, line, product, products, productMap, warehouses, onChange }: {
  ns: StockDocNs
  n: number
  line: { product_id: string; unit: string; warehouse_id: string }
  product: ProductLite | undefined
  products: PickerList<ProductLite>
  productMap: Map<string, ProductLite>
  warehouses: PickerList<{ id: string; name: string }>
  /** `what` names the cell that changed, for a page that resets more on a new product. */
  onChange: (patch: StockLinePatch, what: 'product' | 'warehouse' | 'unit') => void
}) {
  const { t } = useTranslation()
  return (
    <>
      <td className="min-w-56">
        <SelectField
          ariaLabel={`${t(`${ns}.colProduct`)} ${n}`}
          options={products.rows.map((x) => ({ value: x.id, label: x.code ? `${x.code} - ${x.name}` : x.name }))}
          value={line.product_id}
          placeholder={t(`${ns}.chooseProduct`)}
          onChange={(v) => onChange({ product_id: v, unit: productMap.get(v)?.unit ?? '', lot_serial: '' }, 'product')}
          onSearchChange={products.search}
        />
      </td>
      <td className="min-w-40">
        <SelectField
          ariaLabel={`${t(`${ns}.colWarehouse`)} ${n}`}
          options={warehouses.rows.map((w) => ({ value: w.id, label: w.name }))}
          value={line.warehouse_id}
          placeholder={t(`${ns}.chooseWarehouse`)}
          className={!line.warehouse_id ? 'rounded-lg ring-2 ring-warning' : ''}
          onChange={(v) => onChange({ warehouse_id: v, lot_serial: '' }, 'warehouse')}
        />
      </td>
      <td className="min-w-28">
        <SelectField ariaLabel={`${t(`${ns}.colUnit`)} ${n}`} searchable={false} options={unitOptions(product, line.unit).map((u) => ({ value: u, label: u }))} value={line.unit} disabled={!product} placeholder="—" onChange={(v) => onChange({ unit: v }, 'unit')} />
      </td>
    </>
  )
}

/** The lot choice of line `n`, each lot labelled with what it holds in the line's unit. */
export function StockLotSelect({ ns, n, lots, factor, unit, baseUnit, value, warehouseId, onChange }: {
  ns: StockDocNs
  n: number
  lots: LotRow[]
  factor: number
  unit: string
  baseUnit: string
  value: string
  warehouseId: string
  onChange: (lot: string) => void
}) {
  const { t } = useTranslation()
  return (
    <SelectField
      ariaLabel={`${t(`${ns}.colLot`)} ${n}`}
      options={lots.map((x) => ({ value: x.lot_serial ?? '', label: lotLabel(x, factor, unit, baseUnit) }))}
      value={value}
      disabled={!warehouseId}
      placeholder={t(`${ns}.chooseLot`)}
      className={!value ? 'rounded-lg ring-2 ring-warning' : ''}
      onChange={onChange}
    />
  )
}

/** The delete button cell of line `n`. */
export function StockLineDelete({ ns, n, onRemove }: { ns: StockDocNs; n: number; onRemove: () => void }) {
  const { t } = useTranslation()
  return (
    <td className="w-10">
      <button type="button" aria-label={`${t(`${ns}.deleteLine`)} ${n}`} className="rounded p-1 text-destructive hover:bg-accent" onClick={onRemove}>
        <Trash2 className="h-4 w-4" />
      </button>
    </td>
  )
}

/**
 * Asks, then deletes one document. The list is read again either way: a
 * refusal may mean someone else already changed or removed it.
 */
export function useStockDocRemove(ns: StockDocNs, path: string, refetch: () => void) {
  const { t } = useTranslation()
  return async (id: string) => {
    if (!(await confirmAsk(t(`${ns}.deleteConfirm`), { variant: 'destructive' }))) return
    try {
      await api.delete(`${path}/${encodeURIComponent(id)}`)
    } catch (e) {
      showApiError(e, t(`${ns}.errDelete`))
    }
    refetch()
  }
}

/** The list page: header with the add button, search, the documents table, then whichever drawer is open. */
export function StockDocListPage<Row extends { id: string; [k: string]: unknown }>({ ns, icon, tableId, frame, columns, drawers }: {
  ns: StockDocNs
  icon: LucideIcon
  tableId: string
  frame: StockFrame<Row>
  columns: Column<Row>[]
  drawers: ReactNode
}) {
  const { t } = useTranslation()
  const { list, open } = frame
  return (
    <div>
      <PageHeader
        icon={icon}
        title={t(`${ns}.title`)}
        subtitle={t(`${ns}.subtitle`)}
        actions={
          <Button onClick={() => open('new')}>
            <Plus className="h-4 w-4" aria-hidden />
            {t(`${ns}.add`)}
          </Button>
        }
      />
      <div className="filter-bar mb-3">
        <SearchBox value="" onChange={(s) => list.setSearch(s.trim())} placeholder={t(`${ns}.search`)} />
      </div>
      <DataTable
        tableId={tableId}
        columns={columns}
        rows={list.data}
        loading={list.loading}
        error={list.error}
        onRetry={list.refetch}
        rowKey={(r) => r.id}
        onRowClick={(r) => open('view', r.id, r)}
        paging={{ page: list.page, limit: list.limit, total: list.total, onPageChange: list.setPage }}
      />
      {drawers}
    </div>
  )
}
