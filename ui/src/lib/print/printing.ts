// Printing a built page and saving it as a PDF. The house style comes from
// print.css, loaded with this chunk; the paper size is the one rule made at
// print time, through the CSSOM (the page policy refuses <style> elements).
import './print.css'
import { printPreparedPage, saveGeneratedFile } from '../../lib/platform'

export const PRINT_ROOT_ID = '__mrv_print_root__'
const PAPER_SHEET_ID = `${PRINT_ROOT_ID}_style`

const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms))

// The paper rule of the print in progress, remembered under the holder's
// style name so that a second print replaces it instead of adding another.
const paperSheets = new Map<string, CSSStyleSheet>()

function paperRule(classes: string): string {
  return /\ba5\b/.test(classes)
    ? '@page { size: A5 portrait; margin: 8mm 9mm 10mm 9mm; }'
    : '@page { size: A4 portrait; margin: 12mm 12mm 14mm 12mm; }'
}

function addPaperSheet(classes: string): void {
  if (typeof CSSStyleSheet === 'undefined' || !('adoptedStyleSheets' in document)) return
  try {
    const sheet = new CSSStyleSheet()
    sheet.replaceSync(paperRule(classes))
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet]
    paperSheets.set(PAPER_SHEET_ID, sheet)
  } catch {
    // A browser without constructable sheets prints on its default paper.
  }
}

function removePrintMaterial(): void {
  document.getElementById(PRINT_ROOT_ID)?.remove()
  const sheet = paperSheets.get(PAPER_SHEET_ID)
  if (sheet) {
    paperSheets.delete(PAPER_SHEET_ID)
    if ('adoptedStyleSheets' in document)
      document.adoptedStyleSheets = document.adoptedStyleSheets.filter((s) => s !== sheet)
  }
}

/** Prints one built page; `classes` is "" (A4) or "a5". The title is not used by the print itself. */
export async function printDocument(html: string, _title: string, classes: string): Promise<void> {
  removePrintMaterial()
  addPaperSheet(classes)
  const holder = document.createElement('div')
  holder.id = PRINT_ROOT_ID
  holder.className = ['mrv-doc', classes].filter(Boolean).join(' ')
  holder.innerHTML = html
  document.body.appendChild(holder)
  await pause(200)
  await printPreparedPage(removePrintMaterial)
}

/**
 * Only images of this program (same origin) or made in the page (blob:)
 * may enter a capture; anything else would taint the canvas or leak a
 * request to an outside address.
 */
function dropForeignImages(box: HTMLElement): void {
  for (const img of Array.from(box.querySelectorAll('img'))) {
    const src = img.getAttribute('src') ?? ''
    let ok: boolean
    try {
      const u = new URL(src, window.location.href)
      ok = u.protocol === 'blob:' || u.origin === window.location.origin
    } catch {
      ok = false
    }
    if (!ok) img.remove()
  }
}

/**
 * The renderer copies the page into a frame and adds a <style> element of
 * its own there, which the page policy refuses (and reports). While it
 * clones, a style element asked for is an inert template instead: the print
 * style sheet uses no generated content, so nothing is lost.
 */
async function withInertStyleElements<T>(run: () => Promise<T>): Promise<T> {
  const original = Document.prototype.createElement
  Document.prototype.createElement = function (this: Document, tag: string, opts?: ElementCreationOptions) {
    return original.call(this, String(tag).toLowerCase() === 'style' ? 'template' : tag, opts)
  } as typeof Document.prototype.createElement
  try {
    return await run()
  } finally {
    Document.prototype.createElement = original
  }
}

/** Where the image goes on consecutive A4 pages: 0, −H, −2H … while inside the image. */
export function pdfOffsets(imageHeightOnPage: number, pageHeight: number): number[] {
  if (imageHeightOnPage <= pageHeight) return [0]
  const out: number[] = []
  for (let y = 0; -y < imageHeightOnPage; y -= pageHeight) out.push(y)
  return out
}

/** A stretch of the page picture, top and bottom in the units of the PDF page. */
export interface PdfBand {
  top: number
  bottom: number
}

/** One PDF page: the stretch [from, to) of the picture, under the repeated table head when there is one. */
export interface PdfPage {
  from: number
  to: number
  head: PdfBand | null
}

/**
 * Where the pages of a picture `height` high break, on pages `pageHeight`
 * high: never inside a block (a line of the table, the totals, the
 * signatures), only between them; a block taller than a page is the one
 * thing cut. A page that starts among the table's rows shows the table head
 * first. Without blocks the pages break every `pageHeight`, as pdfOffsets
 * places them. `rise`: how far the ink of a block's first line may stand
 * above its box (the marks over capitals, "GHI CHÚ"); a break just above a
 * block is put that much higher, inside the gap over it.
 */
export function pdfPages(
  height: number,
  pageHeight: number,
  blocks: PdfBand[],
  table: { head: PdfBand; bottom: number } | null,
  rise = 0,
): PdfPage[] {
  const pages: PdfPage[] = []
  let from = 0
  let head: PdfBand | null = null
  while (pages.length < 10_000) {
    const room = pageHeight - (head ? head.bottom - head.top : 0)
    const end = from + room
    if (end >= height) {
      pages.push({ from, to: height, head })
      break
    }
    let cut = end
    for (let moved = true; moved;) {
      moved = false
      for (const b of blocks)
        if (b.top < cut && cut < b.bottom && b.top > from) {
          cut = b.top
          moved = true
        }
    }
    if (rise > 0) {
      const next = Math.min(...blocks.filter((b) => b.top >= cut).map((b) => b.top))
      if (next - cut < rise) {
        const over = Math.max(from, ...blocks.filter((b) => b.bottom <= cut).map((b) => b.bottom))
        const higher = Math.max(over, next - rise)
        if (higher > from) cut = Math.min(cut, higher)
      }
    }
    pages.push({ from, to: cut, head })
    from = cut
    head = table && from >= table.head.bottom && from < table.bottom ? table.head : null
  }
  return pages
}

