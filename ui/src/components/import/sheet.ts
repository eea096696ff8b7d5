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

const isBlank = (v: unknown) => v === null || v === undefined || (typeof v === 'string' && v.trim() === '')

async function fileBytes(file: Blob): Promise<ArrayBuffer> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer()
  return new Response(file).arrayBuffer()
}

/**
 * The rows of the first sheet as row objects: the header is the first of the
 * top ten rows naming the `name` column; each later row that is not blank
 * carries the row number the spreadsheet program shows (`row_no`).
 */
export async function readImportFile(file: Blob, kind: ImportKind): Promise<ImportFileResult> {
  const XLSX = await loadSheets()
  const book = XLSX.read(new Uint8Array(await fileBytes(file)), { type: 'array' })
  const first = book.SheetNames[0]
  const sheet = first ? book.Sheets[first] : undefined
  if (!sheet) return { rows: [], unknownHeaders: [], noHeader: true }
  const ref = sheet['!ref']
  const top = ref ? XLSX.utils.decode_range(ref).s.r : 0
  const table = XLSX.utils.sheet_to_json<unknown[]>(sheet, { header: 1, raw: true, defval: null, blankrows: true })
  const map = buildHeaderMap(kind)
  const keyOf = (cell: unknown) => (isBlank(cell) ? undefined : map.get(normalizeHeader(String(cell))))

  const headerAt = table.slice(0, 10).findIndex((row) => Array.isArray(row) && row.some((c) => keyOf(c) === 'name'))
  if (headerAt < 0) return { rows: [], unknownHeaders: [], noHeader: true }
  const header = table[headerAt] as unknown[]
  const keys = header.map(keyOf)
  const unknownHeaders = header.filter((c, i) => !isBlank(c) && !keys[i]).map((c) => String(c))

  const rows: ImportRow[] = []
  for (let i = headerAt + 1; i < table.length; i++) {
    const cells = (table[i] ?? []) as unknown[]
    if (cells.every(isBlank)) continue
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

/** The template's two sheets (data with one example row, then the guide) as xlsx bytes. */
export async function buildImportTemplate(kind: ImportKind): Promise<Uint8Array<ArrayBuffer>> {
  const XLSX = await loadSheets()
  const t = i18n.t.bind(i18n)
  const cols = IMPORT_COLUMNS[kind]
  const labels = cols.map((c) => columnLabel(kind, c.key) + (c.required ? ' (*)' : ''))
  const data = XLSX.utils.aoa_to_sheet([labels, cols.map((c) => c.example)])
  data['!cols'] = labels.map((l) => ({ wch: Math.max(14, l.length + 2) }))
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
