// The server calls of the receipt and payment pages.
import { useEffect, useMemo, useState } from 'react'
import { api, payload } from '../../api/client'
import { usePickerList } from '../../api/pickers'
import { sendConfirmed } from '../../components/document/money'
import { SIDE, type OpenOrder, type VoucherKind } from './model'

/** One order of the party, to offer again what this voucher had paid of it; null when it cannot be read. */
export async function fetchOrder(kind: VoucherKind, id: string): Promise<OpenOrder | null> {
  try {
    const res = await api.get(`${SIDE[kind].ordersPath}/${encodeURIComponent(id)}`)
    const o = payload<OpenOrder>(res.data)
    if (!o || typeof o.id !== 'string') return null
    return {
      id: o.id,
      order_no: o.order_no,
      order_date: Number(o.order_date) || 0,
      remaining: Number(o.remaining) || 0,
    }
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
  return sendConfirmed((fields) =>
    id ? api.put(`${path}/${encodeURIComponent(id)}`, { ...body, ...fields }) : api.post(path, { ...body, ...fields }),
  )
}

/** The party's unpaid orders: those waiting and those partly paid, oldest first, searched past the preload. */
export function useOpenOrders(kind: VoucherKind, partyId: string, enabled: boolean) {
  const side = SIDE[kind]
  const base = { [side.partyKey]: partyId, sort_by: 'order_date', sort_dir: 'asc' }
  const pending = usePickerList<OpenOrder>(side.ordersPath, { ...base, status: 'pending' }, 500, enabled)
  const partial = usePickerList<OpenOrder>(side.ordersPath, { ...base, status: 'partial' }, 500, enabled)
  return {
    rows: useMemo(() => [...pending.rows, ...partial.rows], [pending.rows, partial.rows]),
    search: (text: string) => {
      pending.search(text)
      partial.search(text)
    },
  }
}

/**
 * The orders this voucher had settled in full: no longer open, so the open
 * lists miss them, yet editing may allocate to them again.
 */
export function useSettledOrders(kind: VoucherKind, previous: Record<string, number>, enabled: boolean): OpenOrder[] {
  const [settled, setSettled] = useState<OpenOrder[]>([])
  useEffect(() => {
    if (!enabled) return
    const ids = Object.keys(previous)
    if (ids.length === 0) return
    let live = true
    void Promise.all(ids.map((id) => fetchOrder(kind, id))).then((found) => {
      if (live) setSettled(found.filter((o): o is OpenOrder => !!o))
    })
    return () => {
      live = false
    }
  }, [previous, enabled, kind])
  return settled
}

/** The party's debt now, read again whenever the party changes; null while unknown or without a party. */
export function usePartyDebt(type: string, entityId: string, enabled: boolean): number | null {
  const [debt, setDebt] = useState<number | null>(null)
  useEffect(() => {
    setDebt(null)
    if (!enabled || !entityId) return
    let live = true
    void fetchPartyDebt(type as 'customer' | 'supplier', entityId).then((v) => {
      if (live) setDebt(v)
    })
    return () => {
      live = false
    }
  }, [entityId, type, enabled])
  return debt
}
