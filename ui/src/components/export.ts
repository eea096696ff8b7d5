// The one workbook exporter of every list, report and saved document. Pages
// only collect what to write; the layout, colours and print settings live
// here. The spreadsheet library is large, so it is fetched on the first export
// and never sits in the first load of the page.
import type { Alignment, Borders, Cell, Fill, Font, Workbook, Worksheet } from 'exceljs'
import { fetchSettings } from '../api/settings'
import { formatNumber } from '../lib/format'
import { saveGeneratedFile } from '../lib/platform'

export type CellValue = number | string | null | undefined
export type ExportRow = CellValue[]

export interface CompanyInfo {
  company_name?: string
  company_address?: string
  company_phone?: string
  company_tax_id?: string
  [k: string]: unknown
}

export interface ExportHeading {
  title: string
  subtitles: string[]
  company: CompanyInfo | null
  exportedAt: Date
}

export type Block =
  | { kind: 'table'; headers: ExportRow; rows: ExportRow[] }
  | { kind: 'totals'; rows: { label: string; value: CellValue }[] }
  | { kind: 'info'; rows: ExportRow[] }
  | { kind: 'ledger'; rows: ExportRow[] }

export const XL = {
  accent: 'FF3730A3',
  paleAccent: 'FFEEF2FF',
  zebra: 'FFF8F9FD',
  border: 'FFD9DEEA',
  text: 'FF1E2433',
  muted: 'FF6B7280',
  negative: 'FFB42318',
  headerSide: 'FF5B54C4',
  white: 'FFFFFFFF',
  font: 'Arial',
}

type ExcelModule = typeof import('exceljs')
let excelLoad: Promise<ExcelModule> | null = null

/** The spreadsheet library, fetched once on first use. */
export function loadSpreadsheetWriter(): Promise<ExcelModule> {
  if (!excelLoad) {
    excelLoad = import('exceljs')
      .then((m) => ((m as unknown as { default?: ExcelModule }).default ?? m) as ExcelModule)
      .catch((e) => {
        // A failed fetch (an update replaced the chunk) may succeed next time.
        excelLoad = null
        throw e
      })
  }
  return excelLoad
}

export const isEmptyCell = (v: unknown): boolean =>
  v === null || v === undefined || (typeof v === 'string' && v.trim() === '')
const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

/** The format of a day written as a date cell: the sheet sorts and filters it as a date. */
export const DATE_FORMAT = 'dd/mm/yyyy'
const DATE_TEXT = /^(\d{2})\/(\d{2})\/(\d{4})$/

/**
 * A day as the pages write it ("05/03/2026") read as that calendar day
 * (midnight UTC, which the sheet shows as the same day); null for any other
 * text, a day that does not exist included.
 */
export function dayOfText(v: unknown): Date | null {
  const m = typeof v === 'string' ? DATE_TEXT.exec(v.trim()) : null
  if (!m) return null
  const [d, mo, y] = [Number(m[1]), Number(m[2]), Number(m[3])]
  const day = new Date(Date.UTC(y, mo - 1, d))
  return day.getUTCFullYear() === y && day.getUTCMonth() === mo - 1 && day.getUTCDate() === d ? day : null
}

/** The format of a moment written as a date-time cell. */
export const DATE_TIME_FORMAT = 'dd/mm/yyyy hh:mm'
const DATE_TIME_TEXT = /^(\d{2}\/\d{2}\/\d{4}) (\d{2}):(\d{2})$/

/**
 * A moment as the pages write it ("27/12/2026 16:25") read as that day and
 * time of the sheet (counted from midnight UTC, as a day is); null for any
 * other text.
 */
export function momentOfText(v: unknown): Date | null {
  const m = typeof v === 'string' ? DATE_TIME_TEXT.exec(v.trim()) : null
  const day = m ? dayOfText(m[1]) : null
  if (!m || !day) return null
  const [hh, mm] = [Number(m[2]), Number(m[3])]
  if (hh > 23 || mm > 59) return null
  return new Date(day.getTime() + (hh * 60 + mm) * 60_000)
}

