import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { useVirtualizer, observeElementRect } from '@tanstack/react-virtual'
import { useTranslation } from 'react-i18next'
import { Popup } from './Popup'
import { AlertCircle, ArrowDown, ArrowUp, ArrowUpDown, ChevronLeft, ChevronRight, Columns3, Inbox } from 'lucide-react'
import { RetryButton } from './Button'

export interface Column<Row> {
  key: string
  title?: string
  render?: (value: unknown, row: Row) => ReactNode
  align?: 'left' | 'right' | 'center'
  width?: number | string
  sortable?: boolean
  sortKey?: string
  sortAccessor?: (row: Row) => unknown
  alwaysVisible?: boolean
  defaultHidden?: boolean
}

/**
 * A column of document numbers, codes or lot codes ("order_no", "code",
 * "product_code", "lot_serial"): its cells never break the code inside.
 */
export const isCodeColumn = (key: string) => /(^|_)(no|code)$|^lot_serial$/.test(key)

/**
 * The failed-load panel of a table or a report: the heading, the server's
 * own text when it says more, and a retry. `className` adds the frame of a
 * panel that stands on its own.
 */
export function LoadFailure({
  error,
  onRetry,
  className,
}: {
  error: string
  onRetry?: () => void
  className?: string
}) {
  const { t } = useTranslation()
  return (
    <div
      role="alert"
      className={className ? `flex flex-col items-center gap-2 ${className}` : 'flex flex-col items-center gap-2'}
    >
      <AlertCircle className="h-8 w-8 text-destructive" aria-hidden />
      <span className="font-medium text-destructive">{t('errors.loadData')}</span>
      {error !== t('errors.loadData') && <span className="text-sm text-muted-foreground">{error}</span>}
      {onRetry && <RetryButton onRetry={onRetry} size="md" className="mt-1" />}
    </div>
  )
}

export interface Paging {
  page: number
  limit: number
  total: number
  onPageChange: (page: number) => void
}

export type SortState = { key: string; dir: 'asc' | 'desc' } | null

/** What a paged server list (`useList`) hands its table. */
/** Enter opens the focused row; the arrows move to the row above or below. */
function onRowKey(e: KeyboardEvent<HTMLTableRowElement>, open: () => void) {
  if (e.target !== e.currentTarget || e.altKey || e.ctrlKey || e.metaKey) return
  if (e.key === 'Enter') {
    e.preventDefault()
    open()
    return
  }
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return
  e.preventDefault()
  let next = e.key === 'ArrowDown' ? e.currentTarget.nextElementSibling : e.currentTarget.previousElementSibling
  while (next && !next.hasAttribute('data-row'))
    next = e.key === 'ArrowDown' ? next.nextElementSibling : next.previousElementSibling
  ;(next as HTMLElement | null)?.focus()
}

/** Focuses the first row of the list inside `root` that opens with Enter; false when there is none. */
export function focusFirstRow(root: HTMLElement | null): boolean {
  const row = root?.querySelector<HTMLElement>('tr[data-row]')
  row?.focus()
  return !!row
}

export interface ListedRows<Row> {
  data: Row[]
  loading: boolean
  error: string | null
  refetch: () => void
  sort: SortState
  setSort: (s: SortState) => void
  page: number
  limit: number
  total: number
  setPage: (page: number) => void
}

/**
 * The table props of a paged server list: its rows, loading state, failure
 * with retry, paging and, unless `serverSort` is off, its server-side sort.
 */
export function listTableProps<Row>(
  list: ListedRows<Row>,
  serverSort = true,
): Pick<DataTableProps<Row>, 'rows' | 'loading' | 'error' | 'onRetry' | 'sort' | 'onSortChange' | 'paging'> {
  return {
    rows: list.data,
    loading: list.loading,
    error: list.error,
    onRetry: list.refetch,
    sort: serverSort ? list.sort : undefined,
    onSortChange: serverSort ? list.setSort : undefined,
    paging: { page: list.page, limit: list.limit, total: list.total, onPageChange: list.setPage },
  }
}

