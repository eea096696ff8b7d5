// The server reads of the stock reports: each report's address, and the
// lists their filters pick from.
import { useWarehouseChoices, useProductChoices } from '../../api/pickers'
import { t } from '../../i18n'

export const INVENTORY_PATH = '/reports/inventory'
export const INVENTORY_DETAIL_PATH = '/reports/inventory-detail'
export const INVENTORY_VALUE_PATH = '/reports/inventory-value'
export const COGS_WORKSHEET_PATH = '/reports/cogs-worksheet'
export const NEGATIVE_STOCK_PATH = '/reports/negative-stock-entries'
export const PRICE_HISTORY_PATH = '/reports/price-history'
export const LOW_STOCK_PATH = '/alerts/low-stock'
export const EXPIRING_LOTS_PATH = '/alerts/expiring-lots'

/** The warehouse filter's entries ("all" first) and the props of its select. */
export function useWarehouseOptions() {
  const list = useWarehouseChoices<{ id: string; name: string }>()
  return {
    options: [
      { value: '', label: t('reports.stock.allWarehouses') },
      ...list.rows.map((w) => ({ value: w.id, label: w.name })),
    ],
    select: list.select,
  }
}

/** The products to pick from. */
export const useProductPicker = () => useProductChoices<{ id: string; code?: string; name: string }>()
