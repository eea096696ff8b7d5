// The closed months as the period lock page reads and draws them.

export interface ClosedPeriod {
  year: number
  month: number
  locked_at: number | null
  locked_by_text: string
  [k: string]: unknown
}

/** The list as the page keeps it: one "locked by" text per row, the name before the id. */
export function readPeriods(raw: unknown): ClosedPeriod[] {
  if (!Array.isArray(raw)) return []
  return raw.map((r: Record<string, unknown>) => ({
    ...r,
    year: Number(r.year) || 0,
    month: Number(r.month) || 0,
    locked_at: typeof r.locked_at === 'number' ? r.locked_at : null,
    locked_by_text: String(r.locked_by_name || r.locked_by || ''),
  }))
}

export type TileState = 'locked' | 'open' | 'future'

export function tileState(
  year: number,
  month: number,
  closed: ClosedPeriod[],
  now: { y: number; m: number },
): TileState {
  if (closed.some((p) => p.year === year && p.month === month && p.locked_at !== null)) return 'locked'
  if (year < now.y || (year === now.y && month < now.m)) return 'open'
  return 'future'
}
