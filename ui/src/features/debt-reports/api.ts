// The server reads of the debt reports: each report's address, and the
// parties their filters pick from.
import { ALL_NO_DEBT, usePickerList } from '../../api/pickers'
import type { PartyLite, Side } from './model'

export const debtSummaryPath = (side: Side) => `/reports/${side}-debt`
export const agingPath = (side: Side) => `/reports/${side}-aging`
export const statementPath = (side: Side) => `/reports/${side}-statement`
export const INACTIVE_CUSTOMERS_PATH = '/alerts/inactive-customers'

/** Customers or suppliers for a filter: every one of them (also inactive), searched past the preload. */
export function useParties(side: Side) {
  return usePickerList<PartyLite>(side === 'customer' ? '/customers' : '/suppliers', ALL_NO_DEBT)
}
