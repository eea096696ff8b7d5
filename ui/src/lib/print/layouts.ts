// The four printed layouts (sale, purchase, quotation, cash voucher), built as
// one HTML text each. Data texts go through escapeHtml and nowhere else; the
// labels are this program's own texts and are escaped as well, so a
// translation can never turn into markup.
import { t } from '../../i18n'
import { saleOrderFigures, type SaleMoneyRecord } from '../../lib/saleFigures'
import { amountInWords, escapeHtml as esc, printDate, printMoney, printPercent, printQuantity } from './format'

export interface PrintLine {
  product_code?: string | null
  product_name?: string | null
  unit?: string | null
  quantity?: number | null
  unit_price?: number | null
  discount_pct?: number | null
  vat_pct?: number | null
  line_total?: number | null
}

export interface PrintFee {
  label?: string | null
  amount?: number | null
}

export interface SaleOrderPrint extends SaleMoneyRecord {
  order_no?: string | null
  order_date?: number | null
  customer_name?: string | null
  customer_code?: string | null
  employee_name?: string | null
  warehouse_name?: string | null
  note?: string | null
  items?: PrintLine[] | null
}

export interface PurchaseOrderPrint {
  order_no?: string | null
  order_date?: number | null
  supplier_name?: string | null
  supplier_code?: string | null
  supplier_invoice_no?: string | null
  supplier_invoice_date?: number | null
  warehouse_name?: string | null
  note?: string | null
  subtotal?: number | null
  discount_total?: number | null
  vat_total?: number | null
  fees?: PrintFee[] | null
  total?: number | null
  paid?: number | null
  remaining?: number | null
  debt_before?: number | null
  items?: PrintLine[] | null
}

export interface QuotationPrint {
  quote_no?: string | null
  quote_date?: number | null
  valid_until?: number | null
  customer_name?: string | null
  note?: string | null
  subtotal?: number | null
  discount_total?: number | null
  vat_total?: number | null
  total?: number | null
  items?: PrintLine[] | null
}

export interface VoucherLinePrint {
  kind?: string | null
  code?: string | null
  order_no?: string | null
  amount?: number | null
  note?: string | null
}

export interface VoucherPrint {
  voucher_no?: string | null
  date?: number | null
  entity_name?: string | null
  payee?: string | null
  description?: string | null
  amount?: number | null
  account_name?: string | null
  lines?: VoucherLinePrint[] | null
}

export type VoucherKind = 'receipt' | 'payment'

/** The company keys a printed page reads from the settings. */
export type PrintSettings = Record<string, unknown>

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0)
const text = (v: unknown): string => (v === null || v === undefined ? '' : String(v))
const present = (v: unknown): boolean => text(v).trim() !== ''
const MINUS = '\u2212'

const MONOGRAM_SKIP = new Set([
  'công',
  'ty',
  'tnhh',
  'cổ',
  'phần',
  'cp',
  'cửa',
  'hàng',
  'shop',
  'của',
  'và',
  'mtv',
  'dntn',
  'hộ',
  'kinh',
  'doanh',
])

/** Two letters from the company name: "Công ty TNHH Minh Anh" gives "MA". */
export function monogram(companyName: string): string {
  const words = companyName.trim().split(/\s+/).filter(Boolean)
  const kept = words.filter((w) => !MONOGRAM_SKIP.has(w.toLocaleLowerCase('vi')))
  const use = kept.length ? kept : words
  const letters = use
    .slice(-2)
    .map((w) => Array.from(w)[0] ?? '')
    .join('')
    .toLocaleUpperCase('vi')
  return letters || '•'
}

type Meta = [string, unknown]

