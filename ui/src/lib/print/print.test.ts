import { afterEach, describe, expect, it, vi } from 'vitest'
import JSZip from 'jszip'
import {
  amountInWords,
  buildWordFile,
  monogram,
  pdfOffsets,
  pdfPages,
  type PdfBand,
  printDocument,
  PRINT_ROOT_ID,
  purchaseOrderPrintHtml,
  purchaseOrderSheetRows,
  quotationPrintHtml,
  quotationSheetRows,
  readSheetRows,
  saleOrderPrintHtml,
  saleOrderSheetRows,
  voucherPrintHtml,
  wordCellText,
  type PrintLine,
  type SaleOrderPrint,
} from '.'

const day = Math.floor(Date.UTC(2026, 2, 5) / 1000)

/** The built page as a DOM, the way the holder gets it. */
function render(html: string): HTMLDivElement {
  const div = document.createElement('div')
  div.innerHTML = html
  return div
}

const line = (over: Partial<PrintLine> = {}): PrintLine => ({
  product_code: 'SP01',
  product_name: 'Gạo',
  unit: 'kg',
  quantity: 2,
  unit_price: 10_000,
  discount_pct: 0,
  vat_pct: 0,
  line_total: 20_000,
  ...over,
})

const sale = (over: Partial<SaleOrderPrint> = {}): SaleOrderPrint => ({
  order_no: 'BH-0001',
  order_date: day,
  customer_name: 'Chị Lan',
  subtotal: 20_000,
  total: 20_000,
  paid: 0,
  remaining: 20_000,
  items: [line()],
  ...over,
})

const rowTexts = (el: Element, sel: string) =>
  Array.from(el.querySelectorAll(sel)).map((r) => Array.from(r.children).map((c) => c.textContent))

describe('amount in words', () => {
  it.each([
    [15, 'Mười lăm đồng'],
    [21, 'Hai mươi mốt đồng'],
    [105, 'Một trăm lẻ năm đồng'],
    [1_005, 'Một nghìn không trăm lẻ năm đồng'],
    [1_250_000, 'Một triệu hai trăm năm mươi nghìn đồng'],
    [2_005_000_000, 'Hai tỷ không trăm lẻ năm triệu đồng'],
    [-1_500, 'Một nghìn năm trăm đồng'],
    [0.4, 'Không đồng'],
    [1_000_001, 'Một triệu không trăm lẻ một đồng'],
    [1_000_000_000_000, 'Một nghìn tỷ đồng'],
    [2.5, 'Ba đồng'],
  ])('%d reads %s', (n, words) => {
    expect(amountInWords(n)).toBe(words)
  })
})

describe('monogram', () => {
  it.each([
    ['Công ty TNHH Minh Anh', 'MA'],
    ['Cửa hàng', 'CH'],
    ['  an  bình  phát ', 'BP'],
    ['', '•'],
  ])('%s gives %s', (name, m) => {
    expect(monogram(name)).toBe(m)
  })
})

