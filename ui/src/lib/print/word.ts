// The Word file of a document, written from its sheet rows. docx is loaded
// on first use only; reading the rows is plain code so it can be tested alone.
import { t } from '../../i18n'
import { saveGeneratedFile } from '../../lib/platform'
import type { SheetCell, SheetRow } from './sheetRows'

const isBlank = (c: SheetCell) => c === null || c === undefined || (typeof c === 'string' && c.trim() === '')
const rowEmpty = (r: SheetRow) => r.length === 0 || r.every(isBlank)

/** A cell as the Word file shows it: numbers the Vietnamese way (at most 3 decimals). */
export function wordCellText(c: SheetCell): string {
  if (c === null || c === undefined) return ''
  if (typeof c === 'number') {
    if (!Number.isFinite(c)) return String(c)
    const fixed = Math.abs(c).toFixed(3)
    const [int, fracRaw = ''] = fixed.split('.')
    const frac = fracRaw.replace(/0+$/, '')
    const zero = /^0*$/.test(int) && frac === ''
    return `${c < 0 && !zero ? '-' : ''}${int.replace(/\B(?=(\d{3})+(?!\d))/g, '.')}${frac ? `,${frac}` : ''}`
  }
  return String(c)
}

export interface WordParts {
  title: string
  fields: SheetRow[]
  header: SheetRow
  items: SheetRow[]
  totals: SheetRow[]
  /** Per column: right-aligned when every item cell there is empty or a number. */
  rightAligned: boolean[]
}

const HEADER_FIRST = () => new Set(['STT', t('print.sheetColNo')])

/** Splits sheet rows into the title, the field rows, the item table and the total rows. */
export function readSheetRows(rows: SheetRow[]): WordParts {
  const first = rows[0]?.[0]
  const title = isBlank(first) ? t('print.wordDefaultTitle') : String(first)
  const starts = HEADER_FIRST()
  let h = rows.findIndex((r, i) => i > 0 && typeof r[0] === 'string' && starts.has(r[0]))
  if (h < 0) h = rows.length
  const fields = rows.slice(1, h).filter((r) => !rowEmpty(r) && !isBlank(r[0]))
  const header = rows[h] ?? []
  const items: SheetRow[] = []
  let i = h + 1
  for (; i < rows.length && !rowEmpty(rows[i]); i++) items.push(rows[i])
  const totals = rows.slice(i).filter((r) => !rowEmpty(r))
  const cols = Math.max(header.length, ...items.map((r) => r.length), 0)
  const rightAligned = Array.from(
    { length: cols },
    (_, c) => items.length > 0 && items.every((r) => isBlank(r[c]) || typeof r[c] === 'number'),
  )
  return { title, fields, header, items, totals, rightAligned }
}

const ACCENT = '3730A3'
const GREY = '64748B'
const HEADER_FILL = 'EEF2FF'
const BORDER = 'CBD5E1'

const isGrand = (label: string) => {
  const l = label.trim().toLocaleUpperCase('vi')
  return l === 'TỔNG CỘNG' || l === t('print.sheetGrand').toLocaleUpperCase('vi')
}

/** Builds the .docx bytes of the rows. */
export async function buildWordFile(rows: SheetRow[]): Promise<Uint8Array> {
  const d = await import('docx')
  const parts = readSheetRows(rows)
  const border = { style: d.BorderStyle.SINGLE, size: 4, color: BORDER }
  const margins = { top: 60, bottom: 60, left: 100, right: 100 }
  const align = (c: number) => (parts.rightAligned[c] ? d.AlignmentType.RIGHT : d.AlignmentType.LEFT)
  const cols = parts.rightAligned.length || parts.header.length
  const cell = (text: string, c: number, head: boolean) =>
    new d.TableCell({
      margins,
      shading: head ? { type: d.ShadingType.CLEAR, color: 'auto', fill: HEADER_FILL } : undefined,
      children: [
        new d.Paragraph({
          alignment: align(c),
          children: [new d.TextRun(head ? { text, bold: true, color: ACCENT, size: 18 } : { text, size: 20 })],
        }),
      ],
    })
  const tableRows = [
    new d.TableRow({
      tableHeader: true,
      children: Array.from({ length: cols }, (_, c) => cell(wordCellText(parts.header[c]), c, true)),
    }),
    ...parts.items.map(
      (r) => new d.TableRow({ children: Array.from({ length: cols }, (_, c) => cell(wordCellText(r[c]), c, false)) }),
    ),
  ]
  const children: (InstanceType<typeof d.Paragraph> | InstanceType<typeof d.Table>)[] = [
    new d.Paragraph({
      alignment: d.AlignmentType.CENTER,
      spacing: { after: 240 },
      children: [new d.TextRun({ text: parts.title, bold: true, size: 36, color: ACCENT })],
    }),
    ...parts.fields.map(
      (r) =>
        new d.Paragraph({
          spacing: { after: 40 },
          children: [
            new d.TextRun({ text: `${wordCellText(r[0])}: `, color: GREY }),
            new d.TextRun({ text: wordCellText(r[1]), bold: true }),
          ],
        }),
    ),
    new d.Paragraph({ spacing: { after: 120 }, children: [] }),
    new d.Table({
      width: { size: 100, type: d.WidthType.PERCENTAGE },
      borders: {
        top: border,
        bottom: border,
        left: border,
        right: border,
        insideHorizontal: border,
        insideVertical: border,
      },
      rows: tableRows,
    }),
    new d.Paragraph({ spacing: { after: 120 }, children: [] }),
    ...parts.totals.map((r) => {
      const cells = r.filter((c) => !isBlank(c))
      const label = wordCellText(cells[0])
      const value = wordCellText(cells[1])
      const grand = isGrand(label)
      return new d.Paragraph({
        alignment: d.AlignmentType.RIGHT,
        spacing: { after: 40 },
        children: [
          new d.TextRun(
            grand
              ? { text: `${label}: `, bold: true, color: ACCENT, size: 26 }
              : { text: `${label}: `, color: GREY, size: 20 },
          ),
          new d.TextRun(
            grand ? { text: value, bold: true, color: ACCENT, size: 26 } : { text: value, bold: true, size: 20 },
          ),
        ],
      })
    }),
  ]
  const doc = new d.Document({
    styles: { default: { document: { run: { font: 'Arial', size: 20 } } } },
    sections: [{ properties: { page: { margin: { top: 900, right: 900, bottom: 900, left: 900 } } }, children }],
  })
  return new Uint8Array(await d.Packer.toArrayBuffer(doc))
}

/** Writes the rows as fileStem.docx through the shared save step. */
export async function saveDocumentWord(fileStem: string, rows: SheetRow[]): Promise<void> {
  const bytes = await buildWordFile(rows)
  await saveGeneratedFile(`${fileStem}.docx`, bytes, { name: 'Word', ext: 'docx' })
}
