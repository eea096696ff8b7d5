// The one shell of every report page: header, filter bar, the load with its
// states, the table or the single object, totals, the spreadsheet export and
// links to documents. A report page only supplies its route, filters and
// columns.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { useNavigate } from 'react-router'
import type { LucideIcon } from 'lucide-react'
import { FileSpreadsheet, Inbox, X } from 'lucide-react'
import { payload } from '../../api/payload'
import { errorText } from '../../api/errors'
import { Button } from '../Button'
import { DataTable, LoadFailure, type Column } from '../DataTable'
import { DateRangeFilters } from '../DateField'
import { PageHeader } from '../Display'
import { DocLink } from '../DocLink'
import { RowDetailDialog } from '../RowDetailDialog'
import { exportLayout, exportTable, type CellValue, type ExportRow } from '../../components/export'
import {
  dayEndSeconds,
  dayStartSeconds,
  formatDate,
  formatDateTime,
  formatMoney,
  formatNumber,
  formatQuantity,
  todayIso,
} from '../../lib/format'
import { useOnShownAgain } from '../../lib/pageVisible'
import { t as tr } from '../../i18n'
import { fetchReport } from './api'

// ---------------------------------------------------------------- dates

export interface DayRange {
  /** "YYYY-MM-DD" days of the shop (UTC+7); empty for no bound. */
  from: string
  to: string
}

/** From the first day of the shop's current month to the shop's today. */
export function defaultRange(now: Date = new Date()): DayRange {
  const today = todayIso(now)
  return { from: `${today.slice(0, 8)}01`, to: today }
}

/**
 * The query bounds of a day range: the first second of the first day and the
 * last second of the last day, both of the shop's day (UTC+7) whatever zone
 * the browser runs in. An empty day sends no bound.
 */
export function rangeQuery(range: DayRange): { from_date?: number; to_date?: number } {
  const q: { from_date?: number; to_date?: number } = {}
  if (range.from) q.from_date = dayStartSeconds(range.from)
  if (range.to) q.to_date = dayEndSeconds(range.to)
  return q
}

// ---------------------------------------------------------------- cells

export type CellFormat = 'money' | 'qty' | 'pct' | 'date' | 'datetime' | 'text' | 'int'

const num = (v: unknown): number | null => {
  if (typeof v === 'number' && Number.isFinite(v)) return v
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v)
  return null
}

/** A cell as the report shows it; an empty cell is "—". */
export function formatCell(format: CellFormat | undefined, v: unknown): string {
  if (v === undefined || v === null || v === '') return '—'
  const n = num(v)
  switch (format) {
    case 'money':
      return n === null ? String(v) : formatMoney(n)
    case 'qty':
      return n === null ? String(v) : formatQuantity(n)
    case 'int':
      return n === null ? String(v) : formatNumber(n, 0)
    case 'pct':
      return n === null ? String(v) : `${formatNumber(n, 2)}%`
    case 'date':
      return n === null ? String(v) : formatDate(n) || '—'
    case 'datetime':
      return n === null ? String(v) : formatDateTime(n) || '—'
    default:
      return String(v)
  }
}

export interface ReportColumn<Row> extends Column<Row> {
  /** How the cell is written when no `render` is given. */
  format?: CellFormat
  /** The spreadsheet value; by default the raw number, or the shown text. */
  exportValue?: (row: Row) => CellValue
  /** Left out of the spreadsheet (action buttons, pictures). */
  noExport?: boolean
  /** Summed over all rows into the spreadsheet's "Tổng cộng" row. */
  sum?: boolean
}

/** Columns with the frame's default cell writers filled in. */
export function withFormats<Row extends Record<string, unknown>>(cols: ReportColumn<Row>[]): ReportColumn<Row>[] {
  return cols.map((c) =>
    c.render || !c.format
      ? c.render
        ? c
        : { ...c, render: (v: unknown) => formatCell(undefined, v) }
      : {
          ...c,
          align: c.align ?? (['money', 'qty', 'pct', 'int'].includes(c.format) ? 'right' : undefined),
          render: (v: unknown) => formatCell(c.format, v),
        },
  )
}

/** The sum of a field over rows; a missing or unreadable number counts as 0. */
export function sumOf<Row>(rows: Row[], pick: keyof Row | ((r: Row) => unknown)): number {
  let s = 0
  for (const r of rows) {
    const v = typeof pick === 'function' ? pick(r) : (r as Record<string, unknown>)[pick as string]
    s += num(v) ?? 0
  }
  return s
}

