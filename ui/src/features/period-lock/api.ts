// The server calls of the period lock page.
import { api, payload } from '../../api/client'
import { readPeriods, type ClosedPeriod } from './model'

/** The months closed so far; throws when unreadable. */
export async function fetchPeriods(): Promise<ClosedPeriod[]> {
  const res = await api.get('/period-locks')
  return readPeriods(payload(res.data))
}

/** Closes or reopens one month. */
export async function sendPeriodLock(action: 'lock' | 'unlock', year: number, month: number): Promise<void> {
  await api.post(`/period-locks/${action}`, { year, month }, { headers: { 'Content-Type': 'application/json' } })
}
