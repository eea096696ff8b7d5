// The server calls of the shared parts outside the kit's own folders: a
// document's attachments, the warning of cash funds below zero and the full
// record behind a list row.
import { api } from '../api/client'
import { payload } from '../api/payload'

export interface AttachmentRow {
  id: string
  original_name: string
  mime?: string | null
  size_bytes?: number
  created_at?: number
}

/** Which document the attachments belong to ("sale_order" and its id). */
export interface AttachmentOwner {
  entity_type: string
  entity_id: string
}

export async function fetchAttachments(owner: AttachmentOwner): Promise<AttachmentRow[]> {
  const d = payload<unknown>((await api.get('/attachments', { params: owner })).data)
  return Array.isArray(d) ? (d as AttachmentRow[]) : []
}

/** Uploads one file; no time limit, a large file on a slow line takes what it takes. */
export async function uploadAttachment(owner: AttachmentOwner, file: File): Promise<void> {
  const form = new FormData()
  form.append('file', file)
  await api.post('/attachments', form, { params: owner, timeout: 0 })
}

export async function deleteAttachment(id: string): Promise<void> {
  await api.delete(`/attachments/${encodeURIComponent(id)}`)
}

export interface NegativeCashRow {
  id?: string
  name: string
  /** Withheld from a user who may not see balances. */
  balance?: number | null
}

/** The cash funds whose balance is below zero. */
export async function fetchNegativeCash(): Promise<NegativeCashRow[]> {
  const d = payload<unknown>((await api.get('/accounts/negative-cash')).data)
  return Array.isArray(d) ? (d as NegativeCashRow[]).filter((r) => r && typeof r.name === 'string') : []
}

/** The full record at `path` (a list row's detail route); null when the answer holds none. */
export async function fetchRecord(path: string): Promise<Record<string, unknown> | null> {
  const d = payload<Record<string, unknown> | null>((await api.get(path)).data)
  return d && typeof d === 'object' ? d : null
}