/**
 * The blocks of a built page that a page break must not cut, measured in the
 * capture's pixels from its top: every row of the item tables, and every
 * other part of the page whole (the heading, the parties, the totals, the
 * note); the signing date stays with the signatures under it.
 */
function pageBlocks(box: HTMLElement): { blocks: PdfBand[]; table: { head: PdfBand; bottom: number } | null } {
  const origin = box.getBoundingClientRect().top
  const band = (el: Element): PdfBand => {
    const r = el.getBoundingClientRect()
    return { top: r.top - origin, bottom: r.bottom - origin }
  }
  const blocks: PdfBand[] = []
  let table: { head: PdfBand; bottom: number } | null = null
  const walk = (el: Element) => {
    for (const child of Array.from(el.children)) {
      if (child.matches('table.items')) {
        const head = child.querySelector('thead')
        const rows = Array.from(child.querySelectorAll('tbody > tr, tfoot > tr'))
        rows.forEach((r) => blocks.push(band(r)))
        if (head && !table && rows.length) table = { head: band(head), bottom: band(rows[rows.length - 1]).bottom }
        if (head) blocks.push(band(head))
      } else if (child.querySelector('table.items')) {
        walk(child)
      } else if (child.matches('.sign-date') && child.nextElementSibling?.matches('.signs')) {
        blocks.push({ top: band(child).top, bottom: band(child.nextElementSibling).bottom })
      } else {
        blocks.push(band(child))
      }
    }
  }
  walk(box)
  return { blocks, table }
}

// The marks over a capital in the fonts of the page stand up to this many
// CSS pixels above the line's box.
const RISE_PX = 4

/** Renders a built page to an A4 PDF and saves it as fileStem.pdf. */
export async function saveDocumentPdf(html: string, classes: string, fileStem: string): Promise<void> {
  const box = document.createElement('div')
  box.id = `__mrv_capture_${Math.random().toString(36).slice(2)}`
  box.className = ['mrv-capture', 'mrv-doc', classes].filter(Boolean).join(' ')
  box.innerHTML = html
  dropForeignImages(box)
  document.body.appendChild(box)
  try {
    await pause(200)
    const [{ default: html2canvas }, { jsPDF }] = await Promise.all([import('html2canvas-pro'), import('jspdf')])
    // The blocks are measured in the copy the renderer paints, not in the
    // page: the copy lays its text out again (its fonts, its rounding), and
    // over forty lines a few pixels a row put a break through the notes.
    let painted: { blocks: PdfBand[]; table: { head: PdfBand; bottom: number } | null; height: number } | null = null
    const measure = (el: HTMLElement) => ({ ...pageBlocks(el), height: el.getBoundingClientRect().height })
    const canvas = await withInertStyleElements(() =>
      html2canvas(box, {
        scale: 2,
        backgroundColor: '#ffffff',
        useCORS: true,
        allowTaint: false,
        logging: false,
        onclone: (copy) => {
          const el = copy.getElementById(box.id)
          if (el) painted = measure(el)
        },
      }),
    )
    const pdf = new jsPDF({ orientation: 'portrait', unit: 'pt', format: 'a4', compress: true })
    const W = pdf.internal.pageSize.getWidth()
    const H = pdf.internal.pageSize.getHeight()
    const h = (canvas.height * W) / canvas.width
    const measured = painted ?? measure(box)
    // Page units per pixel of the capture (the page is measured in CSS pixels).
    const unit = h / Math.max(1, measured.height)
    const scaled = (b: PdfBand): PdfBand => ({ top: b.top * unit, bottom: b.bottom * unit })
    const pages = pdfPages(
      h,
      H,
      measured.blocks.map(scaled),
      measured.table ? { head: scaled(measured.table.head), bottom: measured.table.bottom * unit } : null,
      RISE_PX * unit,
    )
    // Each page is its own picture: the repeated head, then its stretch.
    const px = canvas.height / h
    pages.forEach((page, i) => {
      if (i > 0) pdf.addPage()
      const headH = page.head ? page.head.bottom - page.head.top : 0
      const slice = document.createElement('canvas')
      slice.width = canvas.width
      slice.height = Math.max(1, Math.round((headH + page.to - page.from) * px))
      const g = slice.getContext('2d')
      if (!g) throw new Error('canvas 2d context unavailable')
      g.fillStyle = '#ffffff'
      g.fillRect(0, 0, slice.width, slice.height)
      const copy = (top: number, bottom: number, at: number) => {
        const sy = Math.round(top * px)
        const sh = Math.max(1, Math.round((bottom - top) * px))
        g.drawImage(canvas, 0, sy, canvas.width, sh, 0, Math.round(at * px), canvas.width, sh)
      }
      if (page.head) copy(page.head.top, page.head.bottom, 0)
      copy(page.from, page.to, headH)
      pdf.addImage(slice.toDataURL('image/jpeg', 0.92), 'JPEG', 0, 0, W, slice.height / px, undefined, 'FAST')
    })
    const bytes = pdf.output('arraybuffer')
    await saveGeneratedFile(`${fileStem}.pdf`, new Uint8Array(bytes), { name: 'PDF', ext: 'pdf' })
  } finally {
    box.remove()
  }
}
