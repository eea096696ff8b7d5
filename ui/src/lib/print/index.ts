// Printing, PDF, Word and the one-document workbook of every document page.
// Pages load this chunk with import() when the user first prints or exports.
export { amountInWords, escapeHtml, printDate, printMoney, printPercent, printQuantity } from './format'
export {
  monogram,
  purchaseOrderPrintHtml,
  quotationPrintHtml,
  saleOrderPrintHtml,
  voucherPrintHtml,
  type PrintFee,
  type PrintLine,
  type PrintSettings,
  type PurchaseOrderPrint,
  type QuotationPrint,
  type SaleOrderPrint,
  type VoucherKind,
  type VoucherLinePrint,
  type VoucherPrint,
} from './layouts'
export { printDocument, saveDocumentPdf, pdfOffsets, pdfPages, PRINT_ROOT_ID, type PdfBand } from './printing'
export {
  purchaseOrderSheetRows,
  quotationSheetRows,
  saleOrderSheetRows,
  type SheetCell,
  type SheetRow,
} from './sheetRows'
export { buildWordFile, readSheetRows, saveDocumentWord, wordCellText } from './word'
