// The server read of the audit log page.
import { api } from '../../api/client'
import { errorBody } from '../../api/errors'
import { t } from '../../i18n'
import { dayEndSeconds, dayStartSeconds } from '../../lib/format'

export interface AuditEntry {
  id: string
  at: number
  user_id?: string | null
  username?: string | null
  full_name?: string | null
  action: string
  entity_type?: string | null
  doc_no?: string | null
  summary?: string | null
  ip?: string | null
  [k: string]: unknown
}
export interface AuditUser {
  id: string
  username?: string | null
  full_name?: string | null
}

/** The page's filters; an empty one is not sent. Days are "YYYY-MM-DD", taken as whole shop days. */
export interface AuditFilters {
  page: number
  limit: number
  from: string
  to: string
  userId: string
  entityType: string
  action: string
  search: string
}

/** One page of entries, and the kinds and users the filters offer when the answer names them. */
export interface AuditAnswer {
  rows: AuditEntry[]
  total: number
  types?: string[]
  users?: AuditUser[]
}

export async function fetchAuditLogs(f: AuditFilters): Promise<AuditAnswer> {
  const params: Record<string, unknown> = { page: f.page, limit: f.limit }
  if (f.from) params.from = dayStartSeconds(f.from)
  if (f.to) params.to = dayEndSeconds(f.to)
  if (f.userId) params.user_id = f.userId
  if (f.entityType) params.entity_type = f.entityType
  if (f.action) params.action = f.action
  if (f.search) params.search = f.search
  const res = await api.get('/audit-logs', { params })
  const b = (res.data ?? {}) as { data?: AuditEntry[]; total?: number; entity_types?: string[]; users?: AuditUser[] }
  return {
    rows: Array.isArray(b.data) ? b.data : [],
    total: typeof b.total === 'number' ? b.total : 0,
    types: Array.isArray(b.entity_types) ? b.entity_types : undefined,
    users: Array.isArray(b.users) ? b.users : undefined,
  }
}

/** Why the log could not be read: only the owner and admins may, else the server's words. */
export function auditLoadError(err: unknown): string {
  const status = (err as { response?: { status?: number } })?.response?.status
  const body = errorBody(err)
  return status === 403
    ? t('auditLogs.forbidden')
    : typeof body?.error === 'string' && body.error
      ? body.error
      : err instanceof Error && err.message
        ? err.message
        : t('errors.loadData')
}