/** Writes a value that is not empty: a number with its format, a day or a moment as a date cell, anything else as text. */
function putValue(cell: Cell, v: CellValue): 'number' | 'date' | 'text' {
  if (isNum(v)) {
    cell.value = v
    cell.numFmt = numberFormat(v)
    return 'number'
  }
  const day = dayOfText(v)
  if (day) {
    cell.value = day
    cell.numFmt = DATE_FORMAT
    return 'date'
  }
  const moment = momentOfText(v)
  if (moment) {
    cell.value = moment
    cell.numFmt = DATE_TIME_FORMAT
    return 'date'
  }
  cell.value = String(v)
  return 'text'
}
const nonEmptyCount = (r: ExportRow) => r.filter((v) => !isEmptyCell(v)).length

export function trimRow(r: ExportRow): ExportRow {
  let end = r.length
  while (end > 0 && isEmptyCell(r[end - 1])) end--
  return r.slice(0, end)
}

export function numberFormat(n: number): string {
  return Number.isInteger(n) ? '#,##0' : '#,##0.0##'
}

export type Emphasis = 'grand' | 'due' | 'sum'

export function rowEmphasis(first: unknown): Emphasis {
  const s = String(first ?? '').toLowerCase()
  if (
    ['tổng cộng', 'grand total', 'lãi (lỗ) ròng', 'lợi nhuận ròng', 'lợi nhuận thuần', 'net profit'].some((w) =>
      s.includes(w),
    )
  )
    return 'grand'
  if (['còn lại', 'còn nợ', 'còn phải', 'remaining', 'balance due'].some((w) => s.includes(w))) return 'due'
  return 'sum'
}

const FOOTER_WORDS = ['tổng', 'cộng', 'dư đầu', 'dư cuối', 'số dư', 'total', 'opening', 'closing', 'balance']

/** Index of the first footer row (rows.length when there is none). */
export function footerStart(rows: ExportRow[]): number {
  const counts = rows.map(nonEmptyCount).sort((a, b) => a - b)
  const median = counts.length ? counts[Math.floor(counts.length / 2)] : 0
  let start = rows.length
  for (let i = rows.length - 1; i >= 0 && i >= rows.length - 4; i--) {
    const r = rows[i]
    const first = r[0]
    const isFooter =
      typeof first === 'string' &&
      first.trim() !== '' &&
      r.slice(1).some(isNum) &&
      (FOOTER_WORDS.some((w) => first.trim().toLowerCase().startsWith(w)) ||
        (rows.length > 3 && nonEmptyCount(r) < median - 1))
    if (!isFooter) break
    start = i
  }
  return start
}