describe('item table of the printed page', () => {
  it.each([
    ['one line: no footer', [line()], 20_000, false, ''],
    [
      'two lines of one unit: quantities summed',
      [line(), line({ quantity: 3, line_total: 30_000 })],
      50_000,
      true,
      '5',
    ],
    ['mixed units: empty quantity cell', [line(), line({ unit: 'bao', line_total: 30_000 })], 50_000, true, ''],
    ['totals 1 away from the subtotal: no footer', [line(), line({ line_total: 30_000 })], 50_001, false, ''],
  ])('%s', (_n, items, subtotal, hasFooter, qty) => {
    const page = render(saleOrderPrintHtml(sale({ items, subtotal }), {}))
    const foot = page.querySelector('table.items tfoot')
    expect(!!foot).toBe(hasFooter)
    if (foot) {
      const cells = Array.from(foot.querySelectorAll('td')).map((c) => c.textContent)
      expect(cells[0]).toBe(`Cộng ${items.length} mặt hàng`)
      expect(cells[1]).toBe(qty)
      expect(cells[cells.length - 1]).toBe('50.000')
    }
  })

  it('shows the discount and VAT columns only when some line has them', () => {
    const plain = render(saleOrderPrintHtml(sale(), {}))
    expect(rowTexts(plain, 'table.items thead tr')[0]).toEqual([
      'STT',
      'Tên hàng hoá',
      'ĐVT',
      'Số lượng',
      'Đơn giá',
      'Thành tiền',
    ])
    const both = render(
      saleOrderPrintHtml(sale({ items: [line({ discount_pct: 5, vat_pct: 0 }), line({ vat_pct: 8.5 })] }), {}),
    )
    expect(rowTexts(both, 'table.items thead tr')[0]).toEqual([
      'STT',
      'Tên hàng hoá',
      'ĐVT',
      'Số lượng',
      'Đơn giá',
      'CK',
      'VAT',
      'Thành tiền',
    ])
    expect(rowTexts(both, 'table.items tbody tr')).toEqual([
      ['1', 'GạoSP01', 'kg', '2', '10.000', '5%', '—', '20.000'],
      ['2', 'GạoSP01', 'kg', '2', '10.000', '—', '8,5%', '20.000'],
    ])
  })

  it('prints one dash row across six columns when there are no lines', () => {
    const page = render(saleOrderPrintHtml(sale({ items: [] }), {}))
    const cells = page.querySelectorAll('table.items tbody td')
    expect(cells).toHaveLength(1)
    expect(cells[0].getAttribute('colspan')).toBe('6')
    expect(cells[0].textContent).toBe('—')
    expect(page.querySelector('table.items tfoot')).toBeNull()
  })
})

describe('sale order sums', () => {
  const sums = (r: SaleOrderPrint) => rowTexts(render(saleOrderPrintHtml(r, {})), 'table.sums tr')

  it('falls back to the numbered fees only when the order has no named fees', () => {
    expect(sums(sale({ fees: [], extra_fee_2: 20_000 }))).toContainEqual(['Phí 2', '20.000'])
    const named = sums(sale({ fees: [{ label: 'Phí ship', amount: 0 }], extra_fee_2: 20_000 }))
    expect(named.map((r) => r[0])).not.toContain('Phí ship')
    expect(named.map((r) => r[0])).not.toContain('Phí 2')
  })

  it('lists discount, revenue, deposit and the amount due in order', () => {
    const page = render(
      saleOrderPrintHtml(
        sale({
          subtotal: 100_000,
          discount_total: 10_000,
          revenue: 90_000,
          vat_total: 9_000,
          total: 99_000,
          deposit_applied: 50_000,
          paid: 20_000,
          remaining: 29_000,
        }),
        {},
      ),
    )
    expect(rowTexts(page, '.sum-right table.sums tr')).toEqual([
      ['Tổng tiền hàng', '100.000'],
      ['Chiết khấu', '− 10.000'],
      ['Doanh thu thuần', '90.000'],
      ['Thuế VAT', '9.000'],
      ['TỔNG CỘNG', '99.000 ₫'],
      ['Trừ tiền cọc', '− 50.000'],
      ['Đã thanh toán', '20.000'],
      ['Còn phải thu', '29.000'],
    ])
    expect(page.querySelector('.sum-right tr.grand')?.textContent).toBe('TỔNG CỘNG99.000 ₫')
    expect(page.querySelector('.sum-right tr.due')?.textContent).toBe('Còn phải thu29.000')
    expect(page.querySelector('.words')?.textContent).toBe('Số tiền viết bằng chữ: Chín mươi chín nghìn đồng.')
  })

  it.each([
    ['0 is a number: the box shows', 0, ['0', '20.000', '20.000 ₫']],
    ['absent: no box', undefined, null],
  ])('debt before the order, %s', (_n, debt, values) => {
    const box = render(saleOrderPrintHtml(sale({ debt_before: debt }), {})).querySelector('.debt')
    if (values === null) return expect(box).toBeNull()
    expect(rowTexts(box!, 'tr').map((r) => r[1])).toEqual(values)
  })

  it('names a walk-in customer and leaves empty rows and boxes out', () => {
    const page = render(saleOrderPrintHtml(sale({ customer_name: '', warehouse_name: '', employee_name: null }), {}))
    expect(page.querySelectorAll('.box')).toHaveLength(1)
    expect(page.querySelector('.parties')?.classList.contains('one')).toBe(true)
    expect(page.querySelector('.box-main')?.textContent).toBe('Khách lẻ')
  })
})

