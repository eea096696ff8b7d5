// The server calls of the products page: the catalogue's addresses, one
// product's details, its save and its picture.
import { api, payload } from '../../api/client'
import { useUnitChoices } from '../../api/pickers'
import type { UnitRow } from './units'

export const PRODUCTS_PATH = '/products'
export const PRODUCT_GROUPS_PATH = '/product-groups'

export interface Product {
  id?: string
  code?: string | null
  name: string
  unit: string
  default_price: number
  color?: string | null
  product_group_id?: string | null
  track_lot_serial?: boolean
  has_expiry?: boolean
  min_stock?: number
  note?: string | null
  is_active?: boolean
  image_filename?: string | null
  units?: UnitRow[]
  [k: string]: unknown
}

export type UnitItem = { id: string; name: string }

export function useUnits() {
  // As every picker: loading and failure are shown, and a unit typed into a
  // list that could not be read is not offered for creation.
  const list = useUnitChoices<UnitItem>()
  return { units: list.rows, reload: list.reload, select: list.select }
}

/** One product with all its units; undefined when the answer holds none. */
export async function fetchProduct(id: string): Promise<{ product?: Product; units?: UnitRow[] } | undefined> {
  const res = await api.get(`${PRODUCTS_PATH}/${encodeURIComponent(id)}`)
  const d = payload<{ product?: Product; units?: UnitRow[] }>(res.data)
  return d && typeof d === 'object' ? d : undefined
}

export async function createUnit(name: string): Promise<void> {
  await api.post('/units', { name })
}

/** Saves a product: a PUT of a stored one, else a POST that answers the new id. */
export async function saveProduct(id: string | undefined, body: Record<string, unknown>): Promise<string | undefined> {
  if (id) {
    await api.put(`${PRODUCTS_PATH}/${encodeURIComponent(id)}`, body)
    return id
  }
  const res = await api.post(PRODUCTS_PATH, body)
  const d = payload<{ id?: string; product?: { id?: string } }>(res.data)
  return d?.id ?? d?.product?.id
}

/** Uploads the product's picture, as long as it takes. */
export async function uploadProductImage(id: string, file: File): Promise<void> {
  const data = new FormData()
  data.append('file', file)
  await api.post(`${PRODUCTS_PATH}/${encodeURIComponent(id)}/image`, data, { timeout: 0 })
}

/** A delete that only deactivated the product says so. */
export function productDeletedNotice(data: unknown): string {
  const d = payload<Record<string, unknown>>(data)
  return d && typeof d === 'object' && d.deactivated && typeof d.message === 'string' ? d.message : ''
}
