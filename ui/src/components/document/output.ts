// The print and export hook of every document page: the page says how to
// build its print record, this hook loads the print chunk (and, inside it,
// the PDF, Word or spreadsheet writer) on first use and hands the record on.
// A failure to build the record or to render it is shown the one way:
// "Lỗi tải dữ liệu in: " and the reason.
import { fetchSettings } from '../../api/settings'
import { errorText, showNotice } from '../../api/errors'
import { t } from '../../i18n'
import type {
  PrintSettings,
  PurchaseOrderPrint,
  QuotationPrint,
  SaleOrderPrint,
  VoucherKind,
  VoucherPrint,
} from '../../lib/print/layouts'

export type DocPrintJob =
  | { kind: 'sale'; record: SaleOrderPrint }
  | { kind: 'purchase'; record: PurchaseOrderPrint }
  | { kind: 'quotation'; record: QuotationPrint; /** "a5" prints on A5; the PDF stays A4. */ classes?: string }
  | { kind: VoucherKind; record: VoucherPrint }

export interface DocOutputInfo {
  /** Passed with the print ("Phiếu bán SO-0001"). */
  title: string
  /** File name without extension ("DonBan_SO-0001"). */
  fileStem: string
}

type Build = () => Promise<DocPrintJob & DocOutputInfo>

/** The company keys of the printed head; a failed read prints without them. */
export async function fetchPrintSettings(): Promise<PrintSettings> {
  try {
    return (await fetchSettings()) ?? {}
  } catch {
    return {}
  }
}

function reportFailure(e: unknown): void {
  showNotice(`${t('docs.frame.errPrintData')}${errorText(e, e instanceof Error ? e.message : String(e))}`, 'error')
}

async function pageHtml(job: DocPrintJob): Promise<string> {
  const [p, settings] = await Promise.all([import('../../lib/print'), fetchPrintSettings()])
  switch (job.kind) {
    case 'sale':
      return p.saleOrderPrintHtml(job.record, settings)
    case 'purchase':
      return p.purchaseOrderPrintHtml(job.record, settings)
    case 'quotation':
      return p.quotationPrintHtml(job.record, settings)
    default:
      return p.voucherPrintHtml(job.kind, job.record, settings)
  }
}

async function sheetRows(job: DocPrintJob) {
  const p = await import('../../lib/print')
  switch (job.kind) {
    case 'sale':
      return p.saleOrderSheetRows(job.record)
    case 'purchase':
      return p.purchaseOrderSheetRows(job.record)
    case 'quotation':
      return p.quotationSheetRows(job.record)
    default:
      throw new Error('vouchers have no sheet rows')
  }
}

async function run(build: Build, hand: (job: DocPrintJob & DocOutputInfo) => Promise<void>): Promise<void> {
  try {
    await hand(await build())
  } catch (e) {
    reportFailure(e)
  }
}

/** Prints a saved document. */
export function printSavedDocument(build: Build): Promise<void> {
  return run(build, async (job) => {
    const html = await pageHtml(job)
    const { printDocument } = await import('../../lib/print')
    await printDocument(html, job.title, job.kind === 'quotation' ? (job.classes ?? '') : '')
  })
}

/** Saves a saved document as fileStem.pdf (always A4). */
export function pdfSavedDocument(build: Build): Promise<void> {
  return run(build, async (job) => {
    const html = await pageHtml(job)
    const { saveDocumentPdf } = await import('../../lib/print')
    await saveDocumentPdf(html, '', job.fileStem)
  })
}

/** Saves a sale order, purchase order or quotation as fileStem.docx. */
export function wordSavedDocument(build: Build): Promise<void> {
  return run(build, async (job) => {
    const rows = await sheetRows(job)
    const { saveDocumentWord } = await import('../../lib/print')
    await saveDocumentWord(job.fileStem, rows)
  })
}

/** Saves a sale order, purchase order or quotation as fileStem.xlsx, from the same rows as the Word file. */
export function excelSavedDocument(build: Build): Promise<void> {
  return run(build, async (job) => {
    const rows = await sheetRows(job)
    const { exportLayout } = await import('../../components/export')
    await exportLayout(job.fileStem, rows, true)
  })
}
