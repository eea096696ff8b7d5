// Numbers, money and dates are always written the Vietnamese way, whatever the
// interface language. Days are Vietnamese days (UTC+7, no daylight saving), so
// a browser set to another zone still shows the shop's dates.

const VN_OFFSET_S = 7 * 3600
const NBSP = '\u00a0'

function groupDigits(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, '.')
}

function isNum(n: unknown): n is number {
  return typeof n === 'number' && Number.isFinite(n)
}

/** 1234567 → "1.234.567 ₫": whole dong, rounded half away from zero. */
export function formatMoney(n: number | null | undefined): string {
  const v = isNum(n) ? n : 0
  const whole = Math.round(Math.abs(v))
  const sign = v < 0 && whole !== 0 ? '-' : ''
  return `${sign}${groupDigits(String(whole))}${NBSP}₫`
}

/**
 * An amount taken off a total (a discount, a returned amount), written with
 * the minus in front: "-125.000 ₫". Nothing taken off reads "0 ₫", never
 * "-0 ₫", whatever sign the zero carries.
 */
export function formatMoneyOff(n: number | null | undefined): string {
  const v = isNum(n) ? n : 0
  return formatMoney(Math.round(Math.abs(v)) === 0 ? 0 : -Math.abs(v))
}

/** Grouping ".", decimal ",", up to `maxDecimals` decimals (no trailing zeros). */
export function formatNumber(n: number | null | undefined, maxDecimals = 6): string {
  const v = isNum(n) ? n : 0
  const fixed = Math.abs(v).toFixed(Math.max(0, maxDecimals))
  let [int, frac = ''] = fixed.split('.')
  frac = frac.replace(/0+$/, '')
  const zero = /^0*$/.test(int) && frac === ''
  const sign = v < 0 && !zero ? '-' : ''
  return `${sign}${groupDigits(int)}${frac ? ',' + frac : ''}`
}

export function formatQuantity(n: number | null | undefined): string {
  return formatNumber(n, 3)
}

export function formatQuantityInUnits(q: number, f: number, big: string, base: string): string {
  if (!big || !Number.isFinite(f) || f <= 1 || big === base) {
    return `${formatQuantity(q)} ${big || base}`.trim()
  }
  const sign = q < 0 ? '-' : ''
  const a = Math.abs(q)
  const whole = Math.floor(a / f)
  const rest = Math.round((a - whole * f) * 1000) / 1000
  let out: string
  if (rest === 0) out = `${formatQuantity(whole)} ${big}`
  else if (whole === 0) out = `${formatQuantity(rest)} ${base}`
  else out = `${formatQuantity(whole)} ${big} ${formatQuantity(rest)} ${base}`
  return `${sign}${out}`.trim()
}

function vnParts(seconds: number): { y: number; m: number; d: number; hh: number; mm: number } {
  const dt = new Date((seconds + VN_OFFSET_S) * 1000)
  return {
    y: dt.getUTCFullYear(),
    m: dt.getUTCMonth() + 1,
    d: dt.getUTCDate(),
    hh: dt.getUTCHours(),
    mm: dt.getUTCMinutes(),
  }
}

const p2 = (n: number) => String(n).padStart(2, '0')

/** Seconds → "DD/MM/YYYY" of the Vietnamese day; empty for 0 or nothing. */
export function formatDate(seconds: number | null | undefined): string {
  if (!seconds || !isNum(seconds)) return ''
  const { y, m, d } = vnParts(seconds)
  return `${p2(d)}/${p2(m)}/${y}`
}

/** Seconds → "DD/MM/YYYY HH:mm". */
export function formatDateTime(seconds: number | null | undefined): string {
  if (!seconds || !isNum(seconds)) return ''
  const { hh, mm } = vnParts(seconds)
  return `${formatDate(seconds)} ${p2(hh)}:${p2(mm)}`
}

/** Seconds → "YYYY-MM-DD" of the Vietnamese day; empty for 0 or nothing. */
export function isoDateOf(seconds: number | null | undefined): string {
  if (!seconds || !isNum(seconds)) return ''
  const { y, m, d } = vnParts(seconds)
  return `${y}-${p2(m)}-${p2(d)}`
}

export function todayIso(now: Date = new Date()): string {
  return isoDateOf(Math.floor(now.getTime() / 1000))
}

/**
 * Document dates: a bare "YYYY-MM-DD" is midnight UTC of that day (07:00 in
 * Vietnam); any other text is the instant it names; empty is now.
 */
export function toSeconds(text: string | null | undefined): number {
  const s = (text ?? '').trim()
  if (!s) return Math.floor(Date.now() / 1000)
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s)
  if (m) return Math.floor(Date.UTC(+m[1], +m[2] - 1, +m[3]) / 1000)
  const ms = Date.parse(s)
  return Number.isNaN(ms) ? Math.floor(Date.now() / 1000) : Math.floor(ms / 1000)
}

/** Filter bounds: the first second of a Vietnamese day (also the opening-debt date). */
export function dayStartSeconds(iso: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso)
  if (!m) return 0
  return Math.floor(Date.UTC(+m[1], +m[2] - 1, +m[3]) / 1000) - VN_OFFSET_S
}

/** Filter bounds: the last second of a Vietnamese day. */
export function dayEndSeconds(iso: string): number {
  const start = dayStartSeconds(iso)
  return start ? start + 86_399 : 0
}

/** Accent-free, lower-case, trimmed: what every client-side search compares. */
export function foldText(s: string | null | undefined): string {
  return (s ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/đ/g, 'd')
    .replace(/Đ/g, 'D')
    .toLowerCase()
    .trim()
}

export function formatNumberInput(n: number | null | undefined, decimals: number): string {
  if (n === null || n === undefined || Number.isNaN(n)) return ''
  return formatNumber(n, decimals)
}

export function parseNumberInput(text: string): number {
  const s = text.trim().replace(/\./g, '').replace(',', '.')
  if (!/^-?\d*(\.\d*)?$/.test(s) || s === '' || s === '-' || s === '.' || s === '-.') return NaN
  if (!/\d/.test(s)) return NaN
  return Number(s)
}

const MAX_SAFE = '9007199254740991'

function groupInteger(digits: string): string {
  let d = digits.replace(/^0+(?=\d)/, '')
  if (d.length > MAX_SAFE.length || (d.length === MAX_SAFE.length && d > MAX_SAFE)) d = MAX_SAFE
  return groupDigits(d)
}

/** The text shown while a number is typed, re-grouped on every keystroke. */
export function liveNumberText(typed: string, decimals: number): string {
  const neg = typed.trim().startsWith('-')
  const s = typed.replace(/[^\d.,]/g, '')
  if (decimals <= 0) {
    const digits = s.replace(/[.,]/g, '')
    if (!digits) return neg ? '-' : ''
    return (neg ? '-' : '') + groupInteger(digits)
  }
  let sep = s.lastIndexOf(',')
  if (sep < 0) {
    const dot = s.lastIndexOf('.')
    if (dot >= 0 && s.length - dot - 1 <= decimals) sep = dot
  }
  if (sep < 0) {
    const digits = s.replace(/[.,]/g, '')
    if (!digits) return neg ? '-' : ''
    return (neg ? '-' : '') + groupInteger(digits)
  }
  const intDigits = s.slice(0, sep).replace(/[.,]/g, '')
  const frac = s
    .slice(sep + 1)
    .replace(/[.,]/g, '')
    .slice(0, decimals)
  return `${neg ? '-' : ''}${intDigits ? groupInteger(intDigits) : '0'},${frac}`
}
