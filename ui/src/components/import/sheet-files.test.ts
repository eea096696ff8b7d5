// The import reader on files as a shop's programs save them (written by
// testdata/make_files.py): what each row hands to the server.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import * as XLSX from '@e965/xlsx'
import { buildImportTemplate, decodeCsvText, parseCsv, readImportFile } from './sheet'

const here = join(__dirname, 'testdata')
const file = (name: string) => new File([readFileSync(join(here, name))], name)

describe('CSV files', () => {
  const products = [
    { row_no: 2, name: 'Nước mắm Nam Ngư', unit: 'Gói', default_price: '35.000', group: 'Gia vị' },
    { row_no: 3, name: 'Đường cát', unit: 'Hộp', default_price: '12.500', group: 'Gia vị' },
  ]
  it.each([
    ['UTF-8 with its mark', 'utf8-bom.csv', products],
    ['UTF-8 without a mark', 'utf8.csv', products],
    ['decomposed (saved on a Mac)', 'mac-nfd.csv', products],
    ['Windows-1258', 'cp1258.csv', products],
    [
      'semicolons, quoted cells and a decimal comma',
      'semicolon.csv',
      [
        { row_no: 2, name: 'Nước mắm; loại 1', unit: 'Gói', default_price: '35.000', group: 'Gia vị' },
        { row_no: 3, name: 'Đường cát', unit: 'Hộp', default_price: '12,5', group: 'Gia vị' },
      ],
    ],
  ])('%s: every cell is its text, composed', async (_what, name, rows) => {
    const read = await readImportFile(file(name), 'products')
    expect(read.noHeader).toBe(false)
    expect(read.rows).toEqual(rows)
    for (const r of read.rows)
      for (const v of Object.values(r)) if (typeof v === 'string') expect(v).toBe(v.normalize('NFC'))
  })

  it('a file no shop encoding reads is refused with what to do', async () => {
    await expect(readImportFile(file('garbled.csv'), 'products')).rejects.toThrow(
      'File CSV không ở mã UTF-8 và không đọc được theo bảng mã Windows tiếng Việt; hãy lưu lại dạng "CSV UTF-8" rồi chọn lại.',
    )
  })

  it.each([
    [
      'sep= line',
      'sep=;\nTên;Giá\nA;1,5\n',
      [
        ['Tên', 'Giá'],
        ['A', '1,5'],
      ],
    ],
    [
      'quoted separator and quote',
      'Tên,Ghi chú\n"A, B","nói ""có"""\n',
      [
        ['Tên', 'Ghi chú'],
        ['A, B', 'nói "có"'],
      ],
    ],
    [
      'empty cells and no last newline',
      'Tên,,Giá\r\nA,,',
      [
        ['Tên', null, 'Giá'],
        ['A', null, null],
      ],
    ],
    [
      'tabs',
      'Tên\tGiá\nA\t2\n',
      [
        ['Tên', 'Giá'],
        ['A', '2'],
      ],
    ],
  ])('parseCsv: %s', (_what, text, rows) => {
    expect(parseCsv(text)).toEqual(rows)
  })

  it('UTF-16 with its mark is read too', () => {
    const bytes = new Uint8Array([
      0xff,
      0xfe,
      ...Array.from('Tên').flatMap((c) => [c.charCodeAt(0) & 0xff, c.charCodeAt(0) >> 8]),
    ])
    expect(decodeCsvText(bytes)).toBe('Tên')
  })
})

describe('workbook cells', () => {
  it('text columns keep the shown text, a merged cell fills every row it covers', async () => {
    const read = await readImportFile(file('codes.xlsx'), 'customers')
    expect(read.rows).toEqual([
      { row_no: 2, code: '000007', name: 'Cửa hàng An', tax_code: '0101234567', phone: 912345678, group: 'Khách sỉ' },
      { row_no: 3, code: '000012', name: 'Tạp hoá Bình', tax_code: 312345678, group: 'Khách sỉ' },
      { row_no: 4, code: 'KH9', name: 'Đại lý Cường', tax_code: '0101234567-001', group: 'Khách sỉ' },
    ])
  })

  it.each([
    ['1900 date system', 'dates1900.xlsx'],
    ['1904 date system', 'dates1904.xlsx'],
    ['OpenDocument date cell', 'dates.ods'],
  ])('%s: the day the sheet shows, as its 1900 serial', async (_what, name) => {
    const read = await readImportFile(file(name), 'customers')
    // 46174 is 01/06/2026.
    expect(read.rows[0]).toMatchObject({ row_no: 2, opening_balance_date: 46174 })
  })

  it('an OpenDocument sheet keeps its shown code', async () => {
    const read = await readImportFile(file('dates.ods'), 'customers')
    expect(read.rows[0]).toMatchObject({ name: 'Cửa hàng Hoa', code: '000070' })
  })

  it('the template formats its code, tax code and phone columns as text', async () => {
    const bytes = await buildImportTemplate('customers')
    const book = XLSX.read(bytes, { type: 'array', cellNF: true })
    const sheet = book.Sheets['Dữ liệu']
    const header = XLSX.utils.sheet_to_json<unknown[]>(sheet, { header: 1 })[0] as string[]
    const textCols = ['Mã khách hàng', 'Mã số thuế', 'Điện thoại'].map((h) => header.indexOf(h))
    expect(textCols.every((c) => c >= 0)).toBe(true)
    for (const c of textCols)
      for (const r of [1, 2, 500, 1000]) expect(sheet[XLSX.utils.encode_cell({ r, c })]?.z, `row ${r + 1}`).toBe('@')
    expect(sheet[XLSX.utils.encode_cell({ r: 2, c: header.indexOf('Tên khách hàng (*)') })]).toBeUndefined()
  })
})
