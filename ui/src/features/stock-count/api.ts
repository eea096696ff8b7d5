// The server calls of the stock count page.
import { api, payload } from '../../api/client'
import { toSeconds } from '../../lib/format'
import type { StockOnDay } from './model'

/** What one warehouse held at the end of a day, per product with its lots. */
export async function fetchStockOnDay(warehouseId: string, date: string): Promise<StockOnDay[]> {
  const res = await api.get('/stock-adjustments', {
    params: { on_hand_warehouse_id: warehouseId, as_of: toSeconds(date) },
  })
  const stock = payload<StockOnDay[]>(res.data)
  return Array.isArray(stock) ? stock : []
}

/** Posts the count's adjustment and answers its number. */
export async function postCount(body: Record<string, unknown>): Promise<string> {
  const res = await api.post('/stock-adjustments', body)
  return payload<{ adjust_no?: string }>(res.data)?.adjust_no ?? ''
}