function head(settings: PrintSettings, title: string, meta: Meta[]): string {
  const name = text(settings.company_name).trim()
  const info: string[] = []
  if (present(settings.company_address)) info.push(esc(settings.company_address))
  if (present(settings.company_phone)) info.push(esc(t('print.phone')) + esc(settings.company_phone))
  if (present(settings.company_email)) info.push(esc(settings.company_email))
  if (present(settings.company_tax_id)) info.push(esc(t('print.taxId')) + esc(settings.company_tax_id))
  const left = name
    ? `<div class="brand"><div class="mono">${esc(monogram(name))}</div><div><div class="co-name">${esc(name)}</div>${
        info.length ? `<div class="co-info">${info.map((i) => `<span>${i}</span>`).join('')}</div>` : ''
      }</div></div>`
    : info.length
      ? `<div class="brand"><div><div class="co-info">${info.map((i) => `<span>${i}</span>`).join('')}</div></div></div>`
      : '<div class="brand"></div>'
  const pairs = meta
    .filter(([, v]) => present(v))
    .map(([k, v]) => `<span class="k">${esc(k)}</span><span class="v">${esc(v)}</span>`)
  return `<div class="head">${left}<div class="doc-title"><h1>${esc(title)}</h1>${pairs.length ? `<div class="meta">${pairs.join('')}</div>` : ''}</div></div>`
}

interface PartyBox {
  heading: string
  main?: unknown
  rows: [string, unknown][]
}

function parties(boxes: PartyBox[]): string {
  const kept = boxes
    .map((b) => ({ ...b, rows: b.rows.filter(([, v]) => present(v)) }))
    .filter((b) => present(b.main) || b.rows.length > 0)
  if (kept.length === 0) return ''
  const html = kept.map(
    (b) =>
      `<div class="box"><div class="box-h">${esc(b.heading)}</div>${present(b.main) ? `<div class="box-main">${esc(b.main)}</div>` : ''}${
        b.rows.length
          ? `<div class="kv">${b.rows.map(([k, v]) => `<span class="k">${esc(k)}</span><span class="v">${esc(v)}</span>`).join('')}</div>`
          : ''
      }</div>`,
  )
  return `<div class="parties${kept.length === 1 ? ' one' : ''}">${html.join('')}</div>`
}

function itemTable(items: PrintLine[] | null | undefined, subtotal: number | null | undefined): string {
  const lines = Array.isArray(items) ? items : []
  const showDisc = lines.some((l) => num(l.discount_pct) !== 0)
  const showVat = lines.some((l) => num(l.vat_pct) !== 0)
  const cols = 6 + (showDisc ? 1 : 0) + (showVat ? 1 : 0)
  const th = [
    `<th class="c">${esc(t('print.colNo'))}</th>`,
    `<th>${esc(t('print.colName'))}</th>`,
    `<th>${esc(t('print.colUnit'))}</th>`,
    `<th class="r">${esc(t('print.colQty'))}</th>`,
    `<th class="r">${esc(t('print.colPrice'))}</th>`,
    ...(showDisc ? [`<th class="r">${esc(t('print.colDiscount'))}</th>`] : []),
    ...(showVat ? [`<th class="r">${esc(t('print.colVat'))}</th>`] : []),
    `<th class="r">${esc(t('print.colTotal'))}</th>`,
  ].join('')
  const pct = (v: unknown) => (num(v) === 0 ? '—' : `${printPercent(v)}%`)
  const body = lines.length
    ? lines
        .map(
          (l, i) =>
            `<tr><td class="c">${i + 1}</td><td><div class="nm">${esc(l.product_name)}</div>${present(l.product_code) ? `<div class="code">${esc(l.product_code)}</div>` : ''}</td><td>${esc(l.unit)}</td><td class="r">${printQuantity(l.quantity)}</td><td class="r">${printMoney(l.unit_price)}</td>${
              showDisc ? `<td class="r">${pct(l.discount_pct)}</td>` : ''
            }${showVat ? `<td class="r">${pct(l.vat_pct)}</td>` : ''}<td class="r lt">${printMoney(l.line_total)}</td></tr>`,
        )
        .join('')
    : `<tr><td class="c" colspan="${cols}">—</td></tr>`
  let foot = ''
  const sum = lines.reduce((s, l) => s + num(l.line_total), 0)
  const noSubtotal = subtotal === null || subtotal === undefined
  if (lines.length >= 2 && (noSubtotal || Math.abs(sum - num(subtotal)) < 1)) {
    const units = new Set(lines.map((l) => text(l.unit)))
    const qty = units.size === 1 ? printQuantity(lines.reduce((s, l) => s + num(l.quantity), 0)) : ''
    const empties = '<td></td>'.repeat(1 + (showDisc ? 1 : 0) + (showVat ? 1 : 0))
    foot = `<tfoot><tr><td colspan="3">${esc(t('print.footSum'))}${lines.length}${esc(t('print.footItems'))}</td><td class="r">${qty}</td>${empties}<td class="r">${printMoney(sum)}</td></tr></tfoot>`
  }
  return `<table class="items"><thead><tr>${th}</tr></thead><tbody>${body}</tbody>${foot}</table>`
}

