import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useProductChoices } from '../../api/pickers'
import { fetchLots, fetchMustRoundUnits, fetchOnHand, fetchProductUnits, fetchPriceSuggestion } from './api'
import { normUnit, type LotRow, type ProductLite, type ProductUnitRow } from './lines'
import type { ProductLookup } from './columns'

/**
 * What one open form has fetched about its lines: units per product,
 * on-hand per warehouse, lots per product and warehouse, and the units that
 * must hold whole numbers. Made per form, never shared: a form opened later
 * must see the stock as it is then. A key is fetched once; a failed fetch
 * leaves it empty (no hint, no lots) and is not retried during the form.
 */
export function useLineCaches() {
  const units = useRef(new Map<string, ProductUnitRow[]>())
  const onHand = useRef(new Map<string, Map<string, number>>())
  const lots = useRef(new Map<string, LotRow[]>())
  const asked = useRef(new Set<string>())
  const [mustRound, setMustRound] = useState<Set<string>>(new Set())
  const [, bump] = useState(0)
  const live = useRef(true)
  const changed = useCallback(() => {
    if (live.current) bump((n) => n + 1)
  }, [])

  useEffect(() => {
    live.current = true
    fetchMustRoundUnits().then(
      (rows) => {
        if (live.current) setMustRound(new Set(rows.map((r) => normUnit(r.unit_name)).filter(Boolean)))
      },
      () => undefined,
    )
    return () => {
      live.current = false
    }
  }, [])

  const once = useCallback(
    (key: string, load: () => Promise<void>) => {
      if (asked.current.has(key)) return
      asked.current.add(key)
      load().then(changed, () => undefined)
    },
    [changed],
  )

  const ensureUnits = useCallback(
    (productId: string) => {
      if (!productId) return
      once(`u:${productId}`, async () => {
        units.current.set(productId, await fetchProductUnits(productId))
      })
    },
    [once],
  )

  const ensureOnHand = useCallback(
    (warehouseId: string) => {
      if (!warehouseId) return
      once(`w:${warehouseId}`, async () => {
        const rows = await fetchOnHand(warehouseId)
        const m = new Map<string, number>()
        for (const r of rows) m.set(r.product_id, Number(r.quantity) || 0)
        onHand.current.set(warehouseId, m)
      })
    },
    [once],
  )

  const ensureLots = useCallback(
    (productId: string, warehouseId: string) => {
      if (!productId || !warehouseId) return
      const key = `${productId}|${warehouseId}`
      once(`l:${key}`, async () => {
        const rows = await fetchLots(productId, warehouseId)
        lots.current.set(
          key,
          rows.filter((l) => (l.lot_serial ?? '').trim() !== ''),
        )
      })
    },
    [once],
  )

  return {
    mustRound,
    ensureUnits,
    ensureOnHand,
    ensureLots,
    unitsOf: (productId: string) => units.current.get(productId),
    /** On-hand in base units, or undefined while unknown (then no hint is shown). */
    onHandOf: (warehouseId: string, productId: string): number | undefined => {
      const m = onHand.current.get(warehouseId)
      if (!m) return undefined
      return m.get(productId) ?? 0
    },
    lotsOf: (productId: string, warehouseId: string): LotRow[] => lots.current.get(`${productId}|${warehouseId}`) ?? [],
  }
}

export type LineCaches = ReturnType<typeof useLineCaches>

/**
 * The suggested sale price of a product in a unit (for a customer). Null
 * when there is none or it is not above 0, or when the call fails: the price
 * the line has stays.
 */
export async function fetchSuggestedPrice(
  productId: string,
  unit: string,
  customerId?: string,
): Promise<number | null> {
  try {
    return await fetchPriceSuggestion(productId, unit, customerId)
  } catch {
    return null
  }
}

/**
 * Asks the suggested price for a line and applies it only when the line
 * still holds the same product and unit: an answer that arrives after the
 * user moved on belongs to a line that no longer exists.
 */
export async function applySuggestedPrice<L extends { product_id: string; unit: string }>(
  asked: L,
  customerId: string | undefined,
  current: () => L | undefined,
  apply: (price: number) => void,
): Promise<void> {
  const price = await fetchSuggestedPrice(asked.product_id, asked.unit, customerId)
  const now = current()
  if (price === null || !now || now.product_id !== asked.product_id || now.unit !== asked.unit) return
  apply(price)
}

/**
 * A new customer's prices for the lines whose price the clerk did not type:
 * each such line is asked again in its own unit, and an answer that differs
 * from the line's price replaces it. Resolves to the numbers (from 1) of the
 * lines it re-priced, in line order, so the form can say which ones changed.
 */
export async function repriceForCustomer<
  L extends { key: number; product_id: string; unit: string; unit_price: number; priceTyped: boolean },
>(lines: L[], customerId: string, current: () => L[], apply: (key: number, price: number) => void): Promise<number[]> {
  const changed = new Set<number>()
  await Promise.all(
    lines
      .filter((l) => l.product_id && !l.priceTyped)
      .map((asked) =>
        applySuggestedPrice(
          asked,
          customerId,
          () => current().find((x) => x.key === asked.key),
          (price) => {
            const now = current().find((x) => x.key === asked.key)
            if (!now || now.priceTyped || now.unit_price === price) return
            apply(asked.key, price)
            changed.add(asked.key)
          },
        ),
      ),
  )
  const order = current().map((l) => l.key)
  return order.flatMap((key, i) => (changed.has(key) ? [i + 1] : []))
}

/**
 * The products a form offers: the shop's list, plus each product created
 * from this form since it opened, which the list may not hold yet.
 */
export function useFormProducts() {
  const products = useProductChoices<ProductLite>()
  const [created, setCreated] = useState<ProductLite[]>([])
  const productMap = useMemo(() => {
    const m = new Map<string, ProductLite>()
    for (const p of [...products.rows, ...created]) m.set(p.id, p)
    return m
  }, [products.rows, created])
  const addCreated = useCallback((p: ProductLite) => setCreated((c) => [...c, p]), [])
  return { products, productMap, addCreated }
}

/**
 * The form's products with their units: the rows of the product list carry
 * them, a product made on the spot has them read once. Read at call time,
 * so units fetched after the product was chosen show up.
 */
export function withFetchedUnits(
  listed: Map<string, ProductLite>,
  unitsOf: (id: string) => ProductUnitRow[] | undefined,
): ProductLookup {
  return {
    get: (id: string) => {
      const p = listed.get(id)
      if (!p || p.units) return p
      const units = unitsOf(p.id)
      return units ? { ...p, units } : p
    },
  }
}
