// The server reads of the sales reports: each report's address, and the
// lists their filters pick from.
import { ALL_NO_DEBT, useEmployeeChoices, useCustomerChoices, useSupplierChoices } from '../../api/pickers'

export const REVENUE_BY_EMPLOYEE_PATH = '/reports/revenue-by-employee'
export const SALES_RANKING_PATH = '/reports/sales-ranking'
export const REVENUE_BY_GROUP_PATH = '/reports/revenue-by-product-group'
export const KPI_PATH = '/reports/kpi'
export const KPI_PAID_ONLY_PATH = '/reports/kpi-paid-only'
export const PURCHASE_DETAIL_PATH = '/reports/purchase-detail'
export const SALES_DETAIL_PATH = '/reports/sales-detail'

/** The employees to pick from. */
export const useEmployeePicker = () => useEmployeeChoices<{ id: string; code?: string | null; full_name: string }>()

/** Every customer, without the debt figures a filter has no use for. */
export const useCustomerPicker = () => useCustomerChoices<{ id: string; name: string; code?: string }>(ALL_NO_DEBT)

/** Every supplier, without the debt figures a filter has no use for. */
export const useSupplierPicker = () => useSupplierChoices<{ id: string; name: string }>(ALL_NO_DEBT)
