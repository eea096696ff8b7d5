import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import MockAdapter from 'axios-mock-adapter'
import ExcelJS from 'exceljs'
import { api } from '../api/client'

const saved: { name: string; bytes: Uint8Array }[] = []
vi.mock('../lib/platform', () => ({
  saveGeneratedFile: vi.fn(async (name: string, bytes: Uint8Array) => {
    saved.push({ name, bytes })
  }),
}))

const { exportTable, exportLayout, sheetName, footerStart, safeStem } = await import('./export')

let mock: MockAdapter
beforeEach(() => {
  saved.length = 0
  mock = new MockAdapter(api)
  document.body.innerHTML = ''
})
afterEach(() => mock.restore())

async function readBack(): Promise<{ name: string; ws: ExcelJS.Worksheet }> {
  expect(saved).toHaveLength(1)
  const wb = new ExcelJS.Workbook()
  await wb.xlsx.load(saved[0].bytes.buffer as ArrayBuffer)
  return { name: saved[0].name, ws: wb.worksheets[0] }
}

/** Row number of the first cell in column A whose text is `text`. */
function rowOf(ws: ExcelJS.Worksheet, text: string): number {
  for (let r = 1; r <= ws.rowCount; r++) if (ws.getCell(r, 1).value === text) return r
  throw new Error(`no row "${text}"`)
}