type SumStyle = '' | 'sep' | 'grand' | 'due'
type SumRow = [string, string, SumStyle?]

function sums(rows: SumRow[]): string {
  return `<table class="sums">${rows.map(([k, v, s]) => `<tr${s ? ` class="${s}"` : ''}><td class="k">${esc(k)}</td><td class="v">${esc(v)}</td></tr>`).join('')}</table>`
}

function debtBox(debtBefore: number | null | undefined, remaining: number | null | undefined): string {
  if (typeof debtBefore !== 'number' || !Number.isFinite(debtBefore)) return ''
  return `<div class="debt"><div class="debt-h">${esc(t('print.debt'))}</div>${sums([
    [t('print.debtBefore'), printMoney(debtBefore)],
    [t('print.debtThis'), printMoney(remaining)],
  ])}<table class="sums"><tr class="sep strong"><td class="k">${esc(t('print.debtNow'))}</td><td class="v"><b>${printMoney(debtBefore + num(remaining))} ₫</b></td></tr></table></div>`
}

function noteBlock(note: unknown): string {
  if (!present(note)) return ''
  return `<div class="note"><div class="note-h">${esc(t('print.note'))}</div><div class="note-t">${esc(note)}</div></div>`
}

function inWords(total: unknown): string {
  return `<div class="words"><span class="k">${esc(t('print.inWords'))}</span> <i>${esc(amountInWords(total))}.</i></div>`
}

function dayParts(seconds: unknown): { d: string; m: string; y: string } {
  const s =
    typeof seconds === 'number' && Number.isFinite(seconds) && seconds !== 0 ? seconds : Math.floor(Date.now() / 1000)
  const [d, m, y] = printDate(s).split('/')
  return { d, m, y }
}

function signatures(roles: string[], date?: unknown): string {
  let dateLine = ''
  if (date !== undefined) {
    const p = dayParts(date)
    // Widths go through classes: the page policy refuses style attributes.
    const width = Math.max(100 / roles.length, 30)
    const cls = width >= 50 ? 'w50' : width > 30 ? 'w33' : 'w30'
    dateLine = `<div class="sign-date ${cls}">${esc(t('print.signDay'))}${p.d}${esc(t('print.signMonth'))}${p.m}${esc(t('print.signYear'))}${p.y}</div>`
  }
  return `${dateLine}<div class="signs cols-${roles.length}">${roles
    .map(
      (r) =>
        `<div class="sign"><div class="role">${esc(r)}</div><div class="hint">${esc(t('print.signHint'))}</div><div class="space"></div></div>`,
    )
    .join('')}</div>`
}

function footer(thanks: string): string {
  const now = new Date()
  const secs = Math.floor(now.getTime() / 1000)
  const shifted = new Date((secs + 7 * 3600) * 1000)
  const hh = String(shifted.getUTCHours()).padStart(2, '0')
  const mm = String(shifted.getUTCMinutes()).padStart(2, '0')
  return `<div class="foot"><span class="thanks">${esc(thanks)}</span><span>${esc(t('print.printedAt'))}${hh}:${mm} ${printDate(secs)}</span></div>`
}

function summary(left: string, right: string): string {
  return `<div class="summary"><div class="sum-left">${left}</div><div class="sum-right">${right}</div></div>`
}

