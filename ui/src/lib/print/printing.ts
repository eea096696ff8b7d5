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
    const canvas = await withInertStyleElements(() =>
      html2canvas(box, { scale: 2, backgroundColor: '#ffffff', useCORS: true, allowTaint: false, logging: false }),
    )
    const pdf = new jsPDF({ orientation: 'portrait', unit: 'pt', format: 'a4', compress: true })
    const W = pdf.internal.pageSize.getWidth()
    const H = pdf.internal.pageSize.getHeight()
    const h = (canvas.height * W) / canvas.width
    const image = canvas.toDataURL('image/jpeg', 0.92)
    const offsets = pdfOffsets(h, H)
    offsets.forEach((y, i) => {
      if (i > 0) pdf.addPage()
      // One alias: the image is stored once and placed on every page.
      pdf.addImage(image, 'JPEG', 0, y, W, h, 'mrv-capture', 'FAST')
    })
    const bytes = pdf.output('arraybuffer')
    await saveGeneratedFile(`${fileStem}.pdf`, new Uint8Array(bytes), { name: 'PDF', ext: 'pdf' })
  } finally {
    box.remove()
  }
}