describe('a sale order after returns adds up on the page and in the Word rows', () => {
  // Page money back to a number: "− 125.000" and "1.220.000 ₫" and "-125.000".
  const money = (v: string | null) => {
    const txt = (v ?? '').replace(' ₫', '').replace(/\./g, '')
    return txt.startsWith('− ') ? -Number(txt.slice(2)) : Number(txt)
  }
  const returnedSale = sale({
    subtotal: 1_345_000,
    discount_total: 0,
    revenue: 1_220_000,
    vat_total: 0,
    total: 1_220_000,
    paid: 1_345_000,
    remaining: 0,
    returned_total: 125_000,
    returned_revenue: 125_000,
    debt_before: 0,
    current_debt: -125_000,
    items: [
      line({ quantity: 2, unit_price: 610_000, line_total: 1_220_000 }),
      line({ product_code: 'SP02', quantity: 1, unit_price: 125_000, line_total: 125_000 }),
    ],
  })
  it.each<[string, SaleOrderPrint, string[][], string[][]]>([
    [
      'paid in full, one line returned: the excess is the customer credit',
      returnedSale,
      [
        ['Tổng tiền hàng', '1.345.000'],
        ['Trừ hàng trả lại', '− 125.000'],
        ['TỔNG CỘNG', '1.220.000 ₫'],
        ['Đã thanh toán', '1.345.000'],
        ['Trả thừa — tiền dư của khách', '125.000'],
        ['Còn phải thu', '0'],
      ],
      [
        ['Nợ trước phiếu này', '0'],
        ['Phát sinh phiếu này', '-125.000'],
        ['Tổng nợ hiện tại', '-125.000 ₫'],
      ],
    ],
    [
      'discount, VAT and a fee shown as sold; the return takes both revenue and VAT',
      sale({
        subtotal: 100_000,
        discount_total: 10_000,
        revenue: 60_000,
        vat_total: 6_000,
        fees: [{ label: 'Phí ship', amount: 5_000 }],
        total: 71_000,
        paid: 0,
        remaining: 71_000,
        returned_total: 33_000,
        returned_revenue: 30_000,
        debt_before: 50_000,
        current_debt: 200_000,
        items: [],
      }),
      [
        ['Tổng tiền hàng', '100.000'],
        ['Chiết khấu', '− 10.000'],
        ['Doanh thu thuần', '90.000'],
        ['Thuế VAT', '9.000'],
        ['Phí ship', '5.000'],
        ['Trừ hàng trả lại', '− 33.000'],
        ['TỔNG CỘNG', '71.000 ₫'],
        ['Đã thanh toán', '0'],
        ['Còn phải thu', '71.000'],
      ],
      // The customer's other documents up to now show as their own line, so the box still adds up.
      [
        ['Nợ trước phiếu này', '50.000'],
        ['Phát sinh phiếu này', '71.000'],
        ['Phát sinh khác đến nay', '79.000'],
        ['Tổng nợ hiện tại', '200.000 ₫'],
      ],
    ],
  ])('%s', (_n, record, sums, debt) => {
    const page = render(saleOrderPrintHtml(record, {}))
    const shown = rowTexts(page, '.sum-right table.sums tr')
    expect(shown).toEqual(sums)
    expect(rowTexts(page.querySelector('.debt')!, 'tr')).toEqual(debt)
    // Goods total less discount, plus VAT and fees, less the returns is the grand total.
    const value = (label: string) => money(shown.find((r) => r[0] === label)?.[1] ?? '0')
    const beforeGrand = shown.slice(
      0,
      shown.findIndex((r) => r[0] === 'TỔNG CỘNG'),
    )
    expect(beforeGrand.filter((r) => r[0] !== 'Doanh thu thuần').reduce((a, r) => a + money(r[1]), 0)).toBe(
      value('TỔNG CỘNG'),
    )
    expect(value('TỔNG CỘNG') - value('Đã thanh toán') + value('Trả thừa — tiền dư của khách')).toBe(
      value('Còn phải thu'),
    )
    const box = rowTexts(page.querySelector('.debt')!, 'tr').map((r) => money(r[1]))
    expect(box.slice(0, -1).reduce((a, b) => a + b, 0)).toBe(box[box.length - 1])
    // The Word file and the workbook carry the same figures under the same order
    // (what is taken off stands there as a plain amount under its label).
    const word = readSheetRows(saleOrderSheetRows(record)).totals.map((r) => Math.abs(Number(r[8])))
    const onPage = [...shown.filter((r) => r[0] !== 'Doanh thu thuần'), ...debt].map((r) => Math.abs(money(r[1])))
    expect(
      word.filter((_, i) => !(i === 1 && record.discount_total === 0) && !(i === 2 && record.vat_total === 0)),
    ).toEqual(onPage)
    const signedDebt = readSheetRows(saleOrderSheetRows(record))
      .totals.slice(-debt.length)
      .map((r) => r[8])
    expect(signedDebt).toEqual(debt.map((r) => money(r[1])))
  })
})

