// The server calls of the sale page besides the list, load, save and delete
// of the document frame.
import { api, payload } from '../../api/client'
import { debtBeforeOrder } from '../../components/document/frame'
import type { SaleOrderPrint } from '../../lib/print/layouts'
import {
  receiptsOfOrder,
  salePrintRecord,
  type CustomerInfo,
  type OpenDepositAnswer,
  type ReceiptRow,
  type SaleRow,
} from './model'

const orderPath = (id: string) => `/sales/${encodeURIComponent(id)}`

/** The customer's overdue debt, shown above the lines. */
export async function fetchCustomerInfo(customerId: string): Promise<CustomerInfo | null> {
  const res = await api.get(`/sales/customer-info/${encodeURIComponent(customerId)}`)
  return payload<CustomerInfo>(res.data)
}

/** The customer's open deposits a new order would spend. */
export async function fetchDepositPreview(customerId: string): Promise<OpenDepositAnswer | null> {
  const res = await api.get(`/sales/deposit-preview/${encodeURIComponent(customerId)}`)
  return payload<OpenDepositAnswer>(res.data)
}

/** Marks the goods of the order as issued from the warehouse, or takes the mark back. */
export async function setWarehouseConfirmed(id: string, confirmed: boolean): Promise<void> {
  await api.post(`${orderPath(id)}/${confirmed ? 'confirm-warehouse' : 'unconfirm-warehouse'}`, {})
}

/** The receipts booked against one order, for its payment history. */
export async function fetchOrderReceipts(orderId: string, customerId: string | undefined): Promise<ReceiptRow[]> {
  const res = await api.get('/receipts', {
    params: { sale_order_id: orderId, entity_id: customerId || undefined, receipt_type: 'customer', limit: 500 },
  })
  return receiptsOfOrder(payload<unknown>(res.data), orderId)
}

export interface OrderReceipt {
  receipt_date: number
  account_id: string
  amount: number
  description: string
}

/** A customer receipt against the order, from its view. */
export async function postOrderReceipt(order: SaleRow, r: OrderReceipt): Promise<void> {
  await api.post('/receipts', {
    receipt_date: r.receipt_date,
    receipt_type: 'customer',
    entity_id: order.customer_id,
    account_id: r.account_id,
    amount: r.amount,
    description: r.description,
    sale_order_id: order.id,
  })
}

/** The print record of a loaded order, with the customer's debt before it from the debt report. */
export async function fetchSalePrintRecord(d: SaleRow, t: (k: string) => string): Promise<SaleOrderPrint> {
  const debt = d.customer_id ? await debtBeforeOrder('customer', d.customer_id, d.order_date) : undefined
  return salePrintRecord(d, debt, t)
}
