// The server calls of the document kit: one document page's reads and
// writes by its route, what a form's lines read about units, stock and
// prices, the quick creations inside its selects, the number rename and the
// debt line of a printed order.
import { api } from '../../api/client'
import { payload } from '../../api/payload'
import type { LotRow, ProductLite, ProductUnitRow } from './lines'

const at = (path: string, id: string) => `${path}/${encodeURIComponent(id)}`

/** The rows of an answer that should be a list; anything else is none. */
const listOf = <T>(body: unknown): T[] => {
  const d = payload<unknown>(body)
  return Array.isArray(d) ? (d as T[]) : []
}

// --- one document page (`path` is its route, "/stock-transfers") ---

/** One stored document as the server sends it. */
export async function fetchDocument<D>(path: string, id: string): Promise<D> {
  return payload<D>((await api.get(at(path, id))).data)
}

/** Posts a new document; answers it as saved. */
export async function createDocument<D>(path: string, body: Record<string, unknown>): Promise<D> {
  return payload<D>((await api.post(path, body)).data)
}

/** Replaces a stored document; answers it as saved. */
export async function updateDocument<D>(path: string, id: string, body: Record<string, unknown>): Promise<D> {
  return payload<D>((await api.put(at(path, id), body)).data)
}

export async function deleteDocument(path: string, id: string): Promise<void> {
  await api.delete(at(path, id))
}

/**
 * DELETE of a money document at `url`; `confirmNegativeBalance` answers the
 * server's question whether an account may go below zero.
 */
export async function deleteMoneyDocument(url: string, confirmNegativeBalance = false): Promise<void> {
  if (confirmNegativeBalance) await api.delete(url, { params: { confirm_negative_balance: true } })
  else await api.delete(url)
}

export interface DocumentRename {
  /** The document's kind as the numbering knows it ("sale_order"). */
  doc_type: string
  id: string
  new_no: string
}

export async function renameDocumentNo(rename: DocumentRename): Promise<void> {
  await api.post('/documents/rename', rename)
}

// --- what the lines of an open form read ---

export interface MustRoundRow {
  unit_name?: string
}

/** The units whose quantities must be whole numbers. */
export async function fetchMustRoundUnits(): Promise<MustRoundRow[]> {
  return listOf<MustRoundRow>((await api.get('/units-must-round')).data)
}

/** The units of one product (the list rows may not carry them). */
export async function fetchProductUnits(productId: string): Promise<ProductUnitRow[]> {
  const d = payload<{ units?: ProductUnitRow[] } | null>((await api.get(at('/products', productId))).data)
  return Array.isArray(d?.units) ? d.units : []
}

export interface OnHandRow {
  product_id: string
  /** In the product's base unit. */
  quantity: number
}

/** What one warehouse holds of each product. */
export async function fetchOnHand(warehouseId: string): Promise<OnHandRow[]> {
  return listOf<OnHandRow>((await api.get('/inventory/on-hand', { params: { warehouse_id: warehouseId } })).data)
}

/** The lots of a product in one warehouse. */
export async function fetchLots(productId: string, warehouseId: string): Promise<LotRow[]> {
  const res = await api.get('/inventory/lots', { params: { product_id: productId, warehouse_id: warehouseId } })
  return listOf<LotRow>(res.data)
}

/** The price the shop suggests for a product in a unit (for a customer); null when none above 0. */
export async function fetchPriceSuggestion(
  productId: string,
  unit: string,
  customerId?: string,
): Promise<number | null> {
  const params: Record<string, string> = { unit }
  if (customerId) params.customer_id = customerId
  const res = await api.get(`${at('/products', productId)}/suggested-price`, { params })
  const d = payload<{ price?: unknown } | null>(res.data)
  return typeof d?.price === 'number' && d.price > 0 ? d.price : null
}

export interface CustomerNameCheck {
  /** The name belongs to a colleague's customer, which this user's lists hide. */
  colleagues?: boolean
  message?: string
}

export async function checkCustomerName(name: string): Promise<CustomerNameCheck | null> {
  return payload<CustomerNameCheck | null>((await api.get('/customer-name-check', { params: { name } })).data)
}

// --- quick creations inside a form's selects ---

const idOf = (body: unknown): string | null => payload<{ id?: string } | null>(body)?.id ?? null

export interface NewCustomer {
  name: string
  phone?: string
}

export async function createCustomer(customer: NewCustomer): Promise<string | null> {
  return idOf((await api.post('/customers', customer)).data)
}

export interface NewProduct {
  name: string
  unit: string
  default_price: number
}

/** Posts a product; answers it as created (the answer may wrap it with its units). */
export async function createProduct(product: NewProduct): Promise<ProductLite> {
  const d = payload<Record<string, unknown> | null>((await api.post('/products', product)).data)
  return (d && typeof d === 'object' && 'product' in d ? d.product : d) as ProductLite
}

export interface NewEmployee {
  full_name: string
  email: string
  password: string
  role: string
  kpi_target?: number
  is_active?: boolean
}

/** Posts an employee account; answers the new id. */
export async function createEmployee(employee: NewEmployee): Promise<string | null> {
  return idOf((await api.post('/employees', employee)).data)
}

// --- the printed order ---

/**
 * The opening balance of a customer's or supplier's debt report on one day
 * (the debt before an order of that day); undefined when the report has none.
 */
export async function fetchOpeningDebt(
  kind: 'customer' | 'supplier',
  entityId: string,
  day: number,
): Promise<number | undefined> {
  const res = await api.get(`/reports/${kind}-debt`, { params: { from_date: day, to_date: day, entity_id: entityId } })
  const rows = payload<{ opening_balance?: unknown }[]>(res.data)
  const v = Array.isArray(rows) ? rows[0]?.opening_balance : undefined
  return typeof v === 'number' ? v : undefined
}
