// The rules of the debt netting and debt adjustment forms, apart from the
// screen: the largest netting of a pair, the typed amount kept inside it,
// the date sent, the forms of stored documents, the checks and the bodies.
import { isoDateOf, todayIso, toSeconds } from '../../lib/format'

const K = 'operations.debtNettings'

export type NettingMode = 'netting' | 'adjustment'

export interface NettingRow {
  id: string
  netting_no: string
  netting_date: number
  kind?: string
  customer_id?: string | null
  customer_name?: string | null
  supplier_id?: string | null
  supplier_name?: string | null
  entity_id?: string | null
  receivable_amount?: number
  payable_amount?: number
  netted_amount?: number
  direction?: string | null
  adjust_amount?: number | null
  note?: string | null
  updated_at?: number
  [k: string]: unknown
}

export interface Balances {
  receivable: number
  payable: number
}

/**
 * The largest netting of a pair: the smaller of what the customer owes and
 * what is owed to the supplier, each with the edited netting's own amount
 * given back when that netting was on the same customer (or supplier).
 */
export function nettingMax(b: Balances, edited: NettingRow | null, customerId: string, supplierId: string): number {
  const own = edited && (edited.kind ?? 'netting') === 'netting' ? Math.abs(Number(edited.netted_amount) || 0) : 0
  const receivable = b.receivable + (edited && edited.customer_id === customerId ? own : 0)
  const payable = b.payable + (edited && edited.supplier_id === supplierId ? own : 0)
  return Math.min(receivable, payable)
}

/** A typed netting amount: never below 0, never above the largest netting once that is known. */
export function clampNetting(v: number, max: number): number {
  const n = Number.isFinite(v) && v > 0 ? v : 0
  return max > 0 ? Math.min(n, max) : n
}

/** The stored seconds while the day shown is still the stored one; a changed day is midnight UTC of it. */
export function dateToSend(day: string, stored: number | null): number {
  if (stored && isoDateOf(stored) === day) return stored
  return toSeconds(day)
}

export interface AdjustmentForm {
  date: string
  entity_type: 'customer' | 'supplier'
  entity_id: string
  direction: 'increase' | 'decrease'
  amount: number
  note: string
}

/** A stored adjustment as its form. */
export function adjustmentFromStored(d: NettingRow): Omit<AdjustmentForm, 'date'> {
  const entity_type = d.customer_id ? 'customer' : 'supplier'
  const direction =
    d.direction === 'increase' || d.direction === 'decrease'
      ? d.direction
      : (Number(d.netted_amount) || 0) < 0
        ? 'increase'
        : 'decrease'
  const amount = typeof d.adjust_amount === 'number' ? d.adjust_amount : Math.abs(Number(d.netted_amount) || 0)
  return {
    entity_type,
    entity_id: d.customer_id || d.supplier_id || d.entity_id || '',
    direction,
    amount,
    note: d.note ?? '',
  }
}

export function validateAdjustment(
  f: AdjustmentForm,
  t: (k: string) => string,
): { party?: string; amount?: string; note?: string } {
  const e: { party?: string; amount?: string; note?: string } = {}
  if (!f.entity_id) e.party = t(`${K}.errParty`)
  if (!(f.amount > 0)) e.amount = t(`${K}.errAdjustAmount`)
  if (!f.note.trim()) e.note = t(`${K}.errReason`)
  return e
}

export interface NettingForm {
  date: string
  customer_id: string
  supplier_id: string
  amount: number
  note: string
}

/** The netting form of a row (a copy: the row's pair, amount and note, dated today). */
export function nettingForm(row: NettingRow | undefined, copy: boolean): NettingForm {
  return {
    date: row && !copy ? isoDateOf(row.netting_date) || todayIso() : todayIso(),
    customer_id: row?.customer_id ?? '',
    supplier_id: row?.supplier_id ?? '',
    amount: row ? Math.abs(Number(row.netted_amount) || 0) : 0,
    note: row?.note ?? '',
  }
}

export function validateNetting(
  f: NettingForm,
  t: (k: string) => string,
): { customer?: string; supplier?: string; amount?: string } {
  const e: { customer?: string; supplier?: string; amount?: string } = {}
  if (!f.customer_id) e.customer = t(`${K}.errParty`)
  if (!f.supplier_id) e.supplier = t(`${K}.errParty`)
  if (!(f.amount > 0)) e.amount = t(`${K}.errNettingAmount`)
  return e
}

/** The body of a netting; an edit sends the stored seconds while its day is unchanged. */
export function nettingBody(f: NettingForm, stored: { netting_date: number } | null): Record<string, unknown> {
  return {
    netting_date: stored ? dateToSend(f.date, stored.netting_date ?? null) : toSeconds(f.date),
    customer_id: f.customer_id,
    supplier_id: f.supplier_id,
    receivable_amount: f.amount,
    payable_amount: f.amount,
    note: f.note,
  }
}

/** The adjustment form of a stored document (a copy is dated today), or the empty one. */
export function adjustmentForm(stored: NettingRow | null, copy: boolean): AdjustmentForm {
  return {
    date: stored && !copy ? isoDateOf(stored.netting_date) || todayIso() : todayIso(),
    ...(stored
      ? adjustmentFromStored(stored)
      : { entity_type: 'customer', entity_id: '', direction: 'increase', amount: 0, note: '' }),
  }
}

export function adjustmentBody(f: AdjustmentForm, stored: { netting_date: number } | null): Record<string, unknown> {
  return {
    kind: 'adjustment',
    entity_type: f.entity_type,
    entity_id: f.entity_id,
    direction: f.direction,
    amount: f.amount,
    note: f.note.trim(),
    adjustment_date: stored ? dateToSend(f.date, stored.netting_date ?? null) : toSeconds(f.date),
  }
}
