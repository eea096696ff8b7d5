import type { PickerList } from '../api/pickers'
import { phoneKeywords } from '../lib/phone'
import { SelectField } from './SelectField'

interface PickFilterProps<Row extends { id: string }> {
  /** The picker list whose rows the filter offers. */
  list: PickerList<Row>
  /** The first option, the empty value: every row. */
  all: string
  /** What one row shows, and the words beside its label a search finds it by. */
  optionOf: (row: Row) => { label: string; keywords?: string }
  value: string
  onChange: (value: string) => void
  label?: string
  ariaLabel?: string
  /** The width class of the filter's box. */
  width: string
  /** Typing also asks the list's route, for the rows past its preload. */
  searchable?: boolean
}

/** A partner's option: its name, found by its phone too. */
export const partyOption = (r: { name: string }) => ({ label: r.name, keywords: phoneKeywords(r) })

/** A list or report filter over one picker list: "all" first, then the list's rows. */
export function PickFilter<Row extends { id: string }>({
  list,
  all,
  optionOf,
  width,
  searchable,
  ...p
}: PickFilterProps<Row>) {
  return (
    <div className={width}>
      <SelectField
        {...p}
        options={[{ value: '', label: all }, ...list.rows.map((r) => ({ value: r.id, ...optionOf(r) }))]}
        onSearchChange={searchable ? list.search : undefined}
        {...list.select}
      />
    </div>
  )
}