function exportCell<Row extends Record<string, unknown>>(c: ReportColumn<Row>, row: Row): CellValue {
  if (c.exportValue) return c.exportValue(row)
  const v = row[c.key]
  if (v === undefined || v === null) return null
  const n = num(v)
  if (c.format === 'date') return n === null ? String(v) : formatDate(n)
  if (c.format === 'datetime') return n === null ? String(v) : formatDateTime(n)
  if (c.format && c.format !== 'text' && n !== null) return n
  if (typeof v === 'number' || typeof v === 'string') return v
  if (typeof v === 'boolean') return v ? tr('common.yes') : tr('common.no')
  return String(v)
}

/**
 * The spreadsheet of a table report: the exported columns' titles, one row
 * per report row, and — when any column is summed — the "Tổng cộng" row
 * carrying the sums of all given rows.
 */
export function reportSheet<Row extends Record<string, unknown>>(
  cols: ReportColumn<Row>[],
  rows: Row[],
): { headers: ExportRow; body: ExportRow[] } {
  const out = cols.filter((c) => !c.noExport && c.key !== 'actions' && c.title)
  const headers: ExportRow = out.map((c) => c.title ?? '')
  const body: ExportRow[] = rows.map((r) => out.map((c) => exportCell(c, r)))
  if (out.some((c) => c.sum)) {
    body.push(
      out.map((c, i) =>
        c.sum
          ? sumOf(rows, (r) => (c.exportValue ? c.exportValue(r) : r[c.key]))
          : i === 0
            ? tr('reports.frame.grandTotal')
            : null,
      ),
    )
  }
  return { headers, body }
}

// ---------------------------------------------------------------- loading

export interface ReportLoad<T> {
  data: T | null
  loading: boolean
  /** A load has been started at least once: the table may show. */
  started: boolean
  /** The server's text (or "Lỗi tải dữ liệu") of the last failed or refused load. */
  error: string | null
  reload: () => void
}

/**
 * Loads a report whenever its route or server-side query
 * changes; `path` null waits (a statement before its party is chosen). A
 * refusal or failure is kept as an error, never as an empty answer: an owner
 * who sees an empty debt report must be able to trust that nobody owes.
 * A newer load discards an older answer that arrives late. With `whole`
 * the answer body is kept as it came (a report with figures beside `data`).
 */
export function useReportLoad<T = unknown>(
  path: string | null,
  query: Record<string, unknown> = {},
  opts: { whole?: boolean } = {},
): ReportLoad<T> {
  const whole = !!opts.whole
  const [data, setData] = useState<T | null>(null)
  const [loading, setLoading] = useState(path !== null)
  const [started, setStarted] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [tick, setTick] = useState(0)
  const seq = useRef(0)
  const key = JSON.stringify(query)
  const reload = useCallback(() => setTick((n) => n + 1), [])
  useOnShownAgain(reload)

  useEffect(() => {
    const n = ++seq.current
    if (path === null) {
      setLoading(false)
      setData(null)
      setError(null)
      return
    }
    const params: Record<string, unknown> = {}
    for (const [k, v] of Object.entries(JSON.parse(key) as Record<string, unknown>)) {
      if (v !== undefined && v !== null && v !== '') params[k] = v
    }
    setStarted(true)
    setLoading(true)
    setError(null)
    fetchReport(path, params).then(
      (body) => {
        if (n !== seq.current) return
        if (body === null || typeof body !== 'object') {
          // An address the server does not know answers with the page itself.
          setData(null)
          setError(tr('errors.loadData'))
        } else setData(whole ? (body as T) : payload<T>(body))
        setLoading(false)
      },
      (err) => {
        if (n !== seq.current) return
        setData(null)
        setError(errorText(err, tr('errors.loadData')))
        setLoading(false)
      },
    )
  }, [path, key, tick, whole])

  return { data, loading, started, error, reload }
}

/** The rows of an answer that should be a list; anything else is none. */
export function rowsOf<Row>(data: unknown): Row[] {
  return Array.isArray(data) ? (data as Row[]) : []
}

// ---------------------------------------------------------------- pieces

// The two day filters of a report; the order lists use them too.
export { DateRangeFilters } from '../DateField'

/** The failed-load panel: the frame's heading, the server's text and a retry. */
export function ReportError({ error, onRetry }: { error: string; onRetry?: () => void }) {
  return <LoadFailure error={error} onRetry={onRetry} className="rounded-2xl border bg-card py-10 text-center" />
}

/**
 * A single-object report (a statement, a profit statement): the error
 * panel, "Chưa có dữ liệu" for a successful answer without content, else
 * the report itself.
 */
export function ReportObject({
  load,
  empty,
  children,
}: {
  load: Pick<ReportLoad<unknown>, 'loading' | 'started' | 'error' | 'reload'>
  empty: boolean
  children: ReactNode
}) {
  const { t } = useTranslation()
  if (load.error) return <ReportError error={load.error} onRetry={load.reload} />
  if (!load.started) return null
  if (load.loading && empty)
    return (
      <p role="status" className="py-10 text-center text-muted-foreground">
        {t('common.loading')}
      </p>
    )
  if (empty)
    return (
      <div className="flex flex-col items-center rounded-2xl border bg-card py-10 text-muted-foreground">
        <Inbox className="mb-2 h-8 w-8 opacity-50" aria-hidden />
        {t('common.noData')}
      </div>
    )
  return <>{children}</>
}

