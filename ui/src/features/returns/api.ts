// The server calls of the return pages.
import { api, payload } from '../../api/client'
import { NO_DEBT, usePickerList } from '../../api/pickers'
import { productDetailOf, type KindConfig, type ProductDetail, type ReturnableEntry } from './model'

/** The orders a return of this side may come from (a sale's or a purchase's). */
export const useSourceOrderChoices = (k: KindConfig) => usePickerList<Record<string, unknown>>(k.orderPath, {}, 1000)

/** The partners a return of this side may go to, names only. */
export const usePartyChoices = (k: KindConfig) =>
  usePickerList<{ id: string; name: string; phone?: string | null }>(k.partyPath, NO_DEBT, 5000)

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
