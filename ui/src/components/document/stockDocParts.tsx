import { useEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { type LucideIcon } from 'lucide-react'
import { errorText, showApiError } from '../../api/errors'
import { useProductChoices, useWarehouseChoices } from '../../api/pickers'
import { useRefusalInSight } from './useDocForm'
import { DocumentPage } from './DocumentPage'
import { LineGrid, type LineColumn } from './LineGrid'
import { unitChoices, WIDTH, withoutTrailingBlank } from './columns'
import type { PickerList } from '../../api/pickers'
import { useLineCaches } from './caches'
import { AddButton, Button } from '../Button'
import type { Column } from '../DataTable'
import { DateField } from '../DateField'
import { Input } from '../Input'
import { Modal } from '../Modal'
import { SelectField } from '../SelectField'
import { confirmAsk } from '../../stores/dialogs'
import { formatDate, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import { useDocFrame, type DrawerState } from './frame'
import { DocNumberCell, DocRowActions } from './rowCells'
import { lotLabel, type LotRow, type ProductLite } from './lines'
import { deleteDocument } from './api'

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
  // One load per opening, with what it was opened with: the view is made afresh for each document.
  const opening = useRef({ state, frame })
  useEffect(() => {
    const { state: opened, frame: f } = opening.current
    let live = true
    void f.load<Row>(opened.id!).then((d) => {
      if (!live) return
      if (!d) f.close()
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
 * first; a copy keeps today's date and no stored day, and `lineOf` is told
 * so it can drop what must not be copied. Until the load is done the form
 * cannot be saved.
 */
export function useStockDocForm<
  Item,
  Row extends { id: string; note?: string | null; items?: Item[] },
  Line extends { key: number; product_id: string; lot_serial?: string; note?: string },
>(
  state: DrawerState,
  frame: StockFrame<Row>,
  emptyLine: () => Line,
  dateOf: (d: Row) => number,
  lineOf: (d: Row, item: Item, copy: boolean) => Line,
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
  // One load per opening, with what it was opened with: the form is made afresh for each document.
  const opening = useRef({ state, frame, emptyLine, dateOf, lineOf })

  useEffect(() => {
    const { state: opened, frame: f, emptyLine: blankLine, dateOf: dayOf, lineOf: lineFrom } = opening.current
    if (opened.mode === 'new' || !opened.id) return
    let live = true
    void f.load<Row>(opened.id).then((d) => {
      if (!live) return
      if (!d) return f.close()
      const copy = opened.mode === 'duplicate'
      setDoc(d)
      setNote(d.note ?? '')
      if (!copy) {
        setDate(isoDateOf(dayOf(d)) || todayIso())
        stored.current = { text: isoDateOf(dayOf(d)), seconds: dayOf(d) }
      }
      const ls = (d.items ?? []).map((it) => lineFrom(d, it, copy))
      setLines(ls.length ? ls : [blankLine()])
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
  const removeLine = (key: number) =>
    setLines((ls) => {
      const rest = ls.filter((l) => l.key !== key)
      return rest.length ? rest : [emptyLine()]
    })
  const addLine = () => setLines((ls) => [...ls, emptyLine()])

  /**
   * Saves the lines but an untouched empty one left at the end, which is not
   * part of the document. A refusal of the checks or of the server stays on
   * the form; a saved document closes it and the list is read again. `send`
   * is told the day to store: the stored one while its date was not touched.
   */
  const submit = async (
    check: (kept: Line[]) => string,
    send: (kept: Line[], day: number) => Promise<unknown>,
    failText: string,
  ) => {
    const kept = withoutTrailingBlank(lines)
    const msg = check(kept)
    setError(msg)
    if (msg) return
    setBusy(true)
    try {
      await send(kept, documentDate(date, editing ? stored.current : null))
      frame.close()
      frame.list.refetch()
    } catch (e) {
      setError(errorText(e, failText))
    } finally {
      setBusy(false)
    }
  }

  return {
    date,
    setDate,
    note,
    setNote,
    lines,
    setLines,
    doc,
    ready,
    error,
    setError,
    busy,
    setBusy,
    stored,
    editing,
    setLine,
    removeLine,
    addLine,
    submit,
  }
}

/** The product and warehouse lists and the stock caches the lines of a stock form read. */
export function useStockLineSources() {
  const products = useProductChoices<ProductLite>()
  const warehouses = useWarehouseChoices<{ id: string; name: string }>()
  const caches = useLineCaches()
  const productMap = useMemo(() => new Map(products.rows.map((p) => [p.id, p])), [products.rows])
  return { products, warehouses, caches, productMap }
}

/** The read-only drawer: header fields, then one table of the lines. */
export function StockDocDetail<Row extends { id: string }>({
  ns,
  no,
  frame,
  doc,
  fields,
  columns,
  children,
}: {
  ns: StockDocNs
  no: string
  frame: StockFrame<Row>
  /** The document shown: the copy and edit buttons open it again in the form. */
  doc: Row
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
      onClose={frame.close}
      title={t(`${ns}.detailTitle`, { no })}
      footer={
        <>
          <Button variant="outline" onClick={() => frame.open('duplicate', doc.id, doc)}>
            {t(`${ns}.duplicate`)}
          </Button>
          <Button onClick={() => frame.open('edit', doc.id, doc)}>{t(`${ns}.edit`)}</Button>
        </>
      }
    >
      <dl className="mb-3 text-sm">
        {fields.map(([k, value]) => (
          <div key={k} className="grid grid-cols-[9rem_1fr] gap-2 py-0.5">
            <dt className="text-muted-foreground">{t(`${ns}.${k}`)}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <div className="tbl-wrap">
        <table className="tbl">
          <thead>
            <tr>
              {columns.map((k) => (
                <th key={k} scope="col">
                  {t(`${ns}.${k}`)}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>{children}</tbody>
        </table>
      </div>
    </Modal>
  )
}

/** What the form frame shows and changes of a stock document form's state. */
export interface StockDocFormView<L> {
  editing: boolean
  busy: boolean
  ready: boolean
  date: string
  setDate: (d: string) => void
  note: string
  setNote: (n: string) => void
  addLine: () => void
  error: string
  lines: L[]
}

/** The product, warehouse, unit and lot cells of a stored line; a line without its own warehouse is in the document's. */
export function StockItemCells({
  item,
  doc,
}: {
  item: {
    product_name?: string | null
    product_code?: string | null
    warehouse_name?: string | null
    unit?: string | null
    base_unit?: string | null
    lot_serial?: string | null
  }
  doc: { warehouse_name?: string | null }
}) {
  return (
    <>
      <td>{item.product_name || item.product_code}</td>
      <td>{item.warehouse_name ?? doc.warehouse_name ?? '—'}</td>
      <td>{item.unit ?? item.base_unit ?? ''}</td>
      <td>{item.lot_serial || '—'}</td>
    </>
  )
}

/** The form drawer around the line grid: date and note above, the hint and the refusal below. */
export function StockDocFormFrame<L extends { key: number }>({
  ns,
  form,
  no,
  onClose,
  onSave,
  hintKey,
  columns,
}: {
  ns: StockDocNs
  form: StockDocFormView<L>
  no: string
  onClose: () => void
  onSave: () => Promise<void>
  /** Key (inside the namespace) of the hint under the lines. */
  hintKey: string
  columns: (LineColumn<L> | false | null | undefined)[]
}) {
  const { editing, busy, ready, date, setDate: onDate, note, setNote: onNote, addLine: onAddLine, error, lines } = form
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
          <Button variant="outline" onClick={onClose}>
            {t(`${ns}.cancel`)}
          </Button>
          <Button loading={busy} disabled={!ready} onClick={() => void onSave()}>
            {t(`${ns}.submit`)}
          </Button>
        </>
      }
    >
      <div ref={root}>
        <div className="mb-3 grid max-w-3xl gap-3 sm:grid-cols-[12rem_1fr]">
          <DateField label={t(`${ns}.date`)} required value={date} onChange={onDate} />
          <Input
            label={t(`${ns}.note`)}
            value={note}
            placeholder={t(`${ns}.notePlaceholder`)}
            onChange={(e) => onNote(e.target.value)}
          />
        </div>
        <h3 className="mb-2 font-semibold">{t(`${ns}.linesTitle`)}</h3>
        <LineGrid lines={lines} columns={columns} onAdd={onAddLine} addLabel={t(`${ns}.addLine`)} />
        <p className="mt-3 text-sm text-muted-foreground">{t(`${ns}.${hintKey}`)}</p>
        {error && (
          <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">
            {error}
          </p>
        )}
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
 * The product, warehouse and unit columns of a stock line. A new product
 * takes its base unit and drops the lot; a new warehouse drops the lot too,
 * since lots are counted per warehouse.
 */
export function stockLineColumns<L extends { key: number; product_id: string; unit: string; warehouse_id: string }>(
  t: (k: string) => string,
  {
    ns,
    products,
    productMap,
    onChange,
    warehouses,
  }: {
    ns: StockDocNs
    products: PickerList<ProductLite>
    productMap: Map<string, ProductLite>
    warehouses: PickerList<{ id: string; name: string }>
    /** `what` names the cell that changed, for a page that resets more on a new product. */
    onChange: (line: L, patch: StockLinePatch, what: 'product' | 'warehouse' | 'unit') => void
  },
): LineColumn<L>[] {
  const productOptions = products.rows.map((x) => ({ value: x.id, label: x.code ? `${x.code} - ${x.name}` : x.name }))
  const warehouseOptions = warehouses.rows.map((w) => ({ value: w.id, label: w.name }))
  return [
    {
      key: 'product',
      label: t(`${ns}.colProduct`),
      width: WIDTH.product,
      grow: true,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          options={productOptions}
          value={l.product_id}
          placeholder={t(`${ns}.chooseProduct`)}
          onChange={(v) =>
            onChange(l, { product_id: v, unit: productMap.get(v)?.unit ?? '', lot_serial: '' }, 'product')
          }
          onSearchChange={products.search}
          {...products.select}
        />
      ),
    },
    {
      key: 'warehouse',
      label: t(`${ns}.colWarehouse`),
      width: WIDTH.warehouse,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          options={warehouseOptions}
          value={l.warehouse_id}
          placeholder={t(`${ns}.chooseWarehouse`)}
          className={!l.warehouse_id ? 'rounded-lg ring-2 ring-warning' : ''}
          onChange={(v) => onChange(l, { warehouse_id: v, lot_serial: '' }, 'warehouse')}
          {...warehouses.select}
        />
      ),
    },
    {
      key: 'unit',
      label: t(`${ns}.colUnit`),
      width: WIDTH.unit,
      render: (l, c) => {
        const product = productMap.get(l.product_id)
        return (
          <SelectField
            compact
            ariaLabel={c.name}
            searchable={false}
            {...unitChoices(product, l.unit)}
            value={l.unit}
            disabled={!product}
            placeholder="—"
            onChange={(v) => onChange(l, { unit: v }, 'unit')}
          />
        )
      },
    },
  ]
}

/** The lot choice of a line, each lot labelled with what it holds in the line's unit. */
export function StockLotSelect({
  ns,
  name,
  lots,
  factor,
  unit,
  baseUnit,
  value,
  warehouseId,
  onChange,
}: {
  ns: StockDocNs
  /** Accessible name: the column label and the line number. */
  name: string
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
      compact
      ariaLabel={name}
      options={lots.map((x) => ({ value: x.lot_serial ?? '', label: lotLabel(x, factor, unit, baseUnit) }))}
      value={value}
      disabled={!warehouseId}
      placeholder={t(`${ns}.chooseLot`)}
      className={!value ? 'rounded-lg ring-2 ring-warning' : ''}
      onChange={onChange}
    />
  )
}

/**
 * Asks, then deletes one document. The list is read again either way: a
 * refusal may mean someone else already changed or removed it.
 */
function useStockDocRemove(ns: StockDocNs, path: string, refetch: () => void) {
  const { t } = useTranslation()
  return async (id: string) => {
    if (!(await confirmAsk(t(`${ns}.deleteConfirm`), { variant: 'destructive' }))) return
    try {
      await deleteDocument(path, id)
    } catch (e) {
      showApiError(e, t(`${ns}.errDelete`))
    }
    refetch()
  }
}

/** What tells one stock document page from the other: its texts, its route and the names of its fields. */
export interface StockDocKind<Row extends { id: string }> {
  ns: StockDocNs
  /** The API route of the documents, also the page's own path and its table's name. */
  path: '/stock-adjustments' | '/stock-disposals'
  /** The document type the number's rename is asked for. */
  docType: string
  icon: LucideIcon
  /** The columns of the document's number and day. */
  noKey: keyof Row & string
  dateKey: keyof Row & string
  Detail: ComponentType<{ state: DrawerState; frame: StockFrame<Row> }>
  Form: ComponentType<{ state: DrawerState; frame: StockFrame<Row> }>
}

/**
 * The list page of a stock document: header with the add button, search,
 * the documents table, then whichever drawer is open. The table shows the
 * number, day and warehouse, then the page's own `columns`, then the note and
 * the row actions.
 */
export function StockDocPage<Row extends { id: string; [k: string]: unknown }>({
  kind,
  entry,
  columns: own,
}: {
  kind: StockDocKind<Row>
  entry?: { path: string; icon: LucideIcon }
  columns: Column<Row>[]
}) {
  const { t } = useTranslation()
  const { ns, path, Detail, Form } = kind
  const frame = useDocFrame<Row>({ path, pagePath: entry?.path ?? path, pageSize: 50 })
  const { list, drawer, open } = frame
  const remove = useStockDocRemove(ns, path, list.refetch)
  const noOf = (r: Row) => String(r[kind.noKey] ?? '')

  const columns: Column<Row>[] = [
    {
      key: kind.noKey,
      title: t(`${ns}.colNo`),
      render: (_v, r) => <DocNumberCell docType={kind.docType} id={r.id} no={noOf(r)} onRenamed={list.refetch} />,
    },
    { key: kind.dateKey, title: t(`${ns}.colDate`), render: (v) => formatDate(Number(v)) },
    { key: 'warehouse_name', title: t(`${ns}.colWarehouse`), defaultHidden: true },
    ...own,
    { key: 'note', title: t(`${ns}.colNote`) },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={noOf(r)}
          onView={() => open('view', r.id, r)}
          onEdit={() => open('edit', r.id, r)}
          onDuplicate={() => open('duplicate', r.id, r)}
          onDelete={() => void remove(r.id)}
        />
      ),
    },
  ]

  return (
    <DocumentPage
      icon={entry?.icon ?? kind.icon}
      title={t(`${ns}.title`)}
      subtitle={t(`${ns}.subtitle`)}
      actions={<AddButton onClick={() => open('new')}>{t(`${ns}.add`)}</AddButton>}
      search={{ placeholder: t(`${ns}.search`), onChange: (s) => list.setSearch(s.trim()) }}
      tableId={path.slice(1)}
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      serverSort={false}
      drawer={
        <>
          {drawer && drawer.mode === 'view' && <Detail key={drawer.key} state={drawer} frame={frame} />}
          {drawer && drawer.mode !== 'view' && <Form key={drawer.key} state={drawer} frame={frame} />}
        </>
      }
    />
  )
}