export interface TotalItem {
  label: string
  value: number
  /** Writes the value; money by default. */
  format?: (v: number) => string
  className?: string
}

/** The totals block at the bottom right of a report. */
export function ReportTotals({ items }: { items: TotalItem[] }) {
  if (items.length === 0) return null
  return (
    <dl
      aria-label={tr('reports.frame.totals')}
      className="mt-3 ml-auto flex w-fit flex-col gap-1 rounded-xl border bg-card px-4 py-3 text-sm"
    >
      {items.map((it) => (
        <div key={it.label} className="flex justify-between gap-6">
          <dt className="text-muted-foreground">{it.label}</dt>
          <dd className={`font-semibold tabular-nums ${it.className ?? ''}`}>{(it.format ?? formatMoney)(it.value)}</dd>
        </div>
      ))}
    </dl>
  )
}

/** A document number in a report cell: opens the document's page (`?open=`), never the row's dialog. */
export function ReportDocLink({ docType, id, no }: { docType: string; id?: string | null; no?: string | null }) {
  const navigate = useNavigate()
  if (!no) return <>—</>
  if (!id) return <span className="code-word font-mono">{no}</span>
  return (
    <span onClick={(e) => e.stopPropagation()}>
      <DocLink docRef={{ doc_type: docType, id, no }} onNavigate={(href) => navigate(href)} />
    </span>
  )
}

/** The notice "Không có dữ liệu để xuất" and its like, gone after 3 seconds. */
export function useReportNotice(): [string | null, (text: string) => void] {
  const [notice, setNotice] = useState<string | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])
  const show = useCallback((text: string) => {
    clearTimeout(timer.current)
    setNotice(text)
    timer.current = setTimeout(() => setNotice(null), 3000)
  }, [])
  return [notice, show]
}

export interface ReportShellProps {
  icon?: LucideIcon
  title: string
  subtitle?: string
  /** The report's own filters; the frame adds "Xoá lọc" and "Xuất Excel". */
  filters?: ReactNode
  onClear?: () => void
  /** Runs the export; absent hides the button. */
  onExport?: () => void | Promise<void>
  exportDisabled?: boolean
  /** "Xuất Excel" in the header instead of the filter bar. */
  exportInHeader?: boolean
  headerActions?: ReactNode
  notice?: string | null
  children?: ReactNode
}

/** Header, filter bar (read by the exporter's filter line) and the transient notice. */
export function ReportShell({
  icon,
  title,
  subtitle,
  filters,
  onClear,
  onExport,
  exportDisabled,
  exportInHeader,
  headerActions,
  notice,
  children,
}: ReportShellProps) {
  const { t } = useTranslation()
  const [busy, setBusy] = useState(false)
  const run = async () => {
    if (!onExport) return
    setBusy(true)
    try {
      await onExport()
    } finally {
      setBusy(false)
    }
  }
  const exportButton = onExport && (
    <Button variant="outline" onClick={() => void run()} disabled={exportDisabled} loading={busy}>
      <FileSpreadsheet className="h-4 w-4" aria-hidden />
      {t('common.exportExcel')}
    </Button>
  )
  return (
    <div>
      <PageHeader
        icon={icon}
        title={title}
        subtitle={subtitle}
        actions={
          headerActions || (exportInHeader && exportButton) ? (
            <>
              {headerActions}
              {exportInHeader && exportButton}
            </>
          ) : undefined
        }
      />
      <div className="filter-bar mb-3 flex flex-wrap items-end gap-3 rounded-2xl border bg-card p-3">
        {filters}
        {onClear && (
          <Button variant="ghost" onClick={onClear}>
            <X className="h-4 w-4" aria-hidden />
            {t('common.clearFilter')}
          </Button>
        )}
        {!exportInHeader && exportButton}
      </div>
      {children}
      {notice && (
        <div
          role="status"
          className="fixed right-4 bottom-4 z-50 rounded-lg border bg-popover px-4 py-2 text-sm shadow-lg"
        >
          {notice}
        </div>
      )}
    </div>
  )
}

export interface DatedReportShellProps extends Omit<ReportShellProps, 'onClear'> {
  range: DayRange
  onRange: (range: DayRange) => void
  /** Clears the report's own filters; "Xoá lọc" puts the range back to its default with them. */
  onClear?: () => void
}

