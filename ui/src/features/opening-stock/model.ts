// The rules of an opening-stock line, apart from the screen: a stored line
// shown in the unit it was entered in, figures carried to another unit, the
// checks before saving, the body sent and the generated lot name.
import { isoDateOf, toSeconds } from '../../lib/format'

export interface OpeningRow {
  [k: string]: unknown
  id: string
  product_id: string
  product_code?: string
  product_name?: string
  warehouse_id: string
  warehouse_name?: string
  quantity: number
  unit_cost?: number | null
  unit?: string | null
  unit_factor?: number | null
  lot_serial?: string | null
  expires_at?: number | null
}

export interface OpeningForm {
  product_id: string
  warehouse_id: string
  unit: string
  quantity: number
  unit_cost: number
  lot_serial: string
  expires_at: string
}

const round = (x: number, d: number) => Math.round(x * 10 ** d) / 10 ** d

/** A stored line shown in the unit it was entered in. */
export function formFromRow(r: OpeningRow, baseUnit: string): { form: OpeningForm; factor: number } {
  const unit = r.unit && r.unit.trim() ? r.unit : baseUnit
  const factor = unit !== baseUnit ? (Number(r.unit_factor) > 0 ? Number(r.unit_factor) : 1) : 1
  return {
    factor,
    form: {
      product_id: r.product_id,
      warehouse_id: r.warehouse_id,
      unit,
      quantity: round((Number(r.quantity) || 0) / factor, 6),
      unit_cost: r.unit_cost === null || r.unit_cost === undefined ? 0 : round(Number(r.unit_cost) * factor, 2),
      lot_serial: r.lot_serial ?? '',
      expires_at: r.expires_at ? isoDateOf(r.expires_at) : '',
    },
  }
}

/** Figures re-expressed in another unit; a ratio of 1 or below 0 changes nothing. */
export function convertUnit(f: OpeningForm, oldFactor: number, newFactor: number, unit: string): OpeningForm {
  const ratio = newFactor / oldFactor
  if (!(ratio > 0) || ratio === 1) return { ...f, unit }
  return { ...f, unit, quantity: round(f.quantity / ratio, 6), unit_cost: round(f.unit_cost * ratio, 2) }
}

export function openingBody(f: OpeningForm, baseUnit: string): Record<string, unknown> {
  const b: Record<string, unknown> = {
    product_id: f.product_id,
    warehouse_id: f.warehouse_id,
    quantity: f.quantity,
    unit_cost: f.unit_cost,
    lot_serial: f.lot_serial.trim(),
    expires_at: f.expires_at ? toSeconds(f.expires_at) : null,
  }
  if (f.unit && f.unit !== baseUnit) b.unit = f.unit
  return b
}

/** "TDK_" + local yyyymmdd + "_" + local hhmmss. */
export function autoLotName(now: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0')
  return `TDK_${now.getFullYear()}${p(now.getMonth() + 1)}${p(now.getDate())}_${p(now.getHours())}${p(now.getMinutes())}${p(now.getSeconds())}`
}

export type OpeningErrors = Partial<Record<keyof OpeningForm, string>>

/** The checks before saving, each under its field. */
export function validateOpening(f: OpeningForm, tracksLot: boolean, t: (k: string) => string): OpeningErrors {
  const e: OpeningErrors = {}
  if (!f.product_id) e.product_id = t('openingStock.errProduct')
  if (!f.warehouse_id) e.warehouse_id = t('openingStock.errWarehouse')
  if (!(f.quantity > 0)) e.quantity = t('openingStock.errQty')
  if (tracksLot && !f.lot_serial.trim()) e.lot_serial = t('openingStock.errLot')
  return e
}

/** The value of a list row at its cost; null when the line has no cost. */
export function lineValue(r: OpeningRow): number | null {
  return r.unit_cost === null || r.unit_cost === undefined ? null : Number(r.unit_cost) * (Number(r.quantity) || 0)
}