export function sheetName(title: string): string {
  const s = title
    .replace(/[[\]:*?/\\]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
  return (s || 'Sheet1').slice(0, 31)
}

/** A title from a file stem: runs of "-" and "_" become one blank, first letter upper-case. */
export function stemTitle(stem: string): string {
  const s = stem.replace(/[-_]+/g, ' ').trim()
  return s ? s.charAt(0).toUpperCase() + s.slice(1) : 'Báo cáo'
}

/**
 * A file name stem that stays one file name: document numbers are typed by
 * users and may hold "/" or "\" (a path on save) or control characters.
 */
export function safeStem(stem: string): string {
  // eslint-disable-next-line no-control-regex
  return stem.replace(/[/\\\u0000-\u001f\u007f]/g, '')
}

const p2 = (n: number) => String(n).padStart(2, '0')
export function dateStamp(d: Date = new Date()): string {
  return `${d.getFullYear()}${p2(d.getMonth() + 1)}${p2(d.getDate())}`
}

function exportTime(d: Date): string {
  return `${p2(d.getDate())}/${p2(d.getMonth() + 1)}/${d.getFullYear()} ${p2(d.getHours())}:${p2(d.getMinutes())}`
}

const font = (f: Partial<Font>): Partial<Font> => ({ name: XL.font, size: 10, color: { argb: XL.text }, ...f })
const solid = (argb: string): Fill => ({ type: 'pattern', pattern: 'solid', fgColor: { argb } })
const thin = (argb: string) => ({ style: 'thin' as const, color: { argb } })
const medium = (argb: string) => ({ style: 'medium' as const, color: { argb } })
const grey = (): Partial<Borders> => ({
  top: thin(XL.border),
  bottom: thin(XL.border),
  left: thin(XL.border),
  right: thin(XL.border),
})

export class SheetWriter {
  readonly ws: Worksheet
  readonly cols: number
  row = 1

  constructor(ws: Worksheet, cols: number) {
    this.ws = ws
    this.cols = Math.max(1, cols)
  }

  private merge(r: number, from: number, to: number) {
    if (to > from) this.ws.mergeCells(r, from, r, to)
  }

  mergeLine(text: string, f: Partial<Font>, alignment: Partial<Alignment>, height?: number): void {
    const r = this.row
    this.merge(r, 1, this.cols)
    const cell = this.ws.getCell(r, 1)
    cell.value = text
    cell.font = font(f)
    cell.alignment = { vertical: 'middle', wrapText: true, ...alignment }
    if (height) this.ws.getRow(r).height = height
    this.row++
  }

  gap(height = 6): void {
    this.ws.getRow(this.row).height = height
    this.row++
  }

  header(h: ExportHeading): void {
    const c = h.company
    const name = String(c?.company_name ?? '').trim()
    const parts: string[] = []
    const address = String(c?.company_address ?? '').trim()
    const phone = String(c?.company_phone ?? '').trim()
    const tax = String(c?.company_tax_id ?? '').trim()
    if (address) parts.push(address)
    if (phone) parts.push(`ĐT: ${phone}`)
    if (tax) parts.push(`MST: ${tax}`)
    const contact = parts.join('   ·   ')
    if (name)
      this.mergeLine(
        name.toUpperCase(),
        { bold: true, size: 12, color: { argb: XL.accent } },
        { horizontal: 'left' },
        20,
      )
    if (contact) this.mergeLine(contact, { size: 9, color: { argb: XL.muted } }, { horizontal: 'left' }, 15)
    if (name || contact) {
      const last = this.row - 1
      for (let col = 1; col <= this.cols; col++) {
        const cell = this.ws.getCell(last, col)
        cell.border = { ...(cell.border ?? {}), bottom: medium(XL.accent) }
      }
      this.gap(10)
    }
    this.mergeLine(
      h.title.toUpperCase(),
      { bold: true, size: 16, color: { argb: XL.accent } },
      { horizontal: 'center' },
      28,
    )
    for (const s of h.subtitles) {
      if (s && s.trim()) this.mergeLine(s, { size: 10 }, { horizontal: 'center' }, 16)
    }
    this.mergeLine(
      `Ngày xuất: ${exportTime(h.exportedAt)}`,
      { size: 9, color: { argb: XL.muted } },
      { horizontal: 'center' },
      14,
    )
    this.gap(8)
  }

  table(
    headers: ExportRow,
    rows: ExportRow[],
    opts: { filter?: boolean; freeze?: boolean } = {},
  ): { headerRow: number; numeric: boolean[] } {
    const ws = this.ws
    const headerRow = this.row
    for (let col = 1; col <= this.cols; col++) {
      const cell = ws.getCell(headerRow, col)
      const v = headers[col - 1]
      cell.value = isEmptyCell(v) ? '' : String(v)
      cell.font = font({ bold: true, color: { argb: XL.white } })
      cell.fill = solid(XL.accent)
      cell.alignment = { horizontal: 'center', vertical: 'middle', wrapText: true }
      cell.border = {
        top: thin(XL.accent),
        bottom: thin(XL.accent),
        left: thin(XL.headerSide),
        right: thin(XL.headerSide),
      }
    }
    ws.getRow(headerRow).height = 30
    this.row++

    const numeric: boolean[] = []
    for (let col = 0; col < this.cols; col++) {
      const values = rows.map((r) => r[col]).filter((v) => !isEmptyCell(v))
      numeric.push(values.length > 0 && values.every(isNum))
    }
    const foot = footerStart(rows)
    rows.forEach((r, i) => {
      const rowNo = this.row
      const isFoot = i >= foot
      const grand = isFoot && rowEmphasis(r[0]) === 'grand'
      for (let col = 1; col <= this.cols; col++) {
        const cell = ws.getCell(rowNo, col)
        const v = r[col - 1]
        const border: Partial<Borders> = grey()
        if (isFoot && i === foot) border.top = medium(XL.accent)
        cell.border = border
        if (isFoot) cell.fill = solid(XL.paleAccent)
        else if (i % 2 === 1) cell.fill = solid(XL.zebra)
        const negative = isNum(v) && v < 0
        const colour = negative ? XL.negative : grand ? XL.accent : XL.text
        cell.font = font({ bold: isFoot, size: grand ? 11 : 10, color: { argb: colour } })
        if (isEmptyCell(v)) {
          cell.alignment = { horizontal: numeric[col - 1] ? 'right' : 'left', vertical: 'middle' }
          continue
        }
        const kind = putValue(cell, v)
        if (kind === 'number') cell.alignment = { horizontal: 'right', vertical: 'middle', wrapText: false }
        else if (kind === 'date') cell.alignment = { horizontal: 'center', vertical: 'middle', wrapText: false }
        else cell.alignment = { horizontal: numeric[col - 1] ? 'right' : 'left', vertical: 'middle', wrapText: true }
      }
      ws.getRow(rowNo).height = 18
      this.row++
    })
    if (opts.freeze) ws.views = [{ state: 'frozen', ySplit: headerRow, showGridLines: false }]
    const bodyCount = foot
    if (opts.filter && bodyCount >= 1 && this.cols > 1) {
      ws.autoFilter = { from: { row: headerRow, column: 1 }, to: { row: headerRow + bodyCount, column: this.cols } }
    }
    ws.pageSetup.printTitlesRow = `${headerRow}:${headerRow}`
    return { headerRow, numeric }
  }

  info(rows: ExportRow[]): void {
    const span = this.cols >= 6 ? 2 : 1
    for (const r of rows) {
      const rowNo = this.row
      this.merge(rowNo, 1, span)
      const label = this.ws.getCell(rowNo, 1)
      label.value = isEmptyCell(r[0]) ? '' : String(r[0])
      label.font = font({ color: { argb: XL.muted } })
      label.alignment = { vertical: 'middle' }
      const valueCol = Math.min(span + 1, this.cols)
      if (valueCol > span) {
        this.merge(rowNo, valueCol, this.cols)
        const v = r.slice(1).find((x) => !isEmptyCell(x))
        const cell = this.ws.getCell(rowNo, valueCol)
        if (v !== undefined) putValue(cell, v)
        cell.font = font({ bold: true })
        cell.alignment = { horizontal: 'left', vertical: 'middle', wrapText: true }
      }
      this.ws.getRow(rowNo).height = 17
      this.row++
    }
  }

  totals(items: { label: string; value: CellValue }[]): void {
    const from = Math.max(1, this.cols - 3)
    const to = Math.max(from, this.cols - 1)
    for (const it of items) {
      const rowNo = this.row
      const kind = rowEmphasis(it.label)
      if (to > from) this.merge(rowNo, from, to)
      const label = this.ws.getCell(rowNo, from)
      const value = this.ws.getCell(rowNo, this.cols)
      label.value = it.label
      label.alignment = { horizontal: 'right', vertical: 'middle' }
      if (!isEmptyCell(it.value)) {
        value.value = isNum(it.value) ? it.value : String(it.value)
        if (isNum(it.value)) value.numFmt = numberFormat(it.value)
      }
      value.alignment = { horizontal: 'right', vertical: 'middle' }
      if (kind === 'grand') {
        for (let col = from; col <= this.cols; col++) {
          const cell = this.ws.getCell(rowNo, col)
          cell.fill = solid(XL.accent)
          cell.border = { top: thin(XL.accent), bottom: thin(XL.accent) }
        }
        label.font = font({ bold: true, size: 11, color: { argb: XL.white } })
        value.font = font({ bold: true, size: 12, color: { argb: XL.white } })
        this.ws.getRow(rowNo).height = 22
      } else {
        const redDue = kind === 'due' && isNum(it.value) && it.value !== 0
        if (redDue) {
          label.font = font({ bold: true, color: { argb: XL.negative } })
          value.font = font({ bold: true, color: { argb: XL.negative } })
        } else {
          label.font = font({ color: { argb: XL.muted } })
          value.font = font({ bold: true })
        }
        for (let col = from; col <= this.cols; col++) this.ws.getCell(rowNo, col).border = { bottom: thin(XL.border) }
        this.ws.getRow(rowNo).height = 18
      }
      this.row++
    }
  }

  ledger(rows: ExportRow[]): void {
    for (const r of rows) {
      const rowNo = this.row
      const count = nonEmptyCount(r)
      if (count === 0) {
        this.gap(8)
        continue
      }
      const first = r[0]
      if (typeof first === 'string' && first.trim() !== '' && count === 1) {
        this.merge(rowNo, 1, this.cols)
        const cell = this.ws.getCell(rowNo, 1)
        cell.value = first
        cell.font = font({ bold: true, size: 11, color: { argb: XL.accent } })
        cell.alignment = { vertical: 'middle' }
        cell.border = { bottom: thin(XL.accent) }
        this.ws.getRow(rowNo).height = 22
        this.row++
        continue
      }
      const grand = rowEmphasis(first) === 'grand'
      const bold = grand || /^(tổng|cộng|total)/i.test(String(first ?? '').trim())
      for (let col = 1; col <= this.cols; col++) {
        const cell = this.ws.getCell(rowNo, col)
        const v = r[col - 1]
        if (!isEmptyCell(v)) putValue(cell, v)
        const negative = isNum(v) && v < 0
        cell.font = font({
          bold,
          size: grand ? 11 : 10,
          color: { argb: negative ? XL.negative : grand ? XL.accent : XL.text },
        })
        cell.alignment = { horizontal: col === 1 ? 'left' : 'right', vertical: 'middle' }
        if (grand) {
          cell.fill = solid(XL.paleAccent)
          cell.border = { top: medium(XL.accent), bottom: medium(XL.accent) }
        } else cell.border = { bottom: thin(XL.border) }
      }
      this.ws.getRow(rowNo).height = 18
      this.row++
    }
  }

  fitColumns(rows: ExportRow[], min = 7, max = 46): void {
    for (let col = 0; col < this.cols; col++) {
      let widest = 0
      for (const r of rows) {
        const v = r[col]
        if (isEmptyCell(v)) continue
        const len = isNum(v)
          ? formatNumber(v, 3).length + 1
          : Math.max(
              ...String(v)
                .split('\n')
                .map((l) => l.length),
            )
        widest = Math.max(widest, len)
      }
      this.ws.getColumn(col + 1).width = Math.min(max, Math.max(min, Math.ceil(widest * 1.12) + 2))
    }
  }

  pageSetup(company: CompanyInfo | null): void {
    const ws = this.ws
    const views = ws.views && ws.views.length ? ws.views : [{}]
    ws.views = views.map((v) => ({ ...v, showGridLines: false })) as Worksheet['views']
    Object.assign(ws.pageSetup, {
      paperSize: 9,
      orientation: this.cols > 6 ? 'landscape' : 'portrait',
      fitToPage: true,
      fitToWidth: 1,
      fitToHeight: 0,
      horizontalCentered: true,
      margins: { left: 0.4, right: 0.4, top: 0.5, bottom: 0.6, header: 0.25, footer: 0.3 },
    })
    const name = String(company?.company_name ?? '')
      .replace(/&/g, '&&')
      .trim()
    const style = `&"${XL.font},Regular"&8&K6B7280`
    ws.headerFooter.oddFooter = `&L${style}${name}&R${style}Trang &P / &N`
  }
}

async function companyInfo(): Promise<CompanyInfo | null> {
  try {
    return (await fetchSettings()) as CompanyInfo | null
  } catch {
    return null
  }
}

/**
 * The element of the page being shown. The page host keeps every visited
 * page mounted and hides the others, so "the first heading of the document"
 * may belong to a page the user left long ago.
 */
function shownPage(): ParentNode {
  const pages = Array.from(document.querySelectorAll<HTMLElement>('[data-page]'))
  const shown = pages.find((p) => !p.hidden)
  return shown ?? document.querySelector('main') ?? document
}

export function pageHeading(): string {
  try {
    const h = shownPage().querySelector('h1') ?? document.querySelector('main h1') ?? document.querySelector('h1')
    return (h?.textContent ?? '').trim()
  } catch {
    return ''
  }
}

/** "Label: value" pairs of the shown page's filter bar, joined with middle dots. */
export function filterSummary(): string {
  try {
    const bar = shownPage().querySelector('.filter-bar')
    if (!bar) return ''
    const pairs: string[] = []
    bar.querySelectorAll('label').forEach((label) => {
      const name = (label.textContent ?? '').replace('*', '').trim()
      const parent = label.parentElement
      let value: string
      const input = Array.from(parent?.querySelectorAll('input') ?? []).find(
        (i) => i.type !== 'checkbox' && i.type !== 'radio',
      )
      if (input) value = input.value.trim()
      else value = (parent?.querySelector('button span')?.textContent ?? '').trim()
      if (name && value) pairs.push(`${name}: ${value}`)
    })
    return pairs.join('   ·   ')
  } catch {
    return ''
  }
}

function newWorkbook(ExcelJS: ExcelModule): Workbook {
  const wb = new ExcelJS.Workbook()
  wb.creator = 'Mervane'
  wb.created = new Date()
  return wb
}

async function save(wb: Workbook, name: string): Promise<void> {
  const bytes = await wb.xlsx.writeBuffer()
  await saveGeneratedFile(name, new Uint8Array(bytes as ArrayBuffer), { name: 'Excel', ext: 'xlsx' })
}

/** A list or report: titles and rows, saved as stem_YYYYMMDD.xlsx. */
export async function exportTable(fileStem: string, headers: ExportRow, rows: ExportRow[]): Promise<void> {
  const stem = safeStem(fileStem)
  const [ExcelJS, company] = await Promise.all([loadSpreadsheetWriter(), companyInfo()])
  const title = pageHeading() || stemTitle(stem)
  const subtitles = [filterSummary()].filter(Boolean)
  const wb = newWorkbook(ExcelJS)
  const ws = wb.addWorksheet(sheetName(title))
  const body = rows.map(trimRow)
  const cols = Math.max(headers.length, ...body.map((r) => r.length), 1)
  const w = new SheetWriter(ws, cols)
  w.header({ title, subtitles, company, exportedAt: new Date() })
  w.table(headers, body, { filter: true, freeze: true })
  const cutTitles = headers.map((h) => (typeof h === 'string' ? h.slice(0, Math.ceil(h.length * 0.6)) : h))
  w.fitColumns([cutTitles, ...body])
  w.pageSetup(company)
  await save(wb, `${stem}_${dateStamp()}.xlsx`)
}

const isHeaderRow = (r: ExportRow) =>
  nonEmptyCount(r) >= 3 && !isEmptyCell(r[0]) && r.every((v) => isEmptyCell(v) || typeof v === 'string')
const isTotalsRow = (r: ExportRow) =>
  r.length >= 3 &&
  nonEmptyCount(r) <= 2 &&
  isEmptyCell(r[0]) &&
  typeof r[r.length - 2] === 'string' &&
  !isEmptyCell(r[r.length - 2])

/** Splits free rows into tables, total lines, label lines and account-style lines. */
export function layoutBlocks(rows: ExportRow[], cols: number): Block[] {
  const blocks: Block[] = []
  let i = 0
  const blank = (r: ExportRow) => nonEmptyCount(r) === 0
  while (i < rows.length) {
    const r = rows[i]
    if (blank(r)) {
      i++
      continue
    }
    if (isHeaderRow(r)) {
      i++
      const body: ExportRow[] = []
      while (i < rows.length && !blank(rows[i]) && !isTotalsRow(rows[i])) body.push(rows[i++])
      blocks.push({ kind: 'table', headers: r, rows: body })
      continue
    }
    if (isTotalsRow(r)) {
      const items: { label: string; value: CellValue }[] = []
      while (i < rows.length && isTotalsRow(rows[i])) {
        const t = rows[i++]
        items.push({ label: String(t[t.length - 2]), value: t[t.length - 1] })
      }
      blocks.push({ kind: 'totals', rows: items })
      continue
    }
    const group: ExportRow[] = []
    while (i < rows.length && !blank(rows[i]) && !isHeaderRow(rows[i]) && !isTotalsRow(rows[i])) group.push(rows[i++])
    const small = group.every((g) => nonEmptyCount(g) <= 2)
    const noNumbers = group.every((g) => !g.slice(1).some(isNum))
    const prev = blocks[blocks.length - 1]
    if (small && noNumbers) blocks.push({ kind: 'info', rows: group })
    else if (small && cols >= 6 && blocks.length > 0 && !blocks.some((b) => b.kind === 'table'))
      blocks.push({ kind: 'info', rows: group })
    else if (prev && prev.kind === 'ledger') prev.rows.push([], ...group)
    else blocks.push({ kind: 'ledger', rows: group })
  }
  return blocks
}

/**
 * A free layout (a document's sheet rows, a ledger-like report). A first row
 * holding one text is the title. Plain exports (documents) carry no filter line
 * and no date in the file name.
 */
export async function exportLayout(fileStem: string, rows: ExportRow[], plain = false): Promise<void> {
  const stem = safeStem(fileStem)
  const [ExcelJS, company] = await Promise.all([loadSpreadsheetWriter(), companyInfo()])
  let all = rows.map(trimRow)
  let title: string
  if (all.length > 0 && nonEmptyCount(all[0]) === 1 && typeof all[0].find((v) => !isEmptyCell(v)) === 'string') {
    title = String(all[0].find((v) => !isEmptyCell(v)))
    all = all.slice(1)
  } else title = pageHeading() || stemTitle(stem)
  const cols = Math.max(1, ...all.map((r) => r.length))
  const blocks = layoutBlocks(all, cols)
  const wb = newWorkbook(ExcelJS)
  const ws = wb.addWorksheet(sheetName(title))
  const w = new SheetWriter(ws, cols)
  w.header({ title, subtitles: plain ? [] : [filterSummary()].filter(Boolean), company, exportedAt: new Date() })
  const fit: ExportRow[] = []
  const infoRows: ExportRow[] = []
  blocks.forEach((b, n) => {
    if (n > 0) w.gap(b.kind === 'totals' ? 4 : 10)
    if (b.kind === 'table') {
      w.table(b.headers, b.rows)
      fit.push(
        b.headers.map((h) => (typeof h === 'string' ? h.slice(0, 10) : h)),
        ...b.rows,
      )
    } else if (b.kind === 'totals') {
      w.totals(b.rows)
      for (const t of b.rows) {
        const r: ExportRow = new Array(cols).fill(null)
        r[cols - 1] = t.value
        fit.push(r)
      }
    } else if (b.kind === 'info') {
      w.info(b.rows)
      infoRows.push(...b.rows)
    } else {
      w.ledger(b.rows)
      fit.push(...b.rows.filter((r) => nonEmptyCount(r) > 1))
    }
  })
  if (cols <= 3) w.fitColumns(fit.length ? fit : infoRows, 14, 60)
  else w.fitColumns(fit.length ? fit : infoRows, 6, 44)
  w.pageSetup(company)
  await save(wb, plain ? `${stem}.xlsx` : `${stem}_${dateStamp()}.xlsx`)
}
