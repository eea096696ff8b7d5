// The server calls of the debt netting and debt adjustment pages.
import { api, payload } from '../../api/client'
import { showApiError } from '../../api/errors'
import { t } from '../../i18n'
import type { Balances } from './model'

const PATH = '/debt-nettings'

/** POST of a new document, PUT of a stored one with its edit stamp when known. */
export function sendNetting(
  body: Record<string, unknown>,
  id: string | undefined,
  updatedAt: number | null,
): Promise<unknown> {
  if (id)
    return api.put(
      `${PATH}/${encodeURIComponent(id)}`,
      updatedAt !== null ? { ...body, expected_updated_at: updatedAt } : body,
    )
  return api.post(PATH, body)
}

/** What the customer owes and what is owed to the supplier now; null when it cannot be read. */
export async function fetchBalances(customerId: string, supplierId: string): Promise<Balances | null> {
  try {
    const res = await api.get(`${PATH}/balances`, { params: { customer_id: customerId, supplier_id: supplierId } })
    const d = payload<{ receivable?: number; payable?: number }>(res.data)
    return { receivable: Number(d?.receivable) || 0, payable: Number(d?.payable) || 0 }
  } catch {
    return null
  }
}

/** DELETE; a failure shows its text (or "Lỗi xoá"). True when deleted. */
export async function deleteNetting(id: string): Promise<boolean> {
  try {
    await api.delete(`${PATH}/${encodeURIComponent(id)}`)
    return true
  } catch (e) {
    showApiError(e, t('operations.voucherLines.errDelete'))
    return false
  }
}