export interface DataTableProps<Row> {
  columns: Column<Row>[]
  rows: Row[]
  loading?: boolean
  rowKey?: (row: Row, index: number) => string | number
  paging?: Paging
  onRowClick?: (row: Row) => void
  striped?: boolean
  sort?: SortState
  onSortChange?: (s: SortState) => void
  tableId?: string
  hideColumnPicker?: boolean
  caption?: string
  /** A failed load: shown instead of the rows, which may be stale. */
  error?: string | null
  onRetry?: () => void
}

// Unpaged tables longer than this draw only the rows in view.
const WINDOW_FROM = 200
const ROW_PX = 37
const WINDOW_PX = 640

const collator = new Intl.Collator('vi')
const isEmpty = (v: unknown) => v === undefined || v === null || v === ''

/** Client order of two cell values; empty values sort after everything when ascending. */
export function compareValues(a: unknown, b: unknown): number {
  const ea = isEmpty(a)
  const eb = isEmpty(b)
  if (ea && eb) return 0
  if (ea) return 1
  if (eb) return -1
  if (typeof a === 'number' && typeof b === 'number') return a - b
  if (typeof a === 'string' && typeof b === 'string' && a.trim() !== '' && b.trim() !== '') {
    const na = Number(a)
    const nb = Number(b)
    if (!Number.isNaN(na) && !Number.isNaN(nb)) return na - nb
  }
  return collator.compare(String(a), String(b))
}

/** At most seven page buttons around the current page. */
export function pageButtons(page: number, last: number): number[] {
  let from: number
  let to: number
  if (last <= 7 || page <= 4) {
    from = 1
    to = Math.min(7, last)
  } else if (page >= last - 3) {
    from = last - 6
    to = last
  } else {
    from = page - 3
    to = page + 3
  }
  const out: number[] = []
  for (let p = from; p <= to; p++) out.push(p)
  return out
}

function pickable<Row>(c: Column<Row>): boolean {
  return !c.alwaysVisible && !!c.title && c.key !== 'actions'
}

function storageKey<Row>(tableId: string | undefined, cols: Column<Row>[]): string {
  return `mervane.cols.${tableId ?? cols.map((c) => c.key).join('|')}`
}

function readHidden<Row>(key: string, cols: Column<Row>[]): string[] {
  const defaults = cols.filter((c) => c.defaultHidden).map((c) => c.key)
  try {
    const raw = localStorage.getItem(key)
    if (raw === null) return defaults
    const v = JSON.parse(raw) as unknown
    return Array.isArray(v) && v.every((x) => typeof x === 'string') ? v : defaults
  } catch {
    return defaults
  }
}

// A load that takes a moment shows placeholder rows; a quick one shows none.
function useSlow(loading: boolean | undefined) {
  const [slow, setSlow] = useState(false)
  useEffect(() => {
    if (!loading) {
      setSlow(false)
      return
    }
    const id = setTimeout(() => setSlow(true), 200)
    return () => clearTimeout(id)
  }, [loading])
  return slow
}

/** The columns the user chose to hide, kept per table in the browser. */
function useHiddenColumns<Row>(tableId: string | undefined, columns: Column<Row>[]) {
  const key = storageKey(tableId, columns)
  const [hidden, setHidden] = useState<string[]>(() => readHidden(key, columns))
  const saveHidden = (next: string[]) => {
    setHidden(next)
    try {
      localStorage.setItem(key, JSON.stringify(next))
    } catch {
      /* storage full or blocked: the choice lasts for this page load */
    }
  }
  return { hidden, saveHidden }
}

/**
 * The order shown: the server's when it sorts, else the table's own for an
 * unpaged list (a paged one has only its page and cannot sort it alone).
 */
