// The server reads of the sales reports: each report's address, and the
// lists their filters pick from.
import { ALL_NO_DEBT, usePickerList } from '../../api/pickers'

export const REVENUE_BY_EMPLOYEE_PATH = '/reports/revenue-by-employee'
export const SALES_RANKING_PATH = '/reports/sales-ranking'
export const REVENUE_BY_GROUP_PATH = '/reports/revenue-by-product-group'
export const KPI_PATH = '/reports/kpi'
export const KPI_PAID_ONLY_PATH = '/reports/kpi-paid-only'
export const PURCHASE_DETAIL_PATH = '/reports/purchase-detail'
export const SALES_DETAIL_PATH = '/reports/sales-detail'

/** The employees to pick from. */
export const useEmployeePicker = () =>
  usePickerList<{ id: string; code?: string | null; full_name: string }>('/employees')

/** Every customer, without the debt figures a filter has no use for. */
export const useCustomerPicker = () =>
  usePickerList<{ id: string; name: string; code?: string }>('/customers', ALL_NO_DEBT)

/** Every supplier, without the debt figures a filter has no use for. */
export const useSupplierPicker = () => usePickerList<{ id: string; name: string }>('/suppliers', ALL_NO_DEBT)
