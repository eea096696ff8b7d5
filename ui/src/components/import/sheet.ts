// Reading an import sheet and writing its template. The spreadsheet library
// is large and only this dialog needs it: it is loaded on the first read or
// write, never with the page.
import i18n from '../../i18n'
import { saveGeneratedFile } from '../../lib/platform'
import { IMPORT_COLUMNS, buildHeaderMap, columnLabel, normalizeHeader, type ImportKind } from './columns'

export type ImportRow = { row_no: number } & Record<string, unknown>

export interface ImportFileResult {
  rows: ImportRow[]
  unknownHeaders: string[]
  noHeader: boolean
}

const loadSheets = () => import('@e965/xlsx')
type SheetModule = Awaited<ReturnType<typeof loadSheets>>
type Sheet = import('@e965/xlsx').WorkSheet
type SheetCell = import('@e965/xlsx').CellObject

const isBlank = (v: unknown) => v === null || v === undefined || (typeof v === 'string' && v.trim() === '')

/**
 * Columns whose cell is a text even when the sheet holds a number: the shown
 * "000007" or "0101234567" is the code, the stored 7 is not.
 */
export const TEXT_COLUMNS: ReadonlySet<string> = new Set(['code', 'tax_code', 'phone'])

async function fileBytes(file: Blob): Promise<ArrayBuffer> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer()
  return new Response(file).arrayBuffer()
}

/** A CSV file refused before any row is read; its message says what to do. */
export class CsvEncodingError extends Error {}

const startsWith = (bytes: Uint8Array, sig: number[]) => sig.every((b, i) => bytes[i] === b)

/** Zip (xlsx, ods), the old binary workbook and XML/HTML workbooks are not CSV; a .csv or text file is. */
function isCsv(bytes: Uint8Array, file: Blob): boolean {
  const name = (file as File).name?.toLowerCase() ?? ''
  if (name.endsWith('.csv') || name.endsWith('.txt') || /csv|text\/plain/.test(file.type)) return true
  if (startsWith(bytes, [0x50, 0x4b]) || startsWith(bytes, [0xd0, 0xcf, 0x11, 0xe0])) return false
  if (/\.(xlsx|xlsm|xls|ods)$/.test(name)) return false
  let i = startsWith(bytes, [0xef, 0xbb, 0xbf]) ? 3 : 0
  while (i < bytes.length && (bytes[i] === 0x20 || bytes[i] === 0x0a || bytes[i] === 0x0d || bytes[i] === 0x09)) i++
  return bytes[i] !== 0x3c // '<': an XML or HTML workbook
}

// C1 control characters and the replacement sign never stand in a shop's
// text: a decoding that yields them has taken the file for what it is not.
const UNLIKELY = /[\u0080-\u009f\ufffd]/

/**
 * The text of a CSV file: UTF-8 with or without its byte-order mark, UTF-16
 * with its mark, or else the Vietnamese Windows code page (1258), or the
 * Western one (1252) for the few letters only it has. Composed (NFC), so a
 * name saved on a Mac is one word.
 */
export function decodeCsvText(bytes: Uint8Array): string {
  const decode = (label: string, from = 0, fatal = false) =>
    new TextDecoder(label, { fatal, ignoreBOM: true }).decode(bytes.subarray(from))
  let text: string | null = null
  if (startsWith(bytes, [0xef, 0xbb, 0xbf])) text = decode('utf-8', 3)
  else if (startsWith(bytes, [0xff, 0xfe])) text = decode('utf-16le', 2)
  else if (startsWith(bytes, [0xfe, 0xff])) text = decode('utf-16be', 2)
  else {
    try {
      text = decode('utf-8', 0, true)
    } catch {
      // The Vietnamese page first; a Western one only where it reads what the Vietnamese cannot.
      for (const page of ['windows-1258', 'windows-1252']) {
        try {
          const legacy = decode(page)
          if (!UNLIKELY.test(legacy)) {
            text = legacy
            break
          }
        } catch {
          // A browser without this code page tries the next.
        }
      }
    }
  }
  if (text === null || UNLIKELY.test(text)) throw new CsvEncodingError(i18n.t('importExcel.csvEncoding'))
  return text.normalize('NFC')
}

/** The separator of a CSV text: a "sep=" first line, else the most frequent of ";", "," and tab outside quotes in the first lines. */
function csvSeparator(text: string): { sep: string; skip: number } {
  const first = /^sep=(.)\r?\n/i.exec(text)
  if (first) return { sep: first[1], skip: first[0].length }
  const counts: Record<string, number> = { ',': 0, ';': 0, '\t': 0 }
  let quoted = false
  let lines = 0
  for (let i = 0; i < text.length && lines < 10; i++) {
    const c = text[i]
    if (c === '"') quoted = !quoted
    else if (!quoted && c === '\n') lines++
    else if (!quoted && c in counts) counts[c]++
  }
  const sep = [';', '\t'].reduce((best, c) => (counts[c] > counts[best] ? c : best), ',')
  return { sep, skip: 0 }
}