function useSorting<Row extends Record<string, unknown>>(
  columns: Column<Row>[],
  rows: Row[],
  p: Pick<DataTableProps<Row>, 'sort' | 'onSortChange' | 'paging'>,
) {
  const { sort, onSortChange, paging } = p
  const [localSort, setLocalSort] = useState<SortState>(null)
  const serverSort = !!onSortChange
  const activeSort = serverSort ? (sort ?? null) : localSort
  const canSortLocally = !serverSort && !paging

  const sortedRows = useMemo(() => {
    if (serverSort || !canSortLocally || !localSort) return rows
    const col = columns.find((c) => c.key === localSort.key)
    if (!col) return rows
    const get = (r: Row) => (col.sortAccessor ? col.sortAccessor(r) : r[col.sortKey ?? col.key])
    const out = [...rows].sort((a, b) => compareValues(get(a), get(b)))
    return localSort.dir === 'desc' ? out.reverse() : out
  }, [rows, localSort, columns, serverSort, canSortLocally])

  const isSortable = (c: Column<Row>) =>
    !!c.title && c.key !== 'actions' && c.sortable !== false && (serverSort || canSortLocally)

  const clickSort = (c: Column<Row>) => {
    if (!isSortable(c)) return
    const next: SortState =
      activeSort?.key === c.key && activeSort.dir === 'asc' ? { key: c.key, dir: 'desc' } : { key: c.key, dir: 'asc' }
    if (serverSort) onSortChange!(next)
    else setLocalSort(next)
  }
  return { sortedRows, activeSort, isSortable, clickSort }
}

function ColumnPicker<Row>({
  columns,
  pickableCols,
  hidden,
  saveHidden,
  visibleTitled,
}: {
  columns: Column<Row>[]
  pickableCols: Column<Row>[]
  hidden: string[]
  saveHidden: (next: string[]) => void
  visibleTitled: number
}) {
  const { t } = useTranslation()
  const [menuOpen, setMenuOpen] = useState(false)
  const menuRef = useRef<HTMLButtonElement>(null)
  return (
    <div className="mb-2 flex justify-end">
      <div className="relative">
        <button
          type="button"
          ref={menuRef}
          aria-expanded={menuOpen}
          aria-haspopup="true"
          onClick={() => setMenuOpen((o) => !o)}
          className="inline-flex h-8 items-center gap-1.5 rounded-lg border bg-card px-3 text-xs hover:bg-accent"
        >
          <Columns3 className="h-3.5 w-3.5" aria-hidden />
          {t('ui.columns')}
          {hidden.some((h) => pickableCols.some((c) => c.key === h)) && (
            <span className="text-muted-foreground">
              {visibleTitled}/{pickableCols.length}
            </span>
          )}
        </button>
        {menuOpen && (
          <Popup
            anchor={menuRef}
            onClose={() => setMenuOpen(false)}
            width={240}
            alignEnd
            role="group"
            ariaLabel={t('ui.columnsPick')}
            className="overflow-y-auto p-2"
          >
            {() => (
              <>
                <p className="px-1 pb-1 text-xs font-semibold text-muted-foreground">{t('ui.columnsPick')}</p>
                <div className="flex gap-3 px-1 pb-2 text-xs">
                  <button type="button" className="text-primary hover:underline" onClick={() => saveHidden([])}>
                    {t('ui.columnsAll')}
                  </button>
                  <button
                    type="button"
                    className="text-primary hover:underline"
                    onClick={() => saveHidden(columns.filter((c) => c.defaultHidden).map((c) => c.key))}
                  >
                    {t('ui.columnsReset')}
                  </button>
                </div>
                {pickableCols.map((c) => (
                  <label
                    key={c.key}
                    className="flex cursor-pointer items-center gap-2 rounded px-1 py-1 hover:bg-accent"
                  >
                    <input
                      type="checkbox"
                      checked={!hidden.includes(c.key)}
                      onChange={(e) =>
                        saveHidden(e.target.checked ? hidden.filter((h) => h !== c.key) : [...hidden, c.key])
                      }
                    />
                    {c.title}
                  </label>
                ))}
              </>
            )}
          </Popup>
        )}
      </div>
    </div>
  )
}