describe('company head', () => {
  it('shows only the items present, with their prefixes', () => {
    const page = render(
      saleOrderPrintHtml(sale(), {
        company_name: ' Công ty TNHH Minh Anh ',
        company_phone: '0901',
        company_tax_id: '0312',
      }),
    )
    expect(page.querySelector('.mono')?.textContent).toBe('MA')
    expect(page.querySelector('.co-name')?.textContent).toBe('Công ty TNHH Minh Anh')
    expect(Array.from(page.querySelectorAll('.co-info span')).map((s) => s.textContent)).toEqual([
      'ĐT: 0901',
      'MST: 0312',
    ])
    expect(rowTexts(page, '.meta')[0]).toEqual(['Số', 'BH-0001', 'Ngày', '05/03/2026'])
  })
})

describe('other layouts', () => {
  it('purchase order: fee without label is "Phí khác", zero fees left out, due in its style', () => {
    const page = render(
      purchaseOrderPrintHtml(
        {
          order_no: 'MH-1',
          order_date: day,
          supplier_name: '',
          subtotal: 100,
          total: 130,
          paid: 0,
          remaining: 130,
          fees: [
            { label: '', amount: 30 },
            { label: 'Phí bốc', amount: 0 },
          ],
          items: [],
        },
        {},
      ),
    )
    expect(rowTexts(page, '.sum-right table.sums tr')).toEqual([
      ['Tổng tiền hàng', '100'],
      ['Phí khác', '30'],
      ['TỔNG CỘNG', '130 ₫'],
      ['Đã thanh toán', '0'],
      ['Còn phải trả', '130'],
    ])
    expect(page.querySelector('.box-main')?.textContent).toBe('—')
    expect(page.querySelector('.thanks')?.textContent).toBe('')
  })

  it('quotation: validity in the meta, the greeting box, two signatures', () => {
    const page = render(
      quotationPrintHtml(
        {
          quote_no: 'BG-1',
          quote_date: day,
          valid_until: day + 86_400 * 10,
          customer_name: '',
          subtotal: 0,
          total: 0,
          items: [],
        },
        {},
      ),
    )
    expect(rowTexts(page, '.meta')[0]).toEqual(['Số', 'BG-1', 'Ngày', '05/03/2026', 'Hiệu lực đến', '15/03/2026'])
    expect(page.querySelector('.box-main')?.textContent).toBe('Quý khách hàng')
    expect(Array.from(page.querySelectorAll('.sign .role')).map((r) => r.textContent)).toEqual([
      'Khách hàng',
      'Đại diện cửa hàng',
    ])
    expect(page.querySelector('.sign-date')?.textContent).toBe('Ngày 05 tháng 03 năm 2026')
  })

  it.each([
    ['one line: no table, empty reason', [{ kind: 'Thu nợ', amount: 500 }], '', null],
    [
      'two lines: the list and its reason',
      [
        { kind: 'Thu nợ', amount: 200 },
        { kind: 'Khác', amount: 300 },
      ],
      'Theo bảng kê dưới đây',
      'Tổng cộng',
    ],
  ])('voucher with %s', (_n, lines, reason, footer) => {
    const page = render(
      voucherPrintHtml(
        'receipt',
        {
          voucher_no: 'PT-1',
          date: day,
          entity_name: 'Chị Lan',
          payee: '',
          description: '',
          amount: 500,
          account_name: 'Quỹ',
          lines,
        },
        {},
      ),
    )
    const dotted = rowTexts(page, '.vlines .vl')
    expect(dotted[0]).toEqual(['Họ tên người nộp tiền:', 'Chị Lan'])
    expect(dotted[1]).toEqual(['Lý do nộp:', reason])
    expect(page.querySelector('table.items tfoot td')?.textContent ?? null).toBe(footer)
    expect(page.querySelector('.ab-v')?.textContent).toBe('500 ₫')
  })

  it('payment voucher: the payee differs from the party, which gets its own line', () => {
    const page = render(
      voucherPrintHtml(
        'payment',
        {
          voucher_no: 'PC-1',
          date: day,
          entity_name: 'NCC A',
          payee: 'Anh Tư',
          amount: 1_000,
          account_name: 'VCB',
          lines: [],
        },
        {},
      ),
    )
    expect(page.querySelector('h1')?.textContent).toBe('Phiếu chi')
    expect(rowTexts(page, '.vlines .vl').slice(0, 2)).toEqual([
      ['Họ tên người nhận tiền:', 'Anh Tư'],
      ['Đối tượng:', 'NCC A'],
    ])
    expect(rowTexts(page, '.meta')[0]).toEqual(['Số', 'PC-1', 'Ngày', '05/03/2026', 'Từ quỹ', 'VCB'])
  })
})

