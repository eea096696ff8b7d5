// The rules of an internal transfer form, apart from the screen: the form of
// a list row, the checks before sending and the body sent.
import { isoDateOf, todayIso, toSeconds } from '../../lib/format'

const K = 'operations.internalTransfers'

export interface InternalTransferRow {
  id: string
  transfer_no: string
  transfer_date: number
  from_account_id: string
  from_account_name?: string | null
  to_account_id: string
  to_account_name?: string | null
  amount: number
  description?: string | null
  updated_at?: number
  [k: string]: unknown
}

export interface TransferForm {
  transfer_date: string
  from_account_id: string
  to_account_id: string
  amount: number
  description: string
}

export interface TransferErrors {
  from?: string
  to?: string
  amount?: string
}

type Tx = (k: string) => string

/** The form of a row: a copy keeps the accounts, amount and description, dated today. */
export function transferForm(row: InternalTransferRow | undefined, copy: boolean): TransferForm {
  return {
    transfer_date: row && !copy ? isoDateOf(row.transfer_date) || todayIso() : todayIso(),
    from_account_id: row?.from_account_id ?? '',
    to_account_id: row?.to_account_id ?? '',
    amount: row ? Number(row.amount) || 0 : 0,
    description: row?.description ?? '',
  }
}

/** The checks before anything is sent; the same two accounts are refused under the target. */
export function validateInternalTransfer(f: TransferForm, t: Tx): TransferErrors {
  const e: TransferErrors = {}
  if (!f.from_account_id) e.from = t(`${K}.errFrom`)
  if (!f.to_account_id) e.to = t(`${K}.errTo`)
  else if (f.to_account_id === f.from_account_id) e.to = t(`${K}.errSame`)
  if (!(f.amount > 0)) e.amount = t(`${K}.errAmount`)
  return e
}

/** The body of a save; an update carries the edit stamp when one is known. */
export function transferBody(f: TransferForm, expectedUpdatedAt?: number | null): Record<string, unknown> {
  const body: Record<string, unknown> = {
    transfer_date: toSeconds(f.transfer_date),
    from_account_id: f.from_account_id,
    to_account_id: f.to_account_id,
    amount: f.amount,
    description: f.description,
  }
  if (typeof expectedUpdatedAt === 'number') body.expected_updated_at = expectedUpdatedAt
  return body
}
