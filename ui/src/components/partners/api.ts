// The server calls of the customer and supplier pages beyond the master
// kit's (../master/api): the check for a tax code another partner carries.
import { api } from '../../api/client'
import { payload } from '../../api/payload'

/** A partner that already carries a tax code. */
export interface TaxMatch {
  name?: string
  code?: string
}

/**
 * The other partners with `taxCode`, asked at the kind's check route;
 * `excludeId` leaves out the partner being edited.
 */
export async function fetchTaxCodeMatches(checkPath: string, taxCode: string, excludeId?: string): Promise<TaxMatch[]> {
  const res = await api.get(checkPath, {
    params: { tax_code: taxCode, ...(excludeId !== undefined ? { exclude_id: excludeId } : {}) },
  })
  const d = payload<unknown>(res.data)
  return Array.isArray(d) ? (d as TaxMatch[]) : []
}
