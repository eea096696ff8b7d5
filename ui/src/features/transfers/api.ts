// The server calls of the stock transfer page that the document frame does not make.
import { api, payload } from '../../api/client'
import type { ConsumptionRef } from '../../components/document/ConsumptionPanel'
import type { ConsumptionLine } from './model'

/** What already left the destinations of a stored transfer; null when it cannot be read. */
export async function fetchConsumption(
  id: string,
): Promise<{ refs: ConsumptionRef[]; lines: ConsumptionLine[] } | null> {
  try {
    const res = await api.get(`/stock-transfers/${encodeURIComponent(id)}/consumption`)
    const c = payload<{ refs?: ConsumptionRef[]; lines?: ConsumptionLine[] }>(res.data)
    return { refs: Array.isArray(c?.refs) ? c.refs : [], lines: Array.isArray(c?.lines) ? c.lines : [] }
  } catch {
    return null
  }
}
