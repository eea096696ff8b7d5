// The daily lock's documents and requests, as the page reads and names them.
import { formatDateTime } from '../../lib/format'

export interface LockStatus {
  enabled: boolean
  after_lock_now: boolean
  lock_time?: string
  current_time?: string
  grace_minutes?: number
}

export interface UnlockRequest {
  id: string
  requested_by?: string
  requester_name?: string | null
  voucher_type?: string | null
  voucher_id?: string | null
  reason?: string
  created_at?: number
  status: string
  approver_name?: string | null
  approved_at?: number | null
  unlock_until?: number | null
  used_at?: number | null
  [k: string]: unknown
}

export interface VoucherKind {
  type: string
  label: string
  path: string
  no: string
  date: string
  desc: string[]
}

/** The documents a clerk may ask to open, with the list that offers today's ones. */
export const VOUCHER_KINDS: VoucherKind[] = [
  { type: 'sale', label: 'voucherSale', path: '/sales', no: 'order_no', date: 'order_date', desc: ['customer_name'] },
  {
    type: 'purchase',
    label: 'voucherPurchase',
    path: '/purchases',
    no: 'order_no',
    date: 'order_date',
    desc: ['supplier_name'],
  },
  {
    type: 'receipt',
    label: 'voucherReceipt',
    path: '/receipts',
    no: 'receipt_no',
    date: 'receipt_date',
    desc: ['entity_name'],
  },
  {
    type: 'payment',
    label: 'voucherPayment',
    path: '/payments',
    no: 'payment_no',
    date: 'payment_date',
    desc: ['entity_name'],
  },
  {
    type: 'sale_return',
    label: 'voucherSaleReturn',
    path: '/sale-returns',
    no: 'return_no',
    date: 'return_date',
    desc: ['customer_name'],
  },
  {
    type: 'purchase_return',
    label: 'voucherPurchaseReturn',
    path: '/purchase-returns',
    no: 'return_no',
    date: 'return_date',
    desc: ['supplier_name'],
  },
  {
    type: 'transfer',
    label: 'voucherTransfer',
    path: '/stock-transfers',
    no: 'transfer_no',
    date: 'transfer_date',
    desc: ['from_warehouse_name', 'to_warehouse_name'],
  },
]

/** One document option: number (else id) · date-time · the non-empty descriptions joined by " → ". */
export function voucherLabel(kind: VoucherKind, row: Record<string, unknown>): string {
  const no = String(row[kind.no] ?? '') || String(row.id ?? '')
  const when = formatDateTime(Number(row[kind.date]) || 0) || '—'
  const desc = kind.desc
    .map((k) => String(row[k] ?? '').trim())
    .filter(Boolean)
    .join(' → ')
  return [no, when, desc].filter((s) => s !== '').join(' · ')
}