function HeadCell<Row>({
  c,
  sorted,
  can,
  onSort,
}: {
  c: Column<Row>
  sorted: 'asc' | 'desc' | null
  can: boolean
  onSort: () => void
}) {
  return (
    <th
      scope="col"
      className={`${c.key === 'actions' ? 'col-act' : ''} ${c.align === 'right' ? 'text-right' : c.align === 'center' ? 'text-center' : ''}`}
      style={c.width !== undefined ? { width: c.width } : undefined}
      aria-sort={sorted === 'asc' ? 'ascending' : sorted === 'desc' ? 'descending' : undefined}
    >
      {can ? (
        <button type="button" onClick={onSort} className="inline-flex items-center gap-1 uppercase">
          {c.title}
          {sorted === 'asc' ? (
            <ArrowUp className="h-3 w-3" aria-hidden />
          ) : sorted === 'desc' ? (
            <ArrowDown className="h-3 w-3" aria-hidden />
          ) : (
            <ArrowUpDown className="h-3 w-3 opacity-30" aria-hidden />
          )}
        </button>
      ) : (
        c.title
      )}
    </th>
  )
}

/** What stands in the body instead of rows: the failure, placeholders while a load is slow, or "no data". */
function BodyState({
  error,
  onRetry,
  empty,
  loading,
  slow,
  visible,
}: {
  error?: string | null
  onRetry?: () => void
  empty: boolean
  loading?: boolean
  slow: boolean
  visible: { key: string }[]
}) {
  const { t } = useTranslation()
  return (
    <>
      {error && (
        <tr>
          <td colSpan={visible.length} className="py-10 text-center">
            <LoadFailure error={error} onRetry={onRetry} />
          </td>
        </tr>
      )}
      {!error &&
        empty &&
        loading &&
        slow &&
        [0, 1, 2, 3, 4].map((i) => (
          <tr key={`ph-${i}`} aria-hidden>
            {visible.map((c) => (
              <td key={c.key}>
                <div className="h-3 rounded bg-muted" style={{ width: `${60 + Math.floor(Math.random() * 31)}%` }} />
              </td>
            ))}
          </tr>
        ))}
      {!error && empty && !loading && (
        <tr>
          <td colSpan={visible.length} className="py-10 text-center text-muted-foreground">
            <Inbox className="mx-auto mb-2 h-8 w-8 opacity-50" aria-hidden />
            {t('ui.noData')}
          </td>
        </tr>
      )}
    </>
  )
}

function BodyRow<Row extends Record<string, unknown>>({
  row,
  i,
  visible,
  striped,
  onRowClick,
}: {
  row: Row
  i: number
  visible: Column<Row>[]
  striped: boolean
  onRowClick?: (row: Row) => void
}) {
  return (
    <tr
      className={`${striped && i % 2 === 1 ? 'row-striped' : ''} ${onRowClick ? 'cursor-pointer focus:outline focus:outline-2 focus:-outline-offset-2 focus:outline-primary' : ''}`}
      onClick={onRowClick ? () => onRowClick(row) : undefined}
      // A list searched from the keyboard is walked with the arrows and opened with Enter.
      tabIndex={onRowClick ? -1 : undefined}
      data-row={onRowClick ? '' : undefined}
      onKeyDown={onRowClick ? (e) => onRowKey(e, () => onRowClick(row)) : undefined}
    >
      {visible.map((c) => {
        const v = row[c.key]
        return (
          <td
            key={c.key}
            className={`${c.key === 'actions' ? 'col-act' : ''} ${isCodeColumn(c.key) ? 'code-word' : ''} ${c.align === 'right' ? 'text-right' : c.align === 'center' ? 'text-center' : ''}`}
          >
            {c.render ? c.render(v, row) : v === undefined || v === null ? '' : String(v)}
          </td>
        )
      })}
    </tr>
  )
}