describe('texts from data stay text', () => {
  const nasty = `<img src=x onerror=alert(1)> & "quoted" 'single'`

  it('in every layout', () => {
    const pages = [
      saleOrderPrintHtml(
        sale({
          customer_name: nasty,
          note: nasty,
          items: [line({ product_name: nasty, unit: nasty })],
          fees: [{ label: nasty, amount: 1 }],
        }),
        { company_name: nasty, company_address: nasty },
      ),
      purchaseOrderPrintHtml(
        { supplier_name: nasty, supplier_invoice_no: nasty, items: [line({ product_code: nasty })] },
        {},
      ),
      quotationPrintHtml({ customer_name: nasty, quote_no: nasty, items: [] }, {}),
      voucherPrintHtml(
        'receipt',
        {
          payee: nasty,
          description: nasty,
          lines: [
            { kind: nasty, note: nasty, amount: 1 },
            { code: nasty, amount: 2 },
          ],
        },
        {},
      ),
    ]
    for (const html of pages) {
      const page = render(html)
      expect(page.querySelector('img')).toBeNull()
      expect(page.textContent).toContain(nasty)
      expect(html).not.toContain('<img')
    }
  })

  it('in the Word file', async () => {
    const bytes = await buildWordFile(
      saleOrderSheetRows(sale({ customer_name: nasty, items: [line({ product_name: nasty })] })),
    )
    const zip = await JSZip.loadAsync(bytes)
    const xml = await zip.file('word/document.xml')!.async('string')
    expect(xml).not.toContain('<img')
    expect(xml).toContain('&lt;img src=x onerror=alert(1)&gt; &amp; ')
    const doc = new DOMParser().parseFromString(xml, 'application/xml')
    const texts = Array.from(doc.getElementsByTagName('w:t')).map((n) => n.textContent)
    expect(texts).toContain(nasty)
  })
})

