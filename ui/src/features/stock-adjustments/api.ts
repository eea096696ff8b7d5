// The server calls of the stock adjustment page that the document frame does not make.
import { api, payload } from '../../api/client'
import { stockOnDayMap } from './model'

/** The stock of one warehouse on a past day (product, lot → base quantity); null when it cannot be read. */
export async function fetchStockOnDay(warehouseId: string, asOf: number): Promise<Map<string, number> | null> {
  try {
    const res = await api.get('/stock-adjustments', { params: { on_hand_warehouse_id: warehouseId, as_of: asOf } })
    const rows = payload<Parameters<typeof stockOnDayMap>[0]>(res.data)
    return stockOnDayMap(Array.isArray(rows) ? rows : [])
  } catch {
    return null
  }
}

/** The cost the server proposes for a surplus; null when it cannot be read. */
export async function fetchSuggestedCost(params: Record<string, unknown>): Promise<{ unit_cost?: unknown } | null> {
  try {
    const res = await api.get('/stock-adjustments/suggest-cost', { params })
    return payload<{ unit_cost?: unknown }>(res.data) ?? {}
  } catch {
    return null
  }
}

/** POST of a new adjustment, PUT of a stored one (the body carries its edit stamp). */
export function sendAdjustment(body: Record<string, unknown>, id?: string): Promise<unknown> {
  return id ? api.put(`/stock-adjustments/${encodeURIComponent(id)}`, body) : api.post('/stock-adjustments', body)
}