function Pager({ paging }: { paging: Paging }) {
  const { t } = useTranslation()
  const last = Math.max(1, Math.ceil(paging.total / paging.limit))
  return (
    <nav className="mt-3 flex flex-wrap items-center justify-between gap-2 text-xs">
      <span className="text-muted-foreground">
        {t('ui.paginationInfo', {
          from: (paging.page - 1) * paging.limit + 1,
          to: Math.min(paging.page * paging.limit, paging.total),
          total: paging.total,
        })}
      </span>
      <div className="flex items-center gap-1">
        <button
          type="button"
          aria-label={t('ui.prevPage')}
          disabled={paging.page <= 1}
          onClick={() => paging.onPageChange(paging.page - 1)}
          className="h-8 w-8 rounded-lg border disabled:opacity-40"
        >
          <ChevronLeft className="mx-auto h-4 w-4" />
        </button>
        {pageButtons(paging.page, last).map((p) => (
          <button
            key={p}
            type="button"
            aria-current={p === paging.page ? 'page' : undefined}
            onClick={() => paging.onPageChange(p)}
            className={`h-8 min-w-8 rounded-lg border px-2 ${p === paging.page ? 'bg-brand-gradient text-white' : 'hover:bg-accent'}`}
          >
            {p}
          </button>
        ))}
        <button
          type="button"
          aria-label={t('ui.nextPage')}
          disabled={paging.page >= last}
          onClick={() => paging.onPageChange(paging.page + 1)}
          className="h-8 w-8 rounded-lg border disabled:opacity-40"
        >
          <ChevronRight className="mx-auto h-4 w-4" />
        </button>
      </div>
    </nav>
  )
}

export function DataTable<Row extends Record<string, unknown>>({
  columns,
  rows,
  loading,
  rowKey,
  paging,
  onRowClick,
  striped = true,
  sort,
  onSortChange,
  tableId,
  hideColumnPicker,
  caption,
  error,
  onRetry,
}: DataTableProps<Row>) {
  const { hidden, saveHidden } = useHiddenColumns(tableId, columns)
  const slow = useSlow(loading)

  const pickableCols = columns.filter(pickable)
  const visible = columns.filter((c) => !pickable(c) || !hidden.includes(c.key))
  const { sortedRows, activeSort, isSortable, clickSort } = useSorting(columns, rows, { sort, onSortChange, paging })

  const windowed = !paging && !error && sortedRows.length > WINDOW_FROM
  const scroller = useRef<HTMLDivElement>(null)
  const virt = useVirtualizer({
    count: windowed ? sortedRows.length : 0,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_PX,
    overscan: 10,
    observeElementRect: (instance, cb) =>
      observeElementRect(instance, (r) => cb(r.height > 0 ? r : { width: r.width, height: WINDOW_PX })),
  })
  const items = windowed ? virt.getVirtualItems() : []
  const drawn: { row: Row; index: number }[] = error
    ? []
    : windowed
      ? items.map((it) => ({ row: sortedRows[it.index], index: it.index }))
      : sortedRows.map((row, index) => ({ row, index }))
  const padTop = windowed && items.length ? items[0].start : 0
  const padBottom = windowed && items.length ? virt.getTotalSize() - items[items.length - 1].end : 0

  const visibleTitled = visible.filter((c) => !!c.title).length

  return (
    <div>
      {!hideColumnPicker && pickableCols.length > 1 && (
        <ColumnPicker
          columns={columns}
          pickableCols={pickableCols}
          hidden={hidden}
          saveHidden={saveHidden}
          visibleTitled={visibleTitled}
        />
      )}
      <div
        className="tbl-wrap"
        ref={scroller}
        style={windowed ? { maxHeight: WINDOW_PX, overflowY: 'auto' } : undefined}
      >
        <table className="tbl">
          {caption && <caption className="sr-only">{caption}</caption>}
          <thead>
            <tr>
              {visible.map((c) => (
                <HeadCell
                  key={c.key}
                  c={c}
                  sorted={activeSort?.key === c.key ? activeSort.dir : null}
                  can={isSortable(c)}
                  onSort={() => clickSort(c)}
                />
              ))}
            </tr>
          </thead>
          <tbody>
            <BodyState
              error={error}
              onRetry={onRetry}
              empty={sortedRows.length === 0}
              loading={loading}
              slow={slow}
              visible={visible}
            />
            {padTop > 0 && <tr aria-hidden style={{ height: padTop }} />}
            {drawn.map(({ row, index: i }) => (
              <BodyRow
                key={rowKey ? rowKey(row, i) : i}
                row={row}
                i={i}
                visible={visible}
                striped={striped}
                onRowClick={onRowClick}
              />
            ))}
            {padBottom > 0 && <tr aria-hidden style={{ height: padBottom }} />}
          </tbody>
        </table>
      </div>
      {paging && paging.total > 0 && !error && <Pager paging={paging} />}
    </div>
  )
}
