// The server calls of the receipt and payment pages.
import { api, payload } from '../../api/client'
import { sendConfirmed } from '../../components/document/money'
import { SIDE, type OpenOrder, type VoucherKind } from './voucher'

/** One order of the party, to offer again what this voucher had paid of it; null when it cannot be read. */
export async function fetchOrder(kind: VoucherKind, id: string): Promise<OpenOrder | null> {
  try {
    const res = await api.get(`${SIDE[kind].ordersPath}/${encodeURIComponent(id)}`)
    const o = payload<OpenOrder>(res.data)
    if (!o || typeof o.id !== 'string') return null
    return { id: o.id, order_no: o.order_no, order_date: Number(o.order_date) || 0, remaining: Number(o.remaining) || 0 }
  } catch {
    return null
  }
}

/** The party's debt now (its closing balance), null when unknown. */
export async function fetchPartyDebt(type: 'customer' | 'supplier', entityId: string): Promise<number | null> {
  try {
    const res = await api.get(`/reports/${type}-debt`, { params: { entity_id: entityId } })
    const rows = payload<{ closing_balance?: number }[]>(res.data)
    const v = Array.isArray(rows) ? rows[0]?.closing_balance : undefined
    return typeof v === 'number' ? v : null
  } catch {
    return null
  }
}

/** One stored voucher with its lines. */
export async function fetchVoucher<D>(kind: VoucherKind, id: string): Promise<D> {
  const res = await api.get(`${SIDE[kind].path}/${encodeURIComponent(id)}`)
  return payload<D>(res.data)
}

/**
 * POST of a new voucher, PUT of a stored one; each confirmable refusal is
 * asked under "Xác nhận lưu phiếu" and the body sent again with its flag.
 */
export function sendVoucher(kind: VoucherKind, body: Record<string, unknown>, id?: string): Promise<unknown> {
  const path = SIDE[kind].path
  return sendConfirmed((fields) => (id ? api.put(`${path}/${encodeURIComponent(id)}`, { ...body, ...fields }) : api.post(path, { ...body, ...fields })))
}
