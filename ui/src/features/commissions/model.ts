// How the commission pages show their figures.
import { formatNumber } from '../../lib/format'

/** A percentage as the lists show it: Vietnamese decimals and "%". */
export function pctText(n: unknown): string {
  return `${formatNumber(Number(n) || 0, 2)}%`
}
