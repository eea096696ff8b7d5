// The server calls of the stock disposal page that the document frame does not make.
import { api } from '../../api/client'

/** POST of a new disposal, PUT of a stored one (the body carries its edit stamp). */
export function sendDisposal(body: Record<string, unknown>, id?: string): Promise<unknown> {
  return id ? api.put(`/stock-disposals/${encodeURIComponent(id)}`, body) : api.post('/stock-disposals', body)
}
