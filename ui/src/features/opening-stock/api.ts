// The server calls of the opening-stock page.
import { api, payload } from '../../api/client'
import type { ConsumptionRef } from '../../components/document/ConsumptionPanel'
import type { OpeningForm, OpeningRow } from './model'

export type SaveOutcome =
  | { ok: true }
  | { ok: false; stage: 'rename' | 'post'; error: unknown }
  | { ok: false; stage: 'delete-old'; error: unknown }

/**
 * Writes an edited line without ever losing it. A lot-only change renames
 * the stored lot first (the post then updates that same line). A move to
 * another product or warehouse posts the new line first and deletes the old
 * one only once the new one is stored: a refused post leaves the old line
 * exactly as it was, and a failed delete leaves both lines, which the caller
 * shows and reloads rather than pretending the move is complete.
 */
export async function saveOpeningLine(
  original: OpeningRow | null,
  f: OpeningForm,
  body: Record<string, unknown>,
): Promise<SaveOutcome> {
  if (original) {
    const moved = original.product_id !== f.product_id || original.warehouse_id !== f.warehouse_id
    const lotChanged = (original.lot_serial ?? '').trim() !== f.lot_serial.trim()
    if (!moved && lotChanged) {
      try {
        await api.post(`/opening-stocks/${encodeURIComponent(original.id)}/rename-lot`, {
          new_lot: f.lot_serial.trim(),
        })
      } catch (error) {
        return { ok: false, stage: 'rename', error }
      }
    }
    try {
      await api.post('/opening-stocks', body)
    } catch (error) {
      return { ok: false, stage: 'post', error }
    }
    if (moved) {
      try {
        await api.delete(`/opening-stocks/${encodeURIComponent(original.id)}`)
      } catch (error) {
        return { ok: false, stage: 'delete-old', error }
      }
    }
    return { ok: true }
  }
  try {
    await api.post('/opening-stocks', body)
    return { ok: true }
  } catch (error) {
    return { ok: false, stage: 'post', error }
  }
}

/** Whether a stored lot already has transactions (its name can no longer change); false when unknown. */
export async function fetchLotConsumed(productId: string, lot: string): Promise<boolean> {
  try {
    const res = await api.get('/lots/status', { params: { product_id: productId, lot_serial: lot } })
    return payload<{ consumed?: boolean }>(res.data)?.consumed === true
  } catch {
    return false
  }
}

/** What already left a stored line, in base units, with the documents that took it; null when unknown. */
export async function fetchLineConsumption(id: string): Promise<{ refs: ConsumptionRef[]; base: number } | null> {
  try {
    const res = await api.get(`/opening-stocks/${encodeURIComponent(id)}/consumption`)
    const c = payload<{ refs?: ConsumptionRef[]; lines?: { consumed_base?: number; consumed?: number }[] }>(res.data)
    const base = (Array.isArray(c?.lines) ? c.lines : []).reduce(
      (s, l) => s + (Number(l.consumed_base ?? l.consumed) || 0),
      0,
    )
    return { refs: Array.isArray(c?.refs) ? c.refs : [], base }
  } catch {
    return null
  }
}

/** A stored line picked out of the whole list (the list has no read by id); undefined when gone or unreadable. */
export async function findOpeningLine(id: string): Promise<OpeningRow | undefined> {
  try {
    const res = await api.get('/opening-stocks', { params: { page: 1, limit: 5000 } })
    const rows = payload<OpeningRow[]>(res.data)
    return Array.isArray(rows) ? rows.find((r) => r.id === id) : undefined
  } catch {
    return undefined
  }
}

export async function deleteOpeningLine(id: string): Promise<void> {
  await api.delete(`/opening-stocks/${encodeURIComponent(id)}`)
}
