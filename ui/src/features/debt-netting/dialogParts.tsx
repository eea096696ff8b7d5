import { usePickerList } from '../../api/pickers'
import { findOrCreateByName, useDocFrame, type DrawerState } from '../../components/document/frame'
import { MoneyDocFooter } from '../../components/document/moneyDocParts'
import { type NettingMode, type NettingRow } from './model'
import { phoneKeywords } from '../../lib/phone'

// The parts both debt forms share: the party lists, a party typed by name
// (the existing one first), the form kind of an opened drawer and the footer.

export type Frame = ReturnType<typeof useDocFrame<NettingRow>>
export interface Party {
  id: string
  code?: string | null
  name: string
}
export interface Parties {
  customers: ReturnType<typeof usePickerList<Party>>
  suppliers: ReturnType<typeof usePickerList<Party>>
}

export const partyOptions = (rows: Party[]) =>
  rows.map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name, keywords: phoneKeywords(p) }))

export function findOrCreate(list: ReturnType<typeof usePickerList<Party>>) {
  return (name: string) => findOrCreateByName(list, name)
}

/** The form kind of an opened drawer: the row's own kind, or the page's (or the `adjust` link's) for a new one. */
export const formKind = (state: DrawerState, mode: NettingMode): NettingMode => {
  const row = state.row as NettingRow | undefined
  if (row?.kind === 'adjustment' || row?.kind === 'netting') return row.kind
  if (row && (row as { __adjust?: boolean }).__adjust) return 'adjustment'
  return mode
}

export function Footer({
  state,
  frame,
  saving,
  onSave,
}: {
  state: DrawerState
  frame: Frame
  saving: boolean
  onSave: () => void
}) {
  return <MoneyDocFooter readOnly={state.mode === 'view'} state={state} frame={frame} saving={saving} onSave={onSave} />
}
