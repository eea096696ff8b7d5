// What the debt reports share: the party lists of their filters and the
// colour of a balance.
import { usePickerList, ALL_NO_DEBT } from '../../api/pickers'
import type { SelectOption } from '../../components/SelectField'

export type Side = 'customer' | 'supplier'

export interface PartyLite {
  id: string
  code?: string | null
  name: string
}

/** Customers or suppliers for a filter: every one of them (also inactive), searched past the preload. */
export function useParties(side: Side) {
  return usePickerList<PartyLite>(side === 'customer' ? '/customers' : '/suppliers', ALL_NO_DEBT)
}

export function partyOptions(rows: PartyLite[], withCode: boolean): SelectOption[] {
  return rows.map((p) => ({ value: p.id, label: withCode && p.code ? `${p.code} - ${p.name}` : p.name }))
}

/** Amber above 0, blue below 0. */
export function balanceTone(v: unknown): string {
  const n = typeof v === 'number' ? v : Number(v)
  if (!Number.isFinite(n) || n === 0) return ''
  return n > 0 ? 'text-warning' : 'text-info'
}
