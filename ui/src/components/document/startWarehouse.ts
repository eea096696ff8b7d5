import { useEffect, useRef } from 'react'

// The warehouse the first line of a new sale or purchase starts with: the
// one this user last saved such an order from on this computer, else the
// shop's own warehouse (the oldest active one, the one the shop started
// with). The clerk picks a warehouse only when the goods come from another.

export type StartWarehouseKind = 'sale' | 'purchase'

export interface WarehouseLite {
  id: string
  code?: string | null
  is_active?: boolean
  created_at?: number | null
}

const STORAGE_KEY = 'mervane-last-warehouse'

function stored(): Record<string, string> {
  try {
    const v = JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '{}') as unknown
    return v && typeof v === 'object' ? (v as Record<string, string>) : {}
  } catch {
    return {}
  }
}

/** Remembers the first line's warehouse of an order the user saved. */
export function rememberWarehouse(kind: StartWarehouseKind, userId: string | undefined, warehouseId: string): void {
  if (!userId || !warehouseId) return
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify({ ...stored(), [`${userId}:${kind}`]: warehouseId }))
  } catch {
    // A full or refused storage only loses the convenience.
  }
}

/** The warehouse a new order's first line starts with; '' when the shop has no active warehouse. */
export function startWarehouse(kind: StartWarehouseKind, userId: string | undefined, rows: WarehouseLite[]): string {
  const active = rows.filter((w) => w.is_active !== false)
  const last = userId ? stored()[`${userId}:${kind}`] : undefined
  if (last && active.some((w) => w.id === last)) return last
  const oldest = [...active].sort(
    (a, b) =>
      (a.created_at ?? Number.MAX_SAFE_INTEGER) - (b.created_at ?? Number.MAX_SAFE_INTEGER) ||
      (a.code ?? '').localeCompare(b.code ?? ''),
  )[0]
  return oldest?.id ?? ''
}

/**
 * Puts the start warehouse on the first line of a new order once the
 * warehouses have loaded, while that line is still untouched. A form that
 * is not new, or whose first line has a warehouse or a product, is left alone.
 */
export function useStartWarehouse(
  kind: StartWarehouseKind,
  isNew: boolean,
  userId: string | undefined,
  warehouses: { rows: WarehouseLite[]; loading: boolean },
  firstLine: { product_id: string; warehouse_id: string } | undefined,
  setFirstWarehouse: (id: string) => void,
): void {
  const done = useRef(false)
  // Read once, when the list first arrives, never the cause: a warehouse the clerk clears stays cleared.
  const now = useRef({ kind, userId, rows: warehouses.rows, firstLine, setFirstWarehouse })
  now.current = { kind, userId, rows: warehouses.rows, firstLine, setFirstWarehouse }
  useEffect(() => {
    if (done.current || !isNew || warehouses.loading || warehouses.rows.length === 0) return
    done.current = true
    const { kind: k, userId: user, rows, firstLine: first, setFirstWarehouse: put } = now.current
    if (!first || first.warehouse_id || first.product_id) return
    const id = startWarehouse(k, user, rows)
    if (id) put(id)
  }, [isNew, warehouses.loading, warehouses.rows.length])
}