/** The rows of a CSV text as cells of text (quotes as RFC 4180 has them), empty cells null. */
export function parseCsv(text: string): (string | null)[][] {
  const { sep, skip } = csvSeparator(text)
  const rows: (string | null)[][] = []
  let row: (string | null)[] = []
  let cell = ''
  let quoted = false
  let wasQuoted = false
  const endCell = () => {
    row.push(cell === '' && !wasQuoted ? null : cell)
    cell = ''
    wasQuoted = false
  }
  for (let i = skip; i < text.length; i++) {
    const c = text[i]
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        cell += '"'
        i++
      } else if (c === '"') quoted = false
      else cell += c
    } else if (c === '"' && cell === '') {
      quoted = true
      wasQuoted = true
    } else if (c === sep) endCell()
    else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') i++
      endCell()
      rows.push(row)
      row = []
    } else cell += c
  }
  if (cell !== '' || wasQuoted || row.length > 0) {
    endCell()
    rows.push(row)
  }
  return rows
}

const DAY_MS = 86_400_000
// Day 0 of the 1900 date system as the sheet counts it (30/12/1899).
const SERIAL_EPOCH_MS = Date.UTC(1899, 11, 30)
// The 1904 date system counts from 01/01/1904: 1462 days later.
const DAYS_1904 = 1462

function dateSerial(d: Date, utc: boolean): number {
  const day = utc
    ? Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate())
    : Date.UTC(d.getFullYear(), d.getMonth(), d.getDate())
  return Math.round((day - SERIAL_EPOCH_MS) / DAY_MS)
}

/**
 * What one cell hands on: a date as its 1900-system serial (whatever date
 * system or reader gave it), a text column's number as the text the sheet
 * shows, every other number or boolean as it is, anything else as text.
 */
function cellValue(XLSX: SheetModule, cell: SheetCell | undefined, key: string, date1904: boolean): unknown {
  // An empty cell, or a formula that ended in an error: no value, as the sheet reader gives it.
  if (!cell || cell.t === 'z' || cell.t === 'e') return null
  const v = cell.v
  if (v instanceof Date) {
    // A time of day alone (a serial below 1) is no day.
    return dateSerial(v, false)
  }
  if (cell.t === 'n' && typeof v === 'number') {
    if (TEXT_COLUMNS.has(key) && cell.w !== undefined && cell.w !== String(v) && !/e[+-]/i.test(cell.w)) return cell.w
    if (cell.z !== undefined && XLSX.SSF.is_date(cell.z) && v >= 1) {
      const serial = Math.floor(v) + (date1904 ? DAYS_1904 : 0)
      return serial
    }
    return v
  }
  if (typeof v === 'number' || typeof v === 'boolean') return v
  return v === undefined || v === null ? null : String(v)
}

/**
 * The sheet's cells as rows, each merged range's value in every cell it
 * covers; `filled` tells the rows with a value of their own from rows that
 * only a merged cell above reaches into.
 */
function sheetTable(XLSX: SheetModule, sheet: Sheet, keyOfColumn: (c: number) => string, date1904: boolean) {
  const ref = sheet['!ref']
  if (!ref) return { table: [] as unknown[][], filled: [] as boolean[], top: 0 }
  const range = XLSX.utils.decode_range(ref)
  const owner = new Map<string, string>()
  for (const m of sheet['!merges'] ?? [])
    for (let r = m.s.r; r <= m.e.r; r++)
      for (let c = m.s.c; c <= m.e.c; c++) owner.set(XLSX.utils.encode_cell({ r, c }), XLSX.utils.encode_cell(m.s))
  const table: unknown[][] = []
  const filled: boolean[] = []
  for (let r = range.s.r; r <= range.e.r; r++) {
    const row: unknown[] = []
    let own = false
    for (let c = range.s.c; c <= range.e.c; c++) {
      const at = XLSX.utils.encode_cell({ r, c })
      const from = owner.get(at) ?? at
      const v = cellValue(XLSX, sheet[from] as SheetCell | undefined, keyOfColumn(c - range.s.c), date1904)
      if (from === at && !isBlank(v)) own = true
      row.push(v)
    }
    table.push(row)
    filled.push(own)
  }
  return { table, filled, top: range.s.r }
}

/**
 * The rows of the first sheet as row objects: the header is the first of the
 * top ten rows naming the `name` column; each later row that is not blank
 * carries the row number the spreadsheet program shows (`row_no`). A CSV
 * file is one sheet of text cells, read by the server as a typed text is.
 */
