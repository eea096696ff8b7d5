// The server calls of the daily lock page.
import { api, payload } from '../../api/client'
import { usePickerList } from '../../api/pickers'
import { dayStartSeconds, todayIso } from '../../lib/format'
import type { LockStatus, UnlockRequest } from './model'

/** Today's documents of one kind (its list's address), to pick the one to ask for. */
export const useTodaysDocuments = (path: string) =>
  // Today begins at the shop's midnight, whatever zone the browser is set to.
  usePickerList<Record<string, unknown>>(path, { from_date: dayStartSeconds(todayIso()) }, 200)

/**
 * The lock's state and the unlock requests, read together; throws when
 * either cannot be read. `canApprove` is undefined when the server does not
 * say whether this user may approve.
 */
export async function fetchLockState(): Promise<{
  status: LockStatus | null
  requests: UnlockRequest[]
  canApprove: boolean | undefined
}> {
  const [s, r] = await Promise.all([api.get('/daily-lock/status'), api.get('/daily-lock/requests')])
  const st = payload<LockStatus>(s.data)
  const body = r.data as { data?: unknown; can_approve?: unknown; is_admin?: unknown }
  return {
    status: st && typeof st === 'object' ? st : null,
    requests: Array.isArray(body?.data) ? (body.data as UnlockRequest[]) : [],
    canApprove:
      typeof body?.can_approve === 'boolean'
        ? body.can_approve
        : typeof body?.is_admin === 'boolean'
          ? body.is_admin
          : undefined,
  }
}

/** Asks to open one of today's documents after the lock. */
export async function sendUnlockRequest(voucherType: string, voucherId: string, reason: string): Promise<void> {
  await api.post('/daily-lock/requests', {
    target_date: Math.floor(Date.now() / 1000),
    voucher_type: voucherType,
    voucher_id: voucherId || null,
    reason,
  })
}

/** Approves (for `graceMinutes` when the approver set them) or denies a request. */
export async function answerRequest(id: string, verb: 'approve' | 'deny', graceMinutes?: number): Promise<void> {
  const path = `/daily-lock/requests/${encodeURIComponent(id)}/${verb}`
  if (verb === 'approve') await api.post(path, graceMinutes !== undefined ? { grace_minutes: graceMinutes } : {})
  else await api.post(path)
}
