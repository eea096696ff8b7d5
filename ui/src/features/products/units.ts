// The conversion units of a product form: their checks and their previews.
export interface UnitRow {
  id?: string
  product_id?: string
  unit_name: string
  conversion_factor: number
  unit_price: number
  is_base?: boolean
}

export interface UnitCheck {
  /** Per row index, the mark of a row without a name that still carries figures. */
  marks: Record<number, string>
  /** The message of the units section; empty when the rows may be saved. */
  message: string
}

type T = (k: string, o?: Record<string, unknown>) => string
const low = (s: string) => s.trim().toLowerCase()

/** Checks of the unit rows, in order; the last three stop at their first finding. */
export function checkUnitRows(rows: UnitRow[], baseUnit: string, t: T): UnitCheck {
  const marks: Record<number, string> = {}
  let message = ''
  rows.forEach((r, i) => {
    if (r.is_base || r.unit_name.trim()) return
    if (r.unit_price > 0 || (r.conversion_factor > 0 && r.conversion_factor !== 1)) {
      marks[i] = t('md.products.errRowNoName')
      if (!message) message = t('md.products.errRowNoNameSection', { row: i + 1 })
    }
  })
  if (message) return { marks, message }
  const named = rows.filter((r) => !r.is_base && r.unit_name.trim())
  const seen = new Set<string>()
  for (const r of named) {
    if (low(r.unit_name) === low(baseUnit)) return { marks, message: t('md.products.errSameAsBase') }
    if (!(r.conversion_factor > 0)) return { marks, message: t('md.products.errFactor') }
    if (seen.has(low(r.unit_name))) return { marks, message: t('md.products.errDuplicate') }
    seen.add(low(r.unit_name))
  }
  return { marks, message }
}

/** The rows sent with the product: only named ones. */
export function unitsToSend(rows: UnitRow[]): UnitRow[] {
  return rows.filter((r) => !r.is_base && r.unit_name.trim()).map((r) => ({ ...r, unit_name: r.unit_name.trim() }))
}

/** "Hộp ×6, Thùng ×24" for the list column. */
export function unitsSummary(units: unknown): string {
  if (!Array.isArray(units)) return ''
  return (units as UnitRow[])
    .filter((u) => u && !u.is_base && u.unit_name)
    .map((u) => `${u.unit_name} ×${String(u.conversion_factor).replace('.', ',')}`)
    .join(', ')
}
