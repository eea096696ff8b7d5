import { useEffect, useRef, type ReactNode } from 'react'
import type { LucideIcon } from 'lucide-react'
import { focusFirstRow, type Column } from '../DataTable'
import { PageHeader } from '../Display'
import { SearchBox } from '../SearchBox'
import { DocListTable, type DocListState } from './DocListTable'

// The list page of every document: the header with its icon, title and
// buttons, the filter bar (the search box and the page's own filters), the
// list table and the drawer of the open document. A page gives its
// configuration; the layout, the filter bar and the list are mended here once.
// From the keyboard: Ctrl+F goes to the search box, Enter there goes to the
// first row found, the arrows walk the rows and Enter opens one.

/**
 * Enter in the search box (which takes Ctrl+F itself) focuses the first row
 * once the list has the rows of what was typed.
 */
function useListKeys(loading: boolean) {
  const root = useRef<HTMLDivElement>(null)
  // 'load': waiting for the list to start loading the typed text; 'rows': for it to finish.
  const wantRow = useRef<'' | 'load' | 'rows'>('')
  const applied = useRef('')
  useEffect(() => {
    if (wantRow.current === 'load' && loading) wantRow.current = 'rows'
    else if (wantRow.current === 'rows' && !loading) {
      wantRow.current = ''
      focusFirstRow(root.current)
    }
  })
  const submit = (text: string) => {
    // A text already applied reloads nothing: its rows are those shown.
    if (text === applied.current && !loading) focusFirstRow(root.current)
    else wantRow.current = loading ? 'rows' : 'load'
  }
  return { root, applied, submit }
}

export interface DocumentPageProps<Row extends { id: string }> {
  icon?: LucideIcon
  title: string
  subtitle?: string
  /** The header's buttons (export, add). */
  actions?: ReactNode
  /** A standing notice under the header, above the filters. */
  intro?: ReactNode
  /** The search box of the filter bar; a new text goes back to the first page through the list hook. */
  search?: { placeholder: string; onChange: (text: string) => void }
  /** The page's filters beside the search box, each in its own sized box. */
  filters?: ReactNode
  /** Something between the filter bar and the list (a summary, a notice). */
  above?: ReactNode
  tableId: string
  columns: Column<Row>[]
  list: DocListState<Row>
  onView: (row: Row) => void
  serverSort?: boolean
  /** The open document's drawer, when one is open. */
  drawer?: ReactNode
}

export function DocumentPage<Row extends { id: string }>({
  icon,
  title,
  subtitle,
  actions,
  intro,
  search,
  filters,
  above,
  tableId,
  columns,
  list,
  onView,
  serverSort,
  drawer,
}: DocumentPageProps<Row>) {
  const keys = useListKeys(list.loading)
  return (
    <div ref={keys.root}>
      <PageHeader icon={icon} title={title} subtitle={subtitle} actions={actions} />
      {intro}
      {(search || filters) && (
        <div className="filter-bar mb-3 flex flex-wrap items-end gap-2">
          {search && (
            <SearchBox
              value=""
              onChange={(text) => {
                keys.applied.current = text
                search.onChange(text)
              }}
              placeholder={search.placeholder}
              onSubmit={keys.submit}
            />
          )}
          {filters}
        </div>
      )}
      {above}
      <DocListTable tableId={tableId} columns={columns} list={list} onView={onView} serverSort={serverSort} />
      {drawer}
    </div>
  )
}