const stamp = () => {
  const d = new Date()
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`
}

describe('table export', () => {
  it('"Tổng cộng" is a footer row outside the auto-filter, with number formats and red negatives', async () => {
    mock
      .onGet('/settings')
      .reply(200, { data: { company_name: 'Cửa hàng A & B', company_address: ' 12 Lê Lợi ', company_tax_id: '0101' } })
    // The page host keeps a hidden page mounted before the shown one: its heading must not be taken.
    document.body.innerHTML =
      '<main><div data-page="/old" hidden><h1>Trang cũ</h1><div class="filter-bar"><label>Kho</label><input value="Cũ"></div></div>' +
      '<div data-page="/transfers"><h1>Điều chuyển kho</h1><div class="filter-bar"><div><label>Kho xuất*</label><input type="checkbox"><input value="Kho A"></div></div></div></main>'
    await exportTable(
      'dieu-chuyen',
      ['Mã', 'Tên', 'Số lượng', 'Tiền'],
      [
        ['A1', 'Bút', 2, 1000],
        ['A2', 'Vở', 1.5, -250],
        ['A3', 'Thước', 3, 400],
        ['Tổng cộng', '', 6.5, 1150],
      ],
    )
    const { name, ws } = await readBack()
    expect(name).toBe(`dieu-chuyen_${stamp()}.xlsx`)
    expect(ws.name).toBe('Điều chuyển kho')
    expect(ws.getCell(1, 1).value).toBe('CỬA HÀNG A & B')
    // No phone: the contact line has no "ĐT: ".
    expect(ws.getCell(2, 1).value).toBe('12 Lê Lợi   ·   MST: 0101')
    expect(ws.getCell(rowOf(ws, 'ĐIỀU CHUYỂN KHO') + 1, 1).value).toBe('Kho xuất: Kho A')
    const head = rowOf(ws, 'Mã')
    const total = rowOf(ws, 'Tổng cộng')
    expect(total).toBe(head + 4)
    expect(ws.autoFilter).toBe(`A${head}:D${head + 3}`)
    const t = ws.getCell(total, 4)
    expect(t.font).toMatchObject({ bold: true, size: 11, color: { argb: 'FF3730A3' } })
    expect(t.fill).toMatchObject({ fgColor: { argb: 'FFEEF2FF' } })
    expect(t.border.top).toMatchObject({ style: 'medium' })
    expect(ws.getCell(head + 1, 4).numFmt).toBe('#,##0')
    expect(ws.getCell(head + 2, 3).numFmt).toBe('#,##0.0##')
    expect(ws.getCell(head + 2, 4).font?.color?.argb).toBe('FFB42318')
    expect(ws.getCell(head + 1, 4).font?.color?.argb).toBe('FF1E2433')
    expect(ws.getCell(head + 2, 1).fill).toMatchObject({ fgColor: { argb: 'FFF8F9FD' } })
    expect(ws.headerFooter.oddFooter).toContain('Cửa hàng A && B')
    expect(ws.headerFooter.oddFooter).toContain('Trang &P / &N')
  })

  it.each([
    [7, 'landscape'],
    [6, 'portrait'],
  ])('%i columns print %s on A4, one page wide', async (n, orientation) => {
    mock.onGet('/settings').reply(500)
    const headers = Array.from({ length: n }, (_, i) => `C${i + 1}`)
    await exportTable('bao_cao', headers, [headers.map((_, i) => i)])
    const { ws } = await readBack()
    expect(ws.pageSetup).toMatchObject({
      orientation,
      paperSize: 9,
      fitToWidth: 1,
      fitToHeight: 0,
      horizontalCentered: true,
    })
    // No page heading and no company: the title comes from the stem.
    expect(ws.getCell(1, 1).value).toBe('BAO CAO')
    expect(ws.name).toBe('Bao cao')
  })

  it('days are date cells shown dd/mm/yyyy, so the sheet sorts and filters them; other texts stay text', async () => {
    mock.onGet('/settings').reply(500)
    await exportTable(
      'ngay',
      ['Số', 'Ngày', 'Ghi chú'],
      [
        ['BH-1', '05/03/2026', '31/02/2026'],
        ['BH-2', '31/12/2025', 'giao 05/03/2026'],
      ],
    )
    const { ws } = await readBack()
    const head = rowOf(ws, 'Số')
    for (const [row, day] of [
      [head + 1, Date.UTC(2026, 2, 5)],
      [head + 2, Date.UTC(2025, 11, 31)],
    ]) {
      const cell = ws.getCell(row, 2)
      expect(cell.value).toBeInstanceOf(Date)
      expect((cell.value as Date).getTime()).toBe(day)
      expect(cell.numFmt).toBe('dd/mm/yyyy')
    }
    // A day that does not exist, or a day inside a text, is written as typed.
    expect(ws.getCell(head + 1, 3).value).toBe('31/02/2026')
    expect(ws.getCell(head + 2, 3).value).toBe('giao 05/03/2026')
  })

  it('moments are date-time cells shown dd/mm/yyyy hh:mm, as the workbook reader of the import reads them', async () => {
    mock.onGet('/settings').reply(500)
    await exportTable(
      'the-kho',
      ['Ngày', 'Chứng từ', 'Ghi chú'],
      [
        ['27/12/2026 16:25', 'PX-1', '27/12/2026 24:00'],
        ['01/01/2026 00:00', 'PN-1', 'lúc 01/01/2026 08:00'],
      ],
    )
    const XLSX = await import('@e965/xlsx')
    const book = XLSX.read(saved[0].bytes, { type: 'array', cellNF: true })
    const sheet = book.Sheets[book.SheetNames[0]]
    const table = XLSX.utils.sheet_to_json<unknown[]>(sheet, { header: 1, raw: true, defval: null })
    const head = table.findIndex((r) => r[0] === 'Ngày')
    for (const [i, shown, serial] of [
      [1, '27/12/2026 16:25', 46383 + (16 * 60 + 25) / 1440],
      [2, '01/01/2026 00:00', 46023],
    ] as const) {
      const cell = sheet[XLSX.utils.encode_cell({ r: head + i, c: 0 })]
      expect(cell.t).toBe('n')
      expect(cell.z).toBe('dd/mm/yyyy hh:mm')
      expect(cell.v).toBeCloseTo(serial, 6)
      expect(cell.w).toBe(shown)
    }
    // An hour that does not exist, or a moment inside a text, is written as typed.
    expect(sheet[XLSX.utils.encode_cell({ r: head + 1, c: 2 })].v).toBe('27/12/2026 24:00')
    expect(sheet[XLSX.utils.encode_cell({ r: head + 2, c: 2 })].v).toBe('lúc 01/01/2026 08:00')
  })

  it('three rows whose last is short have no footer; a "Tổng" row always is one', () => {
    expect(
      footerStart([
        ['a', 1, 2],
        ['b', 3, 4],
        ['c', 5, null],
      ]),
    ).toBe(3)
    expect(
      footerStart([
        ['a', 1, 2],
        ['b', 3, 4],
        ['Tổng', 8, 6],
      ]),
    ).toBe(2)
    expect(
      footerStart([
        ['a', 'x', 1, 2],
        ['b', 'y', 3, 4],
        ['c', 'z', 5, 6],
        ['d', 'w', 1, 1],
        ['Nhóm A', 10, null, null],
      ]),
    ).toBe(4)
  })

  it.each([
    ['Báo cáo 01/2024', 'Báo cáo 01 2024'],
    ['a'.repeat(40), 'a'.repeat(31)],
    ['[*?]', 'Sheet1'],
  ])('sheet name of %j is %j', (title, name) => {
    expect(sheetName(title)).toBe(name)
  })

  it('a document number with path separators or control characters stays one file name', () => {
    expect(safeStem('DonBan_../BH/01\\x\u0007')).toBe('DonBan_..BH01x')
  })
})

describe('free layout export', () => {
  it('takes the one-cell first row as title, then info lines, a table and total lines', async () => {
    mock.onGet('/settings').reply(200, { data: {} })
    await exportLayout(
      'BaoGia_BG/0001',
      [
        ['BÁO GIÁ'],
        ['Khách hàng', 'Công ty B'],
        ['Ngày', '01/03/2024'],
        [],
        ['STT', 'Mã', 'Tên', 'SL', 'Đơn giá', 'Thành tiền'],
        [1, 'A1', 'Bút', 2, 1000, 2000],
        [2, 'A2', 'Vở', 1, 500, 500],
        [null, null, null, null, 'Tổng cộng', 2500],
        [null, null, null, null, 'Còn lại', 100],
      ],
      true,
    )
    const { name, ws } = await readBack()
    expect(name).toBe('BaoGia_BG0001.xlsx')
    expect(ws.getCell(1, 1).value).toBe('BÁO GIÁ')
    expect(ws.getCell(2, 1).value).toMatch(/^Ngày xuất: /)
    const info = rowOf(ws, 'Khách hàng')
    // Six columns: the label spans two, the value the rest.
    expect(ws.getCell(info, 3).value).toBe('Công ty B')
    expect(ws.getCell(info, 3).font).toMatchObject({ bold: true })
    const head = rowOf(ws, 'STT')
    expect(head).toBe(info + 2 + 1)
    expect(ws.getCell(head, 1).fill).toMatchObject({ fgColor: { argb: 'FF3730A3' } })
    expect(ws.autoFilter).toBeUndefined()
    let grand = 0
    for (let r = head; r <= ws.rowCount; r++) if (ws.getCell(r, 3).value === 'Tổng cộng') grand = r
    expect(grand).toBe(head + 2 + 2)
    expect(ws.getCell(grand, 6).value).toBe(2500)
    expect(ws.getCell(grand, 6).font).toMatchObject({ bold: true, size: 12, color: { argb: 'FFFFFFFF' } })
    expect(ws.getCell(grand + 1, 6).font).toMatchObject({ bold: true, color: { argb: 'FFB42318' } })
  })

  it('a ledger keeps section headings and emphasises "Tổng" lines', async () => {
    mock.onGet('/settings').reply(500)
    await exportLayout('so-quy', [
      ['Thu', 'Chi', 'Tồn'],
      [],
      ['Tiền mặt'],
      ['Đầu kỳ', 100, 0, 100],
      ['Tổng thu', 50, 0, 150],
    ])
    const { name, ws } = await readBack()
    expect(name).toBe(`so-quy_${stamp()}.xlsx`)
    // The first row has three cells: no title row, the name comes from the stem.
    expect(ws.getCell(1, 1).value).toBe('SO QUY')
    const section = rowOf(ws, 'Tiền mặt')
    expect(ws.getCell(section, 1).font).toMatchObject({ bold: true, size: 11 })
    expect(ws.getCell(section + 2, 2).font).toMatchObject({ bold: true })
    expect(ws.getCell(section + 1, 2).font?.bold).toBeFalsy()
  })
})
