// Value formats of the printed page and the amount read out in Vietnamese.
// Kept free of any library so the page builders can run anywhere (tests,
// the capture box, the print holder) with the same results.
import { formatDate } from '../../lib/format'

/** The one escaping function: every text taken from data passes here before it enters the page. */
export function escapeHtml(value: unknown): string {
  if (value === null || value === undefined) return ''
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;')
}

const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n)

/** Halves go up; the value is first cut to 15 digits so 2502.4999… counts as 2502.5. */
function roundUp(n: number): number {
  return Math.floor(Number(n.toPrecision(15)) + 0.5)
}

function group(int: string): string {
  return int.replace(/\B(?=(\d{3})+(?!\d))/g, '.')
}

/** Money of the printed page: whole dong, "." between groups, no currency sign. */
export function printMoney(n: unknown): string {
  if (!finite(n)) return '0'
  const v = roundUp(n)
  return v < 0 ? `-${group(String(-v))}` : group(String(v))
}

function decimals(n: unknown, max: number): string {
  if (!finite(n)) return '0'
  const fixed = Math.abs(n).toFixed(max)
  const [int, fracRaw = ''] = fixed.split('.')
  const frac = fracRaw.replace(/0+$/, '')
  const zero = /^0*$/.test(int) && frac === ''
  return `${n < 0 && !zero ? '-' : ''}${group(int)}${frac ? `,${frac}` : ''}`
}

export const printQuantity = (n: unknown): string => decimals(n, 3)
export const printPercent = (n: unknown): string => decimals(n, 2)

/** dd/mm/yyyy of the shop's day; empty for 0 or none. */
export function printDate(seconds: unknown): string {
  return finite(seconds) && seconds !== 0 ? formatDate(seconds) : ''
}

const DIGITS = ['không', 'một', 'hai', 'ba', 'bốn', 'năm', 'sáu', 'bảy', 'tám', 'chín']

function readGroup(n: number, full: boolean): string {
  const c = Math.floor(n / 100)
  const u = Math.floor((n % 100) / 10)
  const d = n % 10
  let s = ''
  if (full || c > 0) s += `${DIGITS[c]} trăm`
  if (u === 0) {
    if (d > 0) s += full || c > 0 ? ` lẻ ${DIGITS[d]}` : ` ${DIGITS[d]}`
  } else if (u === 1) {
    s += ' mười'
    if (d === 5) s += ' lăm'
    else if (d > 0) s += ` ${DIGITS[d]}`
  } else {
    s += ` ${DIGITS[u]} mươi`
    if (d === 1) s += ' mốt'
    else if (d === 5) s += ' lăm'
    else if (d > 0) s += ` ${DIGITS[d]}`
  }
  return s.trim()
}

/** Below one billion; `leading` reads the highest group without its "không trăm". */
function readBelowBillion(n: number, leading: boolean): string {
  const groups = [n % 1000, Math.floor(n / 1000) % 1000, Math.floor(n / 1_000_000) % 1000]
  const words = ['', ' nghìn', ' triệu']
  let top = 2
  while (top > 0 && groups[top] === 0) top--
  const parts: string[] = []
  for (let i = top; i >= 0; i--) {
    if (groups[i] === 0) continue
    parts.push(readGroup(groups[i], !(leading && i === top)) + words[i])
  }
  return parts.join(' ')
}

function readNumber(n: number, leading: boolean): string {
  if (n < 1_000_000_000) return readBelowBillion(n, leading)
  const billions = Math.floor(n / 1_000_000_000)
  const rest = n % 1_000_000_000
  const head = `${readNumber(billions, leading)} tỷ`
  return rest === 0 ? head : `${head} ${readBelowBillion(rest, false)}`
}

/** Vietnamese reading of an amount of dong: 1.005 → "Một nghìn không trăm lẻ năm đồng". */
export function amountInWords(amount: unknown): string {
  const v = finite(amount) ? roundUp(Math.abs(amount)) : 0
  if (v === 0) return 'Không đồng'
  const s = readNumber(v, true).replace(/\s+/g, ' ').trim()
  return `${s.charAt(0).toUpperCase()}${s.slice(1)} đồng`
}