export async function readImportFile(file: Blob, kind: ImportKind): Promise<ImportFileResult> {
  const bytes = new Uint8Array(await fileBytes(file))
  const map = buildHeaderMap(kind)
  const keyOf = (cell: unknown) => (isBlank(cell) ? undefined : map.get(normalizeHeader(String(cell))))
  const headerIn = (table: unknown[][]) =>
    table.slice(0, 10).findIndex((row) => Array.isArray(row) && row.some((c) => keyOf(c) === 'name'))

  let table: unknown[][]
  let filled: boolean[] | null = null
  let top = 0
  if (isCsv(bytes, file)) {
    table = parseCsv(decodeCsvText(bytes))
  } else {
    const XLSX = await loadSheets()
    const book = XLSX.read(bytes, { type: 'array', cellNF: true })
    const first = book.SheetNames[0]
    const sheet = first ? book.Sheets[first] : undefined
    if (!sheet) return { rows: [], unknownHeaders: [], noHeader: true }
    const date1904 = Boolean(book.Workbook?.WBProps?.date1904)
    // The header row first, read without column meanings; then the whole
    // sheet again, each column read as its header says.
    const plain = sheetTable(XLSX, sheet, () => '', date1904)
    const at = headerIn(plain.table)
    const headerKeys = at < 0 ? [] : (plain.table[at] ?? []).map(keyOf)
    ;({ table, filled, top } = sheetTable(XLSX, sheet, (c) => headerKeys[c] ?? '', date1904))
  }

  const headerAt = headerIn(table)
  if (headerAt < 0) return { rows: [], unknownHeaders: [], noHeader: true }
  const header = table[headerAt] as unknown[]
  const keys = header.map(keyOf)
  const unknownHeaders = header.filter((c, i) => !isBlank(c) && !keys[i]).map((c) => String(c))

  const rows: ImportRow[] = []
  for (let i = headerAt + 1; i < table.length; i++) {
    const cells = (table[i] ?? []) as unknown[]
    if (cells.every(isBlank) || (filled && !filled[i])) continue
    const row: ImportRow = { row_no: top + i + 1 }
    keys.forEach((key, c) => {
      const v = cells[c]
      if (!key || isBlank(v)) return
      // Left to right: a later column of the same key overrides an earlier one.
      row[key] = typeof v === 'number' || typeof v === 'boolean' ? v : String(v)
    })
    rows.push(row)
  }
  return { rows, unknownHeaders, noHeader: false }
}

function eightDigitDay(d = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}${p(d.getMonth() + 1)}${p(d.getDate())}`
}

// The rows of the template's data sheet whose text columns are formatted as text.
const TEMPLATE_TEXT_ROWS = 1000

/** The template's two sheets (data with one example row, then the guide) as xlsx bytes. */
export async function buildImportTemplate(kind: ImportKind): Promise<Uint8Array<ArrayBuffer>> {
  const XLSX = await loadSheets()
  const t = i18n.t.bind(i18n)
  const cols = IMPORT_COLUMNS[kind]
  const labels = cols.map((c) => columnLabel(kind, c.key) + (c.required ? ' (*)' : ''))
  const data = XLSX.utils.aoa_to_sheet([labels, cols.map((c) => c.example)])
  data['!cols'] = labels.map((l) => ({ wch: Math.max(14, l.length + 2) }))
  // Codes, tax codes and phones are texts: formatted as text down the rows a
  // shop fills, a typed 0312345678 keeps its 0.
  cols.forEach((c, i) => {
    if (!TEXT_COLUMNS.has(c.key)) return
    for (let r = 1; r <= TEMPLATE_TEXT_ROWS; r++) {
      const at = XLSX.utils.encode_cell({ r, c: i })
      const cell = data[at] as SheetCell | undefined
      data[at] = { t: 's', v: cell?.v === undefined ? '' : String(cell.v), z: '@' }
    }
  })
  data['!ref'] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: TEMPLATE_TEXT_ROWS, c: cols.length - 1 } })
  const guideKeys = [
    'guideTitle',
    'guide1',
    'guide2',
    'guide3',
    'guide4',
    'guide5',
    ...(kind === 'products' ? ['guideUnits', 'guideNoStock'] : ['guideDebt', 'guideDebtDate']),
  ]
  const guide = XLSX.utils.aoa_to_sheet(guideKeys.map((k) => [t(`importExcel.${k}`)]))
  guide['!cols'] = [{ wch: 110 }]
  const book = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(book, data, t('importExcel.sheetData'))
  XLSX.utils.book_append_sheet(book, guide, t('importExcel.sheetGuide'))
  return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer)
}

export async function downloadImportTemplate(kind: ImportKind): Promise<void> {
  const bytes = await buildImportTemplate(kind)
  const name = `${i18n.t(`importExcel.templateFile.${kind}`)}_${eightDigitDay()}.xlsx`
  await saveGeneratedFile(name, bytes, { name: 'Excel', ext: 'xlsx' })
}
