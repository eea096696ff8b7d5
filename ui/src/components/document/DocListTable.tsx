// The list of a document page: the rows of one server page, its loading and
// refusal states with a retry, sorting on the server and paging, and a click
// that opens the row. Every document page shows its list through this one
// table, so a fault of the list is mended once.
import { DataTable, listTableProps, type Column, type ListedRows } from '../DataTable'

/** What a list hook (`useList`, the document frame's list) gives the table. */
export type DocListState<Row> = ListedRows<Row>

export function DocListTable<Row extends { id: string }>({
  tableId,
  columns,
  list,
  onView,
  serverSort = true,
}: {
  tableId: string
  columns: Column<Row>[]
  list: DocListState<Row>
  onView: (r: Row) => void
  /** False: the columns sort the rows of the page in the browser (the list route sorts nothing). */
  serverSort?: boolean
}) {
  return (
    <DataTable
      tableId={tableId}
      columns={columns}
      {...listTableProps(list, serverSort)}
      rowKey={(r) => r.id}
      onRowClick={onView}
    />
  )
}