/** The frame of a report over a range of days: the range leads the filter bar and is cleared with the rest. */
export function DatedReportShell({ range, onRange, onClear, filters, ...shell }: DatedReportShellProps) {
  return (
    <ReportShell
      {...shell}
      onClear={() => {
        onRange(defaultRange())
        onClear?.()
      }}
      filters={
        <>
          <DateRangeFilters range={range} onChange={onRange} />
          {filters}
        </>
      }
    />
  )
}

export interface ReportTableProps<Row extends Record<string, unknown>> {
  columns: ReportColumn<Row>[]
  rows: Row[]
  load: Pick<ReportLoad<unknown>, 'loading' | 'started' | 'error' | 'reload'>
  tableId?: string
  rowKey?: (row: Row, i: number) => string | number
  /** Replaces the row dialog (a report with its own detail). */
  onRowClick?: (row: Row) => void
  detailTitle?: string
}

/**
 * The unpaged rows, sorted in the browser and windowed when long, with the
 * failed-load state of the table and `RowDetailDialog` on a row click.
 */
export function ReportTable<Row extends Record<string, unknown>>({
  columns,
  rows,
  load,
  tableId,
  rowKey,
  onRowClick,
  detailTitle,
}: ReportTableProps<Row>) {
  const [opened, setOpened] = useState<Row | null>(null)
  if (!load.started && !load.error) return null
  const cols = withFormats(columns)
  return (
    <>
      <DataTable<Row>
        columns={cols}
        rows={rows}
        loading={load.loading}
        error={load.error}
        onRetry={load.reload}
        tableId={tableId}
        rowKey={rowKey}
        onRowClick={onRowClick ?? ((r) => setOpened(r))}
      />
      {!onRowClick && (
        <RowDetailDialog
          row={opened}
          columns={cols.filter((c) => !c.noExport)}
          title={detailTitle}
          onClose={() => setOpened(null)}
        />
      )}
    </>
  )
}

export type { CellValue, ExportRow }

/**
 * Export of a table report; with no rows it only shows the notice. The
 * "Tổng cộng" row sums every given row, not only those drawn on screen.
 */
export async function exportReportTable<Row extends Record<string, unknown>>(
  stem: string,
  cols: ReportColumn<Row>[],
  rows: Row[],
  notify: (text: string) => void,
): Promise<void> {
  if (rows.length === 0) {
    notify(tr('common.noExportData'))
    return
  }
  const { headers, body } = reportSheet(cols, rows)
  await exportTable(stem, headers, body)
}

/** Export of a free layout (statements); with no rows only the notice. */
export async function exportReportLayout(
  stem: string,
  rows: ExportRow[],
  hasData: boolean,
  notify: (text: string) => void,
): Promise<void> {
  if (!hasData) {
    notify(tr('common.noExportData'))
    return
  }
  await exportLayout(stem, rows)
}

export interface TableReportProps<Row extends Record<string, unknown>> extends Omit<
  ReportShellProps,
  'onExport' | 'exportDisabled' | 'notice' | 'children'
> {
  /** API route of the report, "/reports/customer-debt"; null waits. */
  path: string | null
  /** What the server receives; a change reloads. */
  query?: Record<string, unknown>
  columns: ReportColumn<Row>[]
  /** Narrows the loaded rows in the browser (a search box); sends nothing. */
  narrow?: (rows: Row[]) => Row[]
  /** Turns the answer into rows when it is not a plain list. */
  pickRows?: (data: unknown) => Row[]
  totals?: (rows: Row[]) => TotalItem[]
  exportStem?: string
  tableId?: string
  rowKey?: (row: Row, i: number) => string | number
  onRowClick?: (row: Row) => void
  detailTitle?: string
  /** Shown between the filters and the table. */
  above?: ReactNode
}

/** A whole table report: route, filters and columns in, everything else here. */
export function TableReport<Row extends Record<string, unknown>>(props: TableReportProps<Row>) {
  const {
    path,
    query,
    columns,
    narrow,
    pickRows,
    totals,
    exportStem,
    tableId,
    rowKey,
    onRowClick,
    detailTitle,
    above,
    ...shell
  } = props
  const load = useReportLoad<unknown>(path, query)
  const [notice, notify] = useReportNotice()
  const all = (pickRows ?? rowsOf<Row>)(load.data)
  const rows = narrow ? narrow(all) : all
  return (
    <ReportShell
      {...shell}
      notice={notice}
      onExport={exportStem ? () => exportReportTable(exportStem, columns, rows, notify) : undefined}
      exportDisabled={rows.length === 0}
    >
      {above}
      <ReportTable
        columns={columns}
        rows={rows}
        load={load}
        tableId={tableId}
        rowKey={rowKey}
        onRowClick={onRowClick}
        detailTitle={detailTitle}
      />
      {totals && !load.error && load.started && <ReportTotals items={totals(rows)} />}
    </ReportShell>
  )
}
