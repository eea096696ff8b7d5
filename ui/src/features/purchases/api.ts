// The server calls of the purchase order page.
import { api, payload } from '../../api/client'
import type { ConsumptionRef } from '../../components/document/ConsumptionPanel'
import { debtBeforeOrder } from '../../components/document/frame'
import type { PurchaseOrderPrint } from '../../lib/print/layouts'
import { purchasePrint, type ConsumptionLine, type PriceHint, type PurchaseRow } from './model'

/**
 * The last purchase price of a product in a unit (from this supplier when
 * one is chosen; an edited order leaves itself out). null: never bought;
 * undefined: the request failed, and a failed request changes nothing.
 */
export async function fetchPriceHint(
  productId: string,
  unit: string,
  supplierId: string,
  excludeId?: string,
): Promise<PriceHint | null | undefined> {
  try {
    const params: Record<string, string> = { product_id: productId }
    if (unit) params.unit = unit
    if (supplierId) params.supplier_id = supplierId
    if (excludeId) params.exclude_order_id = excludeId
    const res = await api.get('/purchases/suggest-price', { params })
    const d = payload<PriceHint | null>(res.data)
    return d && typeof d === 'object' ? d : null
  } catch {
    return undefined
  }
}

/** What later documents took of a stored order's goods; nothing when it cannot be read. */
export async function fetchConsumption(id: string): Promise<{ refs: ConsumptionRef[]; lines: ConsumptionLine[] }> {
  try {
    const res = await api.get(`/purchases/${encodeURIComponent(id)}/consumption`)
    const c = payload<{ refs?: ConsumptionRef[]; lines?: ConsumptionLine[] }>(res.data)
    return { refs: Array.isArray(c?.refs) ? c.refs : [], lines: Array.isArray(c?.lines) ? c.lines : [] }
  } catch {
    return { refs: [], lines: [] }
  }
}

/** Whether a lot already has movements after its purchase; an unknown status leaves the lot editable. */
export async function lotConsumed(productId: string, lot: string): Promise<boolean> {
  try {
    const res = await api.get('/lots/status', { params: { product_id: productId, lot_serial: lot } })
    return !!payload<{ consumed?: boolean }>(res.data)?.consumed
  } catch {
    return false
  }
}

/** Switches the order's VAT method; answers the stored method and the new edit stamp. */
export async function putVatMethod(
  id: string,
  costIncludesVat: boolean,
  expectedUpdatedAt: number | null,
): Promise<{ cost_includes_vat?: boolean; updated_at?: number } | null> {
  const res = await api.put(`/purchases/${encodeURIComponent(id)}/vat-method`, {
    cost_includes_vat: costIncludesVat,
    expected_updated_at: expectedUpdatedAt,
  })
  return payload<{ cost_includes_vat?: boolean; updated_at?: number }>(res.data)
}

/** The printed sheet, with the supplier's debt before the order as the debt report has it. */
export async function purchasePrintRecord(d: PurchaseRow, t: (k: string) => string): Promise<PurchaseOrderPrint> {
  const debt = d.supplier_id ? await debtBeforeOrder('supplier', d.supplier_id, d.order_date) : undefined
  return purchasePrint(d, debt, t)
}
