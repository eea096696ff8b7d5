// Pieces the document pages share word for word: the list table wired to
// the document frame, its export and add buttons, and, for the sale and
// purchase orders, the four output buttons, the form footer and the payment
// status badge.
// Each page passes its own texts, so labels stay the page's own.
import { useState, type ComponentType, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { FileDown, FileSpreadsheet, FileText, Printer, type LucideIcon } from 'lucide-react'
import { showNotice } from '../../api/errors'
import { AddButton, Button } from '../Button'
import { Badge } from '../Display'
import { t } from '../../i18n'
import type { ExportRow } from '../../components/export'
import { dayEndSeconds, dayStartSeconds } from '../../lib/format'
import type { Column } from '../DataTable'
import { DateRangeFilters } from '../DateField'
import { SelectField } from '../SelectField'
import { DocumentPage } from './DocumentPage'
import { LineGrid, type LineColumn } from './LineGrid'
import { DocRowActions } from './rowCells'
import type { DrawerMode, DrawerState, useDocFrame } from './frame'
import { excelSavedDocument, pdfSavedDocument, printSavedDocument, wordSavedDocument } from './output'

type OutputBuild = Parameters<typeof printSavedDocument>[0]

export interface SavedDocumentOutputs {
  print: () => void
  pdf: () => void
  word: () => void
  excel: () => void
}

/** Print, PDF, Word and workbook of one stored document; every one builds it afresh. */
export function savedDocumentOutputs(build: OutputBuild): SavedDocumentOutputs {
  return {
    print: () => void printSavedDocument(build),
    pdf: () => void pdfSavedDocument(build),
    word: () => void wordSavedDocument(build),
    excel: () => void excelSavedDocument(build),
  }
}

/** The four output buttons; `ns` holds the page's print, pdf and word labels. */
export function DocOutputButtons({ outputs, ns }: { outputs: SavedDocumentOutputs; ns: string }) {
  const { t } = useTranslation()
  return (
    <>
      <Button variant="outline" onClick={outputs.print}>
        <Printer className="h-4 w-4" aria-hidden />
        {t(`${ns}.print`)}
      </Button>
      <Button variant="outline" onClick={outputs.pdf}>
        <FileDown className="h-4 w-4" aria-hidden />
        {t(`${ns}.pdf`)}
      </Button>
      <Button variant="outline" onClick={outputs.word}>
        <FileText className="h-4 w-4" aria-hidden />
        {t(`${ns}.word`)}
      </Button>
      <Button variant="outline" onClick={outputs.excel}>
        <FileSpreadsheet className="h-4 w-4" aria-hidden />
        {t('common.exportExcel')}
      </Button>
    </>
  )
}

/** Paid, partly paid or unpaid order; an unknown status shows as it came. */
export function PaymentStatusBadge({ ns, status }: { ns: string; status: string }) {
  const { t } = useTranslation()
  const variant = status === 'paid' ? 'success' : status === 'pending' ? 'warning' : 'default'
  return <Badge variant={variant}>{t(`${ns}.status_${status}`, { defaultValue: status })}</Badge>
}

// The list table lives with the shared document components; the order pages
// take it from here as before.

/** Export and add buttons of a list page; without `onAdd` (a lookup page) there is no add button. */
export function DocListActions({
  onExport,
  onAdd,
  addLabel,
}: {
  onExport: () => void
  onAdd?: () => void
  addLabel: string
}) {
  const { t } = useTranslation()
  return (
    <>
      <Button variant="outline" onClick={onExport}>
        <FileSpreadsheet className="h-4 w-4" aria-hidden />
        {t('common.exportExcel')}
      </Button>
      {onAdd && <AddButton onClick={onAdd}>{addLabel}</AddButton>}
    </>
  )
}

/**
 * Writes the rows on screen to a workbook; an empty list says so instead of
 * saving an empty file. The writer is loaded only when asked for.
 */
export async function exportDocList<Row>(
  rows: Row[],
  fileStem: string,
  headers: string[],
  cells: (r: Row) => ExportRow,
): Promise<void> {
  if (rows.length === 0) return showNotice(t('common.noExportData'), 'info')
  const { exportTable } = await import('../../components/export')
  await exportTable(fileStem, headers, rows.map(cells))
}

interface OrderFooterFrame {
  open: (mode: DrawerMode, id?: string, row?: Record<string, unknown>) => void
  remove: (id: string, question: { title: string; message: string }) => unknown
  close: () => void
}

/**
 * Footer of an order form. A stored order (`showStored`) adds its outputs,
 * the page's `extra` buttons, copy and delete; saving waits for the load.
 */
export function OrderFormFooter({
  ns,
  no,
  showStored,
  outputs,
  extra,
  state,
  frame,
  saving,
  loaded,
  onSave,
}: {
  ns: string
  no: string
  showStored: boolean
  outputs: SavedDocumentOutputs
  extra?: ReactNode
  state: DrawerState
  frame: OrderFooterFrame
  saving: boolean
  loaded: boolean
  onSave: () => void
}) {
  const { t } = useTranslation()
  return (
    <>
      {showStored && (
        <>
          <DocOutputButtons outputs={outputs} ns={ns} />
          {extra}
          <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>
            {t(`${ns}.duplicate`)}
          </Button>
          <Button
            variant="outline"
            className="text-destructive"
            onClick={() =>
              state.id &&
              void frame.remove(state.id, {
                title: t(`${ns}.deleteFormTitle`),
                message: t(`${ns}.deleteFormConfirm`, { no }),
              })
            }
          >
            {t(`${ns}.deleteOrder`)}
          </Button>
        </>
      )}
      <Button variant="outline" onClick={frame.close}>
        {t(`${ns}.cancel`)}
      </Button>
      <Button loading={saving} disabled={!loaded} onClick={onSave}>
        {t(`${ns}.save`)}
      </Button>
    </>
  )
}

/**
 * The filters of an order list: a day range and the page's own choices. The
 * range is sent as the first second of its first day and the last second of
 * its last; an empty day or choice filters nothing.
 */
export function useOrderListFilter<F extends { from: string; to: string }>(
  list: { setFilters: (f: Record<string, unknown>) => void },
  initial: F,
) {
  const [filter, setFilter] = useState(initial)
  const applyFilter = (patch: Partial<F>) => {
    const next = { ...filter, ...patch }
    setFilter(next)
    const { from, to, ...choices } = next
    list.setFilters({
      from_date: from ? dayStartSeconds(from) : undefined,
      to_date: to ? dayEndSeconds(to) : undefined,
      ...Object.fromEntries(Object.entries(choices).map(([k, v]) => [k, v || undefined])),
    })
  }
  return { filter, applyFilter }
}

/** The row buttons of an order list; on a lookup page a row can only be viewed. */
export function orderActionsColumn<Row extends { id: string; order_no: string; [k: string]: unknown }>(
  ns: string,
  frame: Pick<OrderFooterFrame, 'open' | 'remove'>,
  lookup: boolean,
): Column<Row> {
  const { open, remove } = frame
  const ask = (r: Row) =>
    remove(r.id, { title: t(`${ns}.deleteTitle`), message: t(`${ns}.deleteConfirm`, { no: r.order_no }) })
  return {
    key: 'actions',
    alwaysVisible: true,
    render: (_v, r) => (
      <DocRowActions
        name={r.order_no}
        onView={() => open('view', r.id, r)}
        onEdit={lookup ? undefined : () => open('edit', r.id, r)}
        onDuplicate={lookup ? undefined : () => open('duplicate', r.id, r)}
        onDelete={lookup ? undefined : () => void ask(r)}
      />
    ),
  }
}

type OrderFilter = { from: string; to: string; status: string }

/**
 * The list page of the sale or purchase orders, and its read-only lookup:
 * the header with export and add, search, the day range, the page's own
 * `choices`, the payment state, the table, then the order's view or form.
 * A lookup page has no add button and never opens the form.
 */
export function OrderListPage<Row extends { id: string; [k: string]: unknown }, F extends OrderFilter>({
  ns,
  icon,
  lookup,
  frame,
  columns,
  onExport,
  filter,
  applyFilter,
  statusLabel,
  choices,
  View,
  Form,
}: {
  ns: 'sales' | 'purchases'
  icon: LucideIcon
  lookup: boolean
  frame: ReturnType<typeof useDocFrame<Row>>
  columns: Column<Row>[]
  onExport: () => void
  filter: F
  applyFilter: (patch: Partial<F>) => void
  /** Accessible name of the payment state filter. */
  statusLabel: string
  choices: ReactNode
  View: ComponentType<{ state: DrawerState; frame: ReturnType<typeof useDocFrame<Row>>; lookup: boolean }>
  Form: ComponentType<{ state: DrawerState; frame: ReturnType<typeof useDocFrame<Row>>; lookup: boolean }>
}) {
  const { t } = useTranslation()
  const { list, drawer, open } = frame
  return (
    <DocumentPage
      icon={icon}
      title={lookup ? t(`${ns}.lookupTitle`) : t(`${ns}.title`)}
      subtitle={lookup ? t(`${ns}.lookupSubtitle`) : t(`${ns}.subtitle`)}
      actions={
        <DocListActions onExport={onExport} onAdd={lookup ? undefined : () => open('new')} addLabel={t(`${ns}.add`)} />
      }
      search={{ placeholder: t(`${ns}.search`), onChange: list.setSearch }}
      filters={
        <>
          <DateRangeFilters range={filter} onChange={(r) => applyFilter(r as Partial<F>)} />
          {choices}
          <div className="w-44">
            <SelectField
              ariaLabel={statusLabel}
              searchable={false}
              options={[
                { value: '', label: t(`${ns}.allStatuses`) },
                ...['pending', 'partial', 'paid'].map((s) => ({ value: s, label: t(`${ns}.status_${s}`) })),
              ]}
              value={filter.status}
              onChange={(v) => applyFilter({ status: v } as Partial<F>)}
            />
          </div>
        </>
      }
      tableId={ns}
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={
        drawer &&
        (drawer.mode === 'view' ? (
          <View key={drawer.key} state={drawer} frame={frame} lookup={lookup} />
        ) : (
          !lookup && <Form key={drawer.key} state={drawer} frame={frame} lookup={lookup} />
        ))
      }
    />
  )
}

/**
 * The footer of a document's view: close, whatever the page adds
 * (`children`), then copy and edit, which a lookup page does not offer.
 * `ns` is the page's text namespace (its close, duplicate and edit).
 */
export function OrderViewFooter({
  ns,
  state,
  frame,
  lookup,
  children,
}: {
  ns: string
  state: DrawerState
  frame: Pick<OrderFooterFrame, 'open' | 'close'>
  lookup: boolean
  children?: ReactNode
}) {
  const { t } = useTranslation()
  return (
    <>
      <Button variant="outline" onClick={frame.close}>
        {t(`${ns}.close`)}
      </Button>
      {children}
      {!lookup && (
        <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>
          {t(`${ns}.duplicate`)}
        </Button>
      )}
      {!lookup && <Button onClick={() => frame.open('edit', state.id, state.row)}>{t(`${ns}.edit`)}</Button>}
    </>
  )
}

/**
 * The footer of a document drawer that is viewed or typed in one: a viewed
 * document closes, copies or edits; one being typed cancels or saves, once
 * it is loaded.
 */
export function ViewOrFormFooter({
  ns,
  readOnly,
  state,
  frame,
  saving,
  loaded,
  onSave,
}: {
  ns: string
  readOnly: boolean
  state: DrawerState
  frame: Pick<OrderFooterFrame, 'open' | 'close'>
  saving: boolean
  loaded: boolean
  onSave: () => void
}) {
  const { t } = useTranslation()
  if (readOnly) return <OrderViewFooter ns={ns} state={state} frame={frame} lookup={false} />
  return (
    <>
      <Button variant="outline" onClick={frame.close}>
        {t(`${ns}.cancel`)}
      </Button>
      <Button loading={saving} disabled={!loaded} onClick={onSave}>
        {t(`${ns}.save`)}
      </Button>
    </>
  )
}

/**
 * The lines of an order form and the refusal under them. The cell at fault
 * is marked only while the refusal is about the lines.
 */
export function OrderLines<L extends { key: number }>({
  ns,
  lines,
  columns,
  onAdd,
  errors,
  fault,
}: {
  ns: 'sales' | 'purchases'
  lines: L[]
  columns: (LineColumn<L> | false | null | undefined)[]
  onAdd: () => void
  errors: { lines?: string; form?: string }
  fault: { key: number; col: string } | null
}) {
  const { t } = useTranslation()
  return (
    <>
      <LineGrid
        lines={lines}
        columns={columns}
        numberLabel={t(`${ns}.colNo`)}
        onAdd={onAdd}
        addLabel={t(`${ns}.addLine`)}
        invalidLine={errors.lines ? fault?.key : null}
        invalidColumn={errors.lines ? fault?.col : null}
      />
      {(errors.lines || errors.form) && (
        <p role="alert" data-refusal="" className="mt-2 text-sm text-destructive">
          {errors.lines ?? errors.form}
        </p>
      )}
    </>
  )
}