describe('sheet rows and the Word file', () => {
  it('a sale order without warehouse, employee or note has three field rows', async () => {
    const rows = saleOrderSheetRows(sale({ customer_name: null }))
    expect(rows.slice(0, 5)).toEqual([
      ['PHIẾU BÁN HÀNG'],
      ['Số phiếu', 'BH-0001'],
      ['Ngày', '05/03/2026'],
      ['Khách hàng', ''],
      [],
    ])
    expect(rows[5]).toEqual(['STT', 'Mã SP', 'Tên sản phẩm', 'ĐVT', 'Số lượng', 'Đơn giá', '%CK', '%VAT', 'Thành tiền'])
    expect(rows[6]).toEqual([1, 'SP01', 'Gạo', 'kg', 2, 10_000, 0, 0, 20_000])
    expect(rows.slice(8).map((r) => [r[7], r[8]])).toEqual([
      ['Tổng tiền hàng', 20_000],
      ['Chiết khấu', 0],
      ['Thuế VAT', 0],
      ['TỔNG CỘNG', 20_000],
      ['Đã trả', 0],
      ['Còn lại', 20_000],
    ])
    expect(readSheetRows(rows).fields).toHaveLength(3)
    const zip = await JSZip.loadAsync(await buildWordFile(rows))
    const xml = await zip.file('word/document.xml')!.async('string')
    const body = new DOMParser().parseFromString(xml, 'application/xml')
    const paras = Array.from(body.getElementsByTagName('w:body')[0].children).filter((n) => n.tagName === 'w:p')
    const texts = paras.map((p) =>
      Array.from(p.getElementsByTagName('w:t'))
        .map((n) => n.textContent)
        .join(''),
    )
    expect(texts.slice(0, 4)).toEqual(['PHIẾU BÁN HÀNG', 'Số phiếu: BH-0001', 'Ngày: 05/03/2026', 'Khách hàng: '])
    expect(texts).toContain('TỔNG CỘNG: 20.000')
  })

  it('purchase fees: none for 0, "Phí khác" for an empty label', () => {
    const rows = purchaseOrderSheetRows({
      order_no: 'MH-1',
      fees: [
        { label: '', amount: 5_000 },
        { label: 'Phí bốc', amount: 0 },
      ],
      items: [],
    })
    const labels = rows.filter((r) => r.length === 9 && r[0] === '').map((r) => r[7])
    expect(labels).toEqual(['Tổng tiền hàng', 'Chiết khấu', 'Thuế VAT', 'Phí khác', 'TỔNG CỘNG', 'Đã trả', 'Còn lại'])
  })

  it('a quotation keeps its zero discount row', () => {
    const rows = quotationSheetRows({ quote_no: 'BG-1', quote_date: day, discount_total: 0, items: [] })
    expect(rows).toContainEqual(['', '', '', '', '', '', '', 'Chiết khấu', 0])
    expect(wordCellText(0)).toBe('0')
  })

  it('right-aligns columns of numbers only', () => {
    const rows = saleOrderSheetRows(sale({ items: [line(), line({ product_code: '' })] }))
    rows[7][4] = 'nhiều'
    const parts = readSheetRows(rows)
    expect(parts.items).toHaveLength(2)
    expect(parts.rightAligned).toEqual([true, false, false, false, false, true, true, true, true])
  })

  it.each([
    [1234567.891, '1.234.567,891'],
    [2.5, '2,5'],
    [-1000, '-1.000'],
    [null, ''],
    ['text', 'text'],
  ])('cell %s reads %s', (c, s) => {
    expect(wordCellText(c)).toBe(s)
  })
})

describe('PDF paging', () => {
  it.each([
    [800, 842, [0]],
    [842, 842, [0]],
    [843, 842, [0, -842]],
    [1684, 842, [0, -842]],
    [2000, 842, [0, -842, -1684]],
  ])('image %d high on pages of %d', (h, H, offsets) => {
    expect(pdfOffsets(h, H)).toEqual(offsets)
  })
})

