import { foldText } from '../lib/format'

export interface Candidate<T> {
  item: T
  label: string
  group: string
}

/**
 * Menu search: every word must occur in "label group" (folded); ranked by
 * label starts with the query (0), contains it (1), contains every word (2),
 * else 3; ties keep menu order.
 */
export function searchMenu<T>(query: string, candidates: Candidate<T>[]): Candidate<T>[] {
  const q = foldText(query)
  if (!q) return []
  const words = q.split(/\s+/).filter(Boolean)
  const scored: { c: Candidate<T>; rank: number; i: number }[] = []
  candidates.forEach((c, i) => {
    const label = foldText(c.label)
    const hay = `${label} ${foldText(c.group)}`
    if (!words.every((w) => hay.includes(w))) return
    const rank = label.startsWith(q) ? 0 : label.includes(q) ? 1 : words.every((w) => label.includes(w)) ? 2 : 3
    scored.push({ c, rank, i })
  })
  scored.sort((a, b) => a.rank - b.rank || a.i - b.i)
  return scored.map((s) => s.c)
}