export function saleOrderPrintHtml(r: SaleOrderPrint, settings: PrintSettings): string {
  const f = saleOrderFigures(r)
  const rows: SumRow[] = [[t('print.subtotal'), printMoney(f.subtotal)]]
  if (f.discount !== 0) {
    rows.push([t('print.discount'), `${MINUS} ${printMoney(f.discount)}`])
    rows.push([t('print.revenue'), printMoney(f.revenue)])
  }
  if (f.vat !== 0) rows.push([t('print.vat'), printMoney(f.vat)])
  for (const fee of f.fees) rows.push([fee.n ? t('print.fee', { n: fee.n }) : text(fee.label), printMoney(fee.amount)])
  if (f.returned !== 0) rows.push([t('print.returned'), `${MINUS} ${printMoney(f.returned)}`])
  rows.push([t('print.grandTotal'), `${printMoney(f.total)} ₫`, 'grand'])
  if (f.deposit !== 0) rows.push([t('print.depositApplied'), `${MINUS} ${printMoney(f.deposit)}`])
  rows.push([t('print.paid'), printMoney(f.paid)])
  if (f.credit !== 0) rows.push([t('print.customerCredit'), printMoney(f.credit)])
  rows.push([t('print.dueSale'), printMoney(f.remaining), f.remaining > 0 ? 'due' : ''])
  let debt = ''
  if (f.debt) {
    const d = f.debt
    const lines: SumRow[] = [
      [t('print.debtBefore'), printMoney(d.before)],
      [t('print.debtThis'), printMoney(d.thisOrder)],
    ]
    if (d.later !== 0) lines.push([t('print.debtLater'), printMoney(d.later)])
    debt = `<div class="debt"><div class="debt-h">${esc(t('print.debt'))}</div>${sums(lines)}<table class="sums"><tr class="sep strong"><td class="k">${esc(
      t('print.debtNow'),
    )}</td><td class="v"><b>${printMoney(d.now)} ₫</b></td></tr></table></div>`
  }
  return [
    head(settings, t('print.saleTitle'), [
      [t('print.metaNo'), r.order_no],
      [t('print.metaDate'), printDate(r.order_date)],
    ]),
    parties([
      {
        heading: t('print.customer'),
        main: present(r.customer_name) ? r.customer_name : t('print.walkIn'),
        rows: [[t('print.customerCode'), r.customer_code]],
      },
      {
        heading: t('print.orderInfo'),
        rows: [
          [t('print.issueWarehouse'), r.warehouse_name],
          [t('print.salesEmployee'), r.employee_name],
        ],
      },
    ]),
    itemTable(r.items, r.subtotal),
    summary(noteBlock(r.note) + debt, sums(rows)),
    inWords(r.total),
    signatures([t('print.buyer'), t('print.storekeeper'), t('print.seller')], r.order_date ?? 0),
    footer(t('print.thanksSale')),
  ].join('')
}

export function purchaseOrderPrintHtml(r: PurchaseOrderPrint, settings: PrintSettings): string {
  const rows: SumRow[] = [[t('print.subtotal'), printMoney(r.subtotal)]]
  if (num(r.discount_total) !== 0) rows.push([t('print.discount'), `${MINUS} ${printMoney(r.discount_total)}`])
  if (num(r.vat_total) !== 0) rows.push([t('print.vat'), printMoney(r.vat_total)])
  for (const f of Array.isArray(r.fees) ? r.fees : []) {
    if (num(f.amount) !== 0) rows.push([present(f.label) ? text(f.label) : t('print.otherFee'), printMoney(f.amount)])
  }
  rows.push([t('print.grandTotal'), `${printMoney(r.total)} ₫`, 'grand'])
  rows.push([t('print.paid'), printMoney(r.paid)])
  rows.push([t('print.duePurchase'), printMoney(r.remaining), num(r.remaining) > 0 ? 'due' : ''])
  return [
    head(settings, t('print.purchaseTitle'), [
      [t('print.metaNo'), r.order_no],
      [t('print.metaDate'), printDate(r.order_date)],
    ]),
    parties([
      {
        heading: t('print.supplier'),
        main: present(r.supplier_name) ? r.supplier_name : '—',
        rows: [[t('print.supplierCode'), r.supplier_code]],
      },
      {
        heading: t('print.invoiceBox'),
        rows: [
          [t('print.supplierInvoiceNo'), r.supplier_invoice_no],
          [t('print.invoiceDate'), printDate(r.supplier_invoice_date)],
          [t('print.receiveWarehouse'), r.warehouse_name],
        ],
      },
    ]),
    itemTable(r.items, r.subtotal),
    summary(noteBlock(r.note) + debtBox(r.debt_before, r.remaining), sums(rows)),
    inWords(r.total),
    signatures([t('print.deliverer'), t('print.storekeeper'), t('print.preparer')], r.order_date ?? 0),
    footer(''),
  ].join('')
}

