// The server call of every report page: its route read with the filters it
// sends, the body answered as read (the frame tells a report from a page the
// server does not know, and unwraps it or keeps it whole).
import { api } from '../../api/client'

export async function fetchReport(path: string, params: Record<string, unknown>): Promise<unknown> {
  return (await api.get(path, { params })).data
}
