// The server calls of the return pages.
import { api, payload } from '../../api/client'
import { productDetailOf, type ProductDetail, type ReturnableEntry } from './model'

/** What each product of a source order sold or bought, returned already and may still return; throws when unreadable. */
export async function fetchReturnable(path: string, orderId: string): Promise<ReturnableEntry[]> {
  const res = await api.get(`${path}/returnable/${encodeURIComponent(orderId)}`)
  const rows = payload<ReturnableEntry[]>(res.data)
  return Array.isArray(rows) ? rows : []
}

/** One product's base unit, units and lot tracking; undefined when it cannot be read. */
export async function fetchProductDetail(id: string): Promise<ProductDetail | undefined> {
  try {
    const res = await api.get(`/products/${encodeURIComponent(id)}`)
    return productDetailOf(payload<Record<string, unknown>>(res.data))
  } catch {
    return undefined
  }
}
