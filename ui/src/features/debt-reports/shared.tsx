// What the debt reports share: the party options of their filters and the
// colour of a balance.
import type { SelectOption } from '../../components/SelectField'
import type { PartyLite } from './api'

export type Side = 'customer' | 'supplier'

export function partyOptions(rows: PartyLite[], withCode: boolean): SelectOption[] {
  return rows.map((p) => ({ value: p.id, label: withCode && p.code ? `${p.code} - ${p.name}` : p.name }))
}

/** Amber above 0, blue below 0. */
export function balanceTone(v: unknown): string {
  const n = typeof v === 'number' ? v : Number(v)
  if (!Number.isFinite(n) || n === 0) return ''
  return n > 0 ? 'text-warning' : 'text-info'
}