describe('pdfPages', () => {
  // A sale of 40 lines as the page lays it out: heading, parties, the table
  // head, 40 rows of 30, the table foot, the totals, the signatures, the foot.
  const rows: PdfBand[] = Array.from({ length: 40 }, (_, i) => ({ top: 220 + 30 * i, bottom: 250 + 30 * i }))
  const sale: PdfBand[] = [
    { top: 0, bottom: 100 },
    { top: 100, bottom: 200 },
    { top: 200, bottom: 220 },
    ...rows,
    { top: 1420, bottom: 1450 },
    { top: 1450, bottom: 1600 },
    { top: 1600, bottom: 1750 },
    { top: 1750, bottom: 1770 },
  ]
  const head = { top: 200, bottom: 220 }
  const table = { head, bottom: 1450 }

  it.each([
    [
      'a 40-line sale breaks before line 21 and before the signatures, the head repeated inside the table',
      1770,
      sale,
      table,
      [
        { from: 0, to: 820, head: null },
        { from: 820, to: 1600, head },
        { from: 1600, to: 1770, head: null },
      ],
    ],
    ['a page that fits is one page', 800, sale.slice(0, 10), table, [{ from: 0, to: 800, head: null }]],
    [
      'without blocks the pages fall where pdfOffsets puts them',
      2000,
      [],
      null,
      [
        { from: 0, to: 842, head: null },
        { from: 842, to: 1684, head: null },
        { from: 1684, to: 2000, head: null },
      ],
    ],
    [
      'a block taller than a page is the one thing cut',
      1000,
      [
        { top: 0, bottom: 50 },
        { top: 50, bottom: 1000 },
      ],
      null,
      [
        { from: 0, to: 50, head: null },
        { from: 50, to: 892, head: null },
        { from: 892, to: 1000, head: null },
      ],
    ],
  ])('%s', (_what, height, blocks, tbl, pages) => {
    const got = pdfPages(height, 842, blocks, tbl)
    expect(got).toEqual(pages)
    if (blocks === sale)
      for (const p of got) {
        expect(p.to - p.from + (p.head ? p.head.bottom - p.head.top : 0)).toBeLessThanOrEqual(842)
        for (const b of sale) expect(b.top < p.to && p.to < b.bottom, `cut at ${p.to}`).toBe(false)
      }
  })

  it('a break over the notes goes up into the gap above them, where the marks over "GHI CHÚ" stand; between rows it stays', () => {
    // The table's foot ends at 1450, the notes start 12 lower and run past the second page's end.
    const blocks = [...sale.slice(0, 44), { top: 1462, bottom: 1700 }, { top: 1700, bottom: 1850 }]
    expect(pdfPages(1850, 842, blocks, table, 4)).toEqual([
      { from: 0, to: 820, head: null },
      { from: 820, to: 1458, head },
      { from: 1458, to: 1850, head: null },
    ])
  })
})

describe('printDocument', () => {
  afterEach(() => {
    vi.useRealTimers()
    vi.restoreAllMocks()
    document.getElementById(PRINT_ROOT_ID)?.remove()
  })

  it('keeps one holder, prints after the pause and removes it when printing ends', async () => {
    vi.useFakeTimers()
    const seen: (string | null)[] = []
    vi.spyOn(window, 'print').mockImplementation(() => {
      seen.push(document.getElementById(PRINT_ROOT_ID)?.className ?? null)
    })
    void printDocument('<p>first</p>', 'x', '')
    const second = printDocument('<p>second</p>', 'x', 'a5')
    expect(document.querySelectorAll(`#${PRINT_ROOT_ID}`)).toHaveLength(1)
    expect(document.getElementById(PRINT_ROOT_ID)?.textContent).toBe('second')
    await vi.advanceTimersByTimeAsync(199)
    expect(window.print).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await second
    expect(seen).toContain('mrv-doc a5')
    window.dispatchEvent(new Event('afterprint'))
    expect(document.getElementById(PRINT_ROOT_ID)).toBeNull()
  })

  it('removes the holder after 4 seconds when the browser never reports the end', async () => {
    vi.useFakeTimers()
    vi.spyOn(window, 'print').mockImplementation(() => undefined)
    const done = printDocument('<p>x</p>', 'x', '')
    await vi.advanceTimersByTimeAsync(200)
    await done
    expect(document.getElementById(PRINT_ROOT_ID)).not.toBeNull()
    await vi.advanceTimersByTimeAsync(4000)
    expect(document.getElementById(PRINT_ROOT_ID)).toBeNull()
  })
})
