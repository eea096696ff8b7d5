// The server reads of the cash reports: each report's address, and the
// accounts the cash book picks from.
import { useAccountChoices } from '../../api/pickers'

export const CASH_BOOK_PATH = '/reports/cash-book'
export const PNL_PATH = '/reports/pnl'
export const PNL_BY_ORDER_PATH = '/reports/pnl-by-order'

/** The money accounts to pick from. */
export const useAccountPicker = () => useAccountChoices<{ id: string; name: string }>()
