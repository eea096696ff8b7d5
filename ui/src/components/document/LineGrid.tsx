import { Fragment, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react'
import { Plus } from 'lucide-react'
import { Button } from '../Button'
import { focusNext, tabOrder } from '../../lib/focus'

// The line table of every document form. Columns are descriptors; the grid
// owns the layout (widths from the content, folding the less needed columns
// onto a second row of each line when one row is wider than the form, so no
// column ever needs sideways scrolling) and the keyboard rules: Enter in a
// quantity or price of the last line adds a line and puts the focus on its
// first field. A grid of money lines (vouchers) walks instead: Enter or Tab
// goes from cell to cell like a spreadsheet; past the last cell of the table
// Enter starts a new line and Tab leaves the table.

export interface CellContext {
  /** Position of the line, from 0. */
  index: number
  /** Number shown, from 1. */
  n: number
  /** Accessible name of the cell's field: the column label and the line number ("Đơn giá 2"). */
  name: string
  /** The line is the last one. */
  last: boolean
}

export interface LineColumn<L> {
  key: string
  label: string
  /** Width in pixels the column's content needs (the field with its whole value). */
  width: number
  /** Takes the width left over (the product). */
  grow?: boolean
  align?: 'left' | 'right' | 'center'
  /**
   * Moved to the line's second row when one row does not fit: columns with
   * the smaller number move first; absent means always on the first row.
   */
  fold?: number
  /** Enter in this cell of the last line adds a line. */
  enterAdds?: boolean
  /** The header shows no text (the delete button); the label stays its accessible name. */
  bare?: boolean
  render: (line: L, ctx: CellContext) => ReactNode
}

export interface LineGridProps<L extends { key: number }> {
  lines: L[]
  columns: (LineColumn<L> | false | null | undefined)[]
  /** Adds an empty line at the end (the button and Enter on the last line). */
  onAdd?: () => void
  addLabel?: string
  /** Number column label ("STT"); absent: no number column. */
  numberLabel?: string
  /** The key of a line at fault: its cell of `invalidColumn` is marked, for focus. */
  invalidLine?: number | null
  invalidColumn?: string | null
  /** Something under a line's cells (a warning row spanning the line). */
  below?: (line: L, index: number) => ReactNode
  ariaLabel?: string
  /** Classes of a whole line (a line that can no longer change, shown faded). */
  lineClass?: (line: L) => string | undefined
  /** Enter and Tab move to the next cell's field; past the table's last one a line is added. */
  walk?: boolean
}

const NUMBER_PX = 32

/** The columns that go to the second row so that the first fits `room` pixels; none when it is not known. */
export function foldedColumns(
  cols: { key: string; width: number; fold?: number }[],
  room: number,
  extra = 0,
): Set<string> {
  const out = new Set<string>()
  if (!(room > 0)) return out
  let need = extra + cols.reduce((s, c) => s + c.width, 0)
  const levels = [...new Set(cols.filter((c) => c.fold !== undefined).map((c) => c.fold as number))].sort(
    (a, b) => a - b,
  )
  for (const level of levels) {
    if (need <= room) break
    for (const c of cols) {
      if (c.fold === level) {
        out.add(c.key)
        need -= c.width
      }
    }
  }
  return out
}

const FIELD =
  'input:not([type="hidden"]):not([disabled]), button:not([disabled]), select:not([disabled]), textarea:not([disabled])'

/** The field of each cell that a walk visits, in the order the lines show them: a picker or a typed field, when enabled. */
export function walkFields(root: HTMLElement | null): HTMLElement[] {
  if (!root) return []
  return Array.from(root.querySelectorAll<HTMLElement>('tbody[data-line] [data-col]'))
    .map((cell) => cell.querySelector<HTMLElement>('button[role="combobox"], input'))
    .filter((el): el is HTMLElement => !!el && !(el as HTMLButtonElement).disabled)
}

/** Focuses the first field of the last line of the line table inside `root` (a line was just added). */
export function focusLastLine(root: HTMLElement | null): void {
  const rows = root?.querySelectorAll<HTMLElement>('tbody[data-line]')
  rows?.[rows.length - 1]?.querySelector<HTMLElement>(FIELD)?.focus()
}

type Flag = { current: boolean }
const plainKey = (e: KeyboardEvent<HTMLDivElement>) => !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey

/**
 * The grid's width and its focus after a change of lines: the room it has
 * (kept as the form resizes), the line now at a removed line's place (else
 * the last), and the first field of an added line when `focusNew` is set.
 */
function useGridFocus(lines: unknown[]) {
  const wrap = useRef<HTMLDivElement>(null)
  const [room, setRoom] = useState(0)
  const focusNew = useRef(false)

  useLayoutEffect(() => {
    const el = wrap.current
    if (!el) return
    const measure = () => setRoom(el.clientWidth)
    measure()
    if (typeof ResizeObserver === 'undefined') return
    const ro = new ResizeObserver(measure)
    ro.observe(el)
    return () => ro.disconnect()
  }, [])

  // After a line was removed, the line now at its place (else the last) takes the focus.
  useEffect(() => {
    const el = wrap.current
    const at = el?.dataset.focusLine
    if (!el || at === undefined) return
    delete el.dataset.focusLine
    const rows = el.querySelectorAll<HTMLElement>('tbody[data-line]')
    const row = rows[Math.min(Number(at), rows.length - 1)]
    row?.querySelector<HTMLElement>(FIELD)?.focus()
  }, [lines])

  // After a line was added, its first field takes the focus.
  useEffect(() => {
    if (!focusNew.current) return
    focusNew.current = false
    focusLastLine(wrap.current)
  }, [lines.length])

  return { wrap, room, focusNew }
}

/** Enter or Tab in a walking grid: on to the next cell's field; past the last, Enter adds a line and Tab leaves. */
function walkOn(e: KeyboardEvent<HTMLDivElement>, wrap: HTMLDivElement | null, focusNew: Flag, onAdd?: () => void) {
  // A picker that used the key itself (opening, choosing) has moved on already.
  if (e.defaultPrevented || (e.key !== 'Enter' && e.key !== 'Tab') || !plainKey(e)) return
  const fields = walkFields(wrap)
  const at = fields.indexOf(e.target as HTMLElement)
  if (at < 0) return
  e.preventDefault()
  if (at + 1 < fields.length) fields[at + 1].focus()
  else if (e.key === 'Tab') {
    // Tab past the last cell leaves the table forward; only Enter starts a new line.
    const inside = tabOrder(e.target as HTMLElement).filter((el) => wrap?.contains(el))
    focusNext(inside[inside.length - 1] ?? (e.target as HTMLElement))
  } else if (onAdd) {
    ;(e.target as HTMLElement).blur()
    focusNew.current = true
    onAdd()
  }
}

/** Ctrl+Delete removes the line holding the focus, through its own delete button; answers whether the key was it. */
function removeByKey(e: KeyboardEvent<HTMLDivElement>): boolean {
  if (!(e.key === 'Delete' && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey)) return false
  const line = (e.target as HTMLElement).closest<HTMLElement>('tbody[data-line]')
  const del = line?.querySelector<HTMLButtonElement>('[data-col="remove"] button:not([disabled])')
  if (del) {
    e.preventDefault()
    del.click()
  }
  return true
}

/** Enter in a column that adds, on the last line, adds a line (the typed number is kept: the field is left first). */
function enterAdds<L>(
  e: KeyboardEvent<HTMLDivElement>,
  cols: LineColumn<L>[],
  count: number,
  focusNew: Flag,
  onAdd?: () => void,
) {
  if (e.defaultPrevented || e.key !== 'Enter' || !plainKey(e) || !onAdd) return
  const target = e.target as HTMLElement
  if (!(target instanceof HTMLInputElement)) return
  const cell = target.closest<HTMLElement>('[data-col]')
  const line = target.closest<HTMLElement>('tbody[data-line]')
  if (!cell || !line) return
  const col = cols.find((c) => c.key === cell.dataset.col)
  if (!col?.enterAdds || Number(line.dataset.index) !== count - 1) return
  e.preventDefault()
  // The typed number is reported on leaving the field as well: leave it first.
  target.blur()
  focusNew.current = true
  onAdd()
}

const alignClass = (align: LineColumn<unknown>['align']) =>
  align === 'right' ? 'text-right' : align === 'center' ? 'text-center' : ''

/** One cell of a line: a table cell on the first row, a labelled block on the folded second row. */
function lineCell<L extends { key: number }>(
  c: LineColumn<L>,
  l: L,
  ctx: CellContext,
  inSecond: boolean,
  bad: boolean,
) {
  const body = c.render(l, { ...ctx, name: `${c.label} ${ctx.n}` })
  if (inSecond) {
    return (
      <div
        key={c.key}
        data-col={c.key}
        data-enter-adds={(c.enterAdds && ctx.last) || undefined}
        data-invalid={bad || undefined}
        style={{ width: c.width }}
        className="shrink-0"
      >
        <span className="mb-0.5 block text-xs text-muted-foreground" aria-hidden>
          {c.label}
        </span>
        {body}
      </div>
    )
  }
  return (
    <td
      key={c.key}
      data-col={c.key}
      data-enter-adds={(c.enterAdds && ctx.last) || undefined}
      data-invalid={bad || undefined}
      className={`align-top ${alignClass(c.align)}`}
    >
      {body}
    </td>
  )
}

/** The column widths and the header row of the first row's columns. */
function gridHead<L>(first: LineColumn<L>[], numberLabel: string | undefined) {
  return (
    <>
      <colgroup>
        {numberLabel !== undefined && <col style={{ width: NUMBER_PX }} />}
        {first.map((c) => (
          <col key={c.key} style={c.grow ? { minWidth: c.width } : { width: c.width }} />
        ))}
      </colgroup>
      <thead>
        <tr>
          {numberLabel !== undefined && (
            <th scope="col" className="text-center">
              {numberLabel}
            </th>
          )}
          {first.map((c) => (
            <th key={c.key} scope="col" aria-label={c.bare ? c.label : undefined} className={alignClass(c.align)}>
              {c.bare ? null : c.label}
            </th>
          ))}
        </tr>
      </thead>
    </>
  )
}

export function LineGrid<L extends { key: number }>({
  lines,
  columns,
  onAdd,
  addLabel,
  numberLabel,
  invalidLine,
  invalidColumn,
  below,
  ariaLabel,
  lineClass,
  walk,
}: LineGridProps<L>) {
  const cols = columns.filter(Boolean) as LineColumn<L>[]
  const { wrap, room, focusNew } = useGridFocus(lines)

  const folded = foldedColumns(cols, room, numberLabel !== undefined ? NUMBER_PX : 0)
  const first = cols.filter((c) => !folded.has(c.key))
  const second = cols.filter((c) => folded.has(c.key))
  const span = first.length + (numberLabel !== undefined ? 1 : 0)

  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (removeByKey(e)) return
    if (walk) return walkOn(e, wrap.current, focusNew, onAdd)
    enterAdds(e, cols, lines.length, focusNew, onAdd)
  }
  const cell = (c: LineColumn<L>, l: L, ctx: CellContext, inSecond: boolean) =>
    lineCell(c, l, ctx, inSecond, invalidLine === l.key && invalidColumn === c.key)

  return (
    <div>
      <div ref={wrap} className="tbl-wrap line-grid" onKeyDown={onKey}>
        <table className="tbl" style={{ tableLayout: 'fixed', width: '100%' }} aria-label={ariaLabel}>
          {gridHead(first, numberLabel)}
          {lines.map((l, index) => {
            const ctx = { index, n: index + 1, name: '', last: index === lines.length - 1 }
            const extra = below?.(l, index)
            return (
              <tbody
                key={l.key}
                data-line={l.key}
                data-index={index}
                className={`border-b last:border-b-0 ${lineClass?.(l) ?? ''}`}
              >
                <tr>
                  {numberLabel !== undefined && <td className="text-center align-top leading-9">{ctx.n}</td>}
                  {first.map((c) => cell(c, l, ctx, false))}
                </tr>
                {second.length > 0 && (
                  <tr className="line-more">
                    {numberLabel !== undefined && <td />}
                    <td colSpan={span - (numberLabel !== undefined ? 1 : 0)} className="pt-0">
                      <div className="flex flex-wrap items-start gap-3">
                        {second.map((c) => (
                          <Fragment key={c.key}>{cell(c, l, ctx, true)}</Fragment>
                        ))}
                      </div>
                    </td>
                  </tr>
                )}
                {extra && (
                  <tr>
                    <td colSpan={span}>{extra}</td>
                  </tr>
                )}
              </tbody>
            )
          })}
        </table>
      </div>
      {onAdd && addLabel && (
        <Button
          variant="outline"
          size="sm"
          className="mt-3"
          onClick={() => {
            // The new line is where the clerk goes next: its first field takes the focus.
            focusNew.current = true
            onAdd()
          }}
        >
          <Plus className="h-4 w-4" aria-hidden />
          {addLabel}
        </Button>
      )}
    </div>
  )
}