export function quotationPrintHtml(r: QuotationPrint, settings: PrintSettings): string {
  const rows: SumRow[] = [[t('print.subtotal'), printMoney(r.subtotal)]]
  if (num(r.discount_total) !== 0) rows.push([t('print.discount'), `${MINUS} ${printMoney(r.discount_total)}`])
  if (num(r.vat_total) !== 0) rows.push([t('print.vat'), printMoney(r.vat_total)])
  rows.push([t('print.grandTotal'), `${printMoney(r.total)} ₫`, 'grand'])
  return [
    head(settings, t('print.quoteTitle'), [
      [t('print.metaNo'), r.quote_no],
      [t('print.metaDate'), printDate(r.quote_date)],
      [t('print.metaValidUntil'), printDate(r.valid_until)],
    ]),
    parties([
      {
        heading: t('print.dear'),
        main: present(r.customer_name) ? r.customer_name : t('print.dearCustomer'),
        rows: [],
      },
    ]),
    `<p class="intro">${esc(t('print.quoteIntro'))}</p>`,
    itemTable(r.items, r.subtotal),
    summary(noteBlock(r.note), sums(rows)),
    inWords(r.total),
    signatures([t('print.quoteCustomer'), t('print.shopRep')], r.quote_date ?? 0),
    footer(t('print.thanksQuote')),
  ].join('')
}

export function voucherPrintHtml(kind: VoucherKind, r: VoucherPrint, settings: PrintSettings): string {
  const receipt = kind === 'receipt'
  const party = t(receipt ? 'print.payer' : 'print.payee')
  const reasonLabel = t(receipt ? 'print.reasonReceipt' : 'print.reasonPayment')
  const name = present(r.payee) ? text(r.payee) : present(r.entity_name) ? text(r.entity_name) : ''
  const lines = Array.isArray(r.lines) ? r.lines : []
  const many = lines.length > 1
  const dotted = (k: string, v: unknown) =>
    `<div class="vl"><span class="k">${esc(k)}:</span><span class="v">${esc(v)}</span></div>`
  const reason = present(r.description) ? text(r.description) : many ? t('print.perList') : ''
  const parts = [
    head(settings, t(receipt ? 'print.receiptTitle' : 'print.paymentTitle'), [
      [t('print.metaNo'), r.voucher_no],
      [t('print.metaDate'), printDate(r.date)],
      [t(receipt ? 'print.fundReceipt' : 'print.fundPayment'), r.account_name],
    ]),
    '<div class="vlines">',
    dotted(`${t('print.fullName')}${party.toLocaleLowerCase('vi')}`, name),
    present(r.entity_name) && text(r.entity_name) !== name ? dotted(t('print.entity'), r.entity_name) : '',
    dotted(reasonLabel, reason),
    dotted(t('print.attached'), ''),
    '</div>',
    `<div class="amount-box"><div><div class="ab-k">${esc(t('print.amount'))}</div><div class="ab-w">${esc(t('print.inWordsShort'))}${esc(amountInWords(r.amount))}.</div></div><div class="ab-v">${printMoney(r.amount)} ₫</div></div>`,
  ]
  if (many) {
    parts.push(
      `<table class="items"><thead><tr><th class="c">${esc(t('print.colNo'))}</th><th>${esc(t('print.colKind'))}</th><th>${esc(t('print.colCode'))}</th><th>${esc(t('print.colDoc'))}</th><th class="r">${esc(t('print.colAmount'))}</th><th>${esc(t('print.colNote'))}</th></tr></thead><tbody>${lines
        .map(
          (l, i) =>
            `<tr><td class="c">${i + 1}</td><td>${esc(l.kind)}</td><td>${esc(l.code)}</td><td>${esc(l.order_no)}</td><td class="r lt">${printMoney(l.amount)}</td><td>${esc(l.note)}</td></tr>`,
        )
        .join(
          '',
        )}</tbody><tfoot><tr><td colspan="4">${esc(t('print.totalRow'))}</td><td class="r">${printMoney(r.amount)}</td><td></td></tr></tfoot></table>`,
    )
  }
  parts.push(
    signatures(
      [t('print.director'), t('print.chiefAccountant'), t('print.cashier'), t('print.preparer'), party],
      r.date ?? 0,
    ),
  )
  parts.push(`<div class="vlines after">${dotted(t('print.receivedFull'), '')}</div>`)
  parts.push(footer(''))
  return parts.join('')
}
