import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import * as XLSX from '@e965/xlsx'
import { api } from '../../api/client'
import { buildHeaderMap, normalizeHeader } from './columns'
import { buildImportTemplate, readImportFile } from './sheet'
import { IMPORT_TIMEOUT_MS, ImportExcelDialog, type ImportResult } from './ImportExcelDialog'

function workbook(rows: unknown[][], origin?: string): File {
  const sheet = origin
    ? XLSX.utils.sheet_add_aoa({} as XLSX.WorkSheet, rows, { origin })
    : XLSX.utils.aoa_to_sheet(rows)
  const book = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(book, sheet, 'S1')
  const bytes = XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer
  return new File([bytes], 'khach.xlsx', { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' })
}

describe('header matching', () => {
  it.each([
    ['Tên KH (*)', 'ten kh'],
    ['  Đơn vị   tính ', 'don vi tinh'],
    ['Số ĐT/Zalo', 'so dt zalo'],
    ['MÃ SỐ THUẾ', 'ma so thue'],
  ])('normalizeHeader(%j) = %j', (text, want) => {
    expect(normalizeHeader(text)).toBe(want)
  })

  it.each([
    ['Tên KH (*)', 'name'],
    ['Name', 'name'],
    ['Tên khách hàng (*)', 'name'],
    ['Customer name', 'name'],
    ['SĐT', 'phone'],
    ['Nợ đầu kỳ', 'opening_balance'],
    ['Ngày xác nhận', 'opening_balance_date'],
    ['Tên khách', undefined],
  ])('customers: %j → %s', (header, key) => {
    expect(buildHeaderMap('customers').get(normalizeHeader(header))).toBe(key)
  })

  it('products know their own columns and not the partner ones', () => {
    const map = buildHeaderMap('products')
    expect(map.get(normalizeHeader('ĐVT'))).toBe('unit')
    expect(map.get(normalizeHeader('Đơn vị quy đổi'))).toBe('units')
    expect(map.get(normalizeHeader('NV phụ trách'))).toBeUndefined()
  })
})

describe('readImportFile', () => {
  it('finds the header under title rows and numbers rows as the sheet does', async () => {
    const file = workbook([
      ['DANH SÁCH KHÁCH HÀNG'],
      [null],
      ['Mã KH', 'Tên KH (*)', 'SĐT', 'Tên khách', 'Hạn mức nợ'],
      ['', 'Cửa hàng An', ' 0912 345 678 ', 'x', 5000000],
      [null, '   ', '  ', null, null],
      ['KH9', 'Tạp hoá Bình', 912345678, null, null],
    ])
    const read = await readImportFile(file, 'customers')
    expect(read.noHeader).toBe(false)
    expect(read.unknownHeaders).toEqual(['Tên khách'])
    expect(read.rows).toEqual([
      { row_no: 4, name: 'Cửa hàng An', phone: ' 0912 345 678 ', credit_limit: 5000000 },
      { row_no: 6, code: 'KH9', name: 'Tạp hoá Bình', phone: 912345678 },
    ])
  })

  it('counts from the first row of the used range', async () => {
    const read = await readImportFile(
      workbook(
        [
          ['Tên', 'ĐVT'],
          ['Bia', 'Lon'],
        ],
        'B5',
      ),
      'products',
    )
    expect(read.rows).toEqual([{ row_no: 6, name: 'Bia', unit: 'Lon' }])
  })

  it('two columns of one key: the right-hand value wins when it is not blank', async () => {
    const read = await readImportFile(
      workbook([
        ['Tên', 'SĐT', 'Điện thoại'],
        ['A', '0901', '0902'],
        ['B', '0903', null],
      ]),
      'customers',
    )
    expect(read.rows).toEqual([
      { row_no: 2, name: 'A', phone: '0902' },
      { row_no: 3, name: 'B', phone: '0903' },
    ])
  })

  it.each([
    [
      'no name column in the first ten rows',
      [
        ['Mã', 'SĐT'],
        ['KH1', '0901'],
      ],
    ],
    ['the name header only on row 11', [...Array.from({ length: 10 }, (_, i) => [`ghi chú ${i}`]), ['Tên'], ['A']]],
  ])('%s gives noHeader', async (_what, rows) => {
    expect(await readImportFile(workbook(rows), 'customers')).toEqual({ rows: [], unknownHeaders: [], noHeader: true })
  })

  it('the template reads back in the other language: its example row is one row', async () => {
    const bytes = await buildImportTemplate('products')
    const book = XLSX.read(bytes, { type: 'array' })
    expect(book.SheetNames).toEqual(['Dữ liệu', 'Hướng dẫn'])
    const data = XLSX.utils.sheet_to_json<unknown[]>(book.Sheets['Dữ liệu'], { header: 1 })
    expect(data[0].slice(0, 3)).toEqual(['Mã hàng', 'Tên hàng (*)', 'Đơn vị cơ sở (*)'])
    expect(data[1][4]).toBe(12000)
    const read = await readImportFile(new File([bytes], 't.xlsx'), 'products')
    expect(read.rows).toEqual([
      {
        row_no: 2,
        name: 'Nước ngọt Cola 330ml',
        unit: 'Lon',
        group: 'Nước giải khát',
        default_price: 12000,
        units: 'Thùng=24=250000; Lốc=6',
        min_stock: 24,
        track_lot_serial: 'không',
        has_expiry: 'không',
      },
    ])
  })
})

const result = (over: Partial<ImportResult> = {}): ImportResult => ({
  dry_run: true,
  created: 2,
  updated: 0,
  skipped: 0,
  failed: 0,
  groups_created: [],
  units_created: [],
  rows: [
    { row: 2, code: null, name: 'A', action: 'create', errors: [], warnings: [] },
    { row: 3, code: null, name: 'B', action: 'create', errors: [], warnings: [] },
  ],
  ...over,
})

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
})
afterEach(() => mock.restore())

const sentBodies = () => mock.history.post.map((r) => JSON.parse(r.data as string) as Record<string, unknown>)
const twoRows = () => workbook([['Tên'], ['A'], ['B']])

async function openWithFile(onDone: () => unknown = () => undefined) {
  render(<ImportExcelDialog open kind="customers" onClose={() => undefined} onDone={onDone} />)
  fireEvent.change(screen.getByTestId('import-file'), { target: { files: [twoRows()] } })
}

describe('import dialog', () => {
  it('an answer of an earlier dry run is dropped when an option changed meanwhile', async () => {
    let first: (v: [number, unknown]) => void = () => undefined
    mock.onPost('/customers/import').replyOnce(() => new Promise((r) => (first = r)))
    mock.onPost('/customers/import').replyOnce(200, { data: result({ created: 0, updated: 2 }) })
    await openWithFile()
    await waitFor(() => expect(mock.history.post.length).toBe(1))
    expect(screen.getByText('Đang kiểm tra dữ liệu…')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('radio', { name: 'Cập nhật' }))
    expect(await screen.findByText('2 cập nhật')).toBeInTheDocument()
    await act(async () => first([200, { data: result({ created: 2 }) }]))
    expect(screen.getByText('2 cập nhật')).toBeInTheDocument()
    expect(screen.getByText('0 thêm mới')).toBeInTheDocument()
    expect(sentBodies().map((b) => [b.on_duplicate, b.dry_run])).toEqual([
      ['skip', true],
      ['update', true],
    ])
    expect(mock.history.post[0].timeout).toBe(IMPORT_TIMEOUT_MS)
  })

  it('a preview with nothing to write leaves the import button disabled', async () => {
    mock.onPost('/customers/import').replyOnce(200, { data: result({ created: 0, skipped: 1, failed: 1 }) })
    await openWithFile()
    expect(
      await screen.findByText('Các dòng lỗi sẽ không được nhập. Sửa file rồi chọn lại nếu cần.'),
    ).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Nhập 0 dòng' })).toBeDisabled()
  })

  it('a refusal the server answered says nothing was written and keeps the preview', async () => {
    mock.onPost('/customers/import').replyOnce(200, { data: result() })
    mock.onPost('/customers/import').replyOnce(400, { error: 'Tối đa 20000 dòng mỗi lần nhập' })
    await openWithFile()
    await userEvent.click(await screen.findByRole('button', { name: 'Nhập 2 dòng' }))
    expect(
      await screen.findByText('Nhập thất bại, chưa có gì được ghi: Tối đa 20000 dòng mỗi lần nhập'),
    ).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Nhập 2 dòng' })).toBeEnabled()
    expect(mock.history.post.length).toBe(2)
  })

  it.each([
    ['a time-out', (m: MockAdapter) => m.onPost('/customers/import').timeoutOnce()],
    [
      'a 502 from a proxy',
      (m: MockAdapter) => m.onPost('/customers/import').replyOnce(502, '<html>Bad gateway</html>'),
    ],
    ['a dropped connection', (m: MockAdapter) => m.onPost('/customers/import').networkErrorOnce()],
  ])('%s leaves the outcome open and asks for a fresh dry run before another import', async (_what, fail) => {
    let onDone = 0
    mock.onPost('/customers/import').replyOnce(200, { data: result() })
    fail(mock)
    let recheck: (v: [number, unknown]) => void = () => undefined
    mock.onPost('/customers/import').replyOnce(() => new Promise((r) => (recheck = r)))
    await openWithFile(() => (onDone += 1))
    await userEvent.click(await screen.findByRole('button', { name: 'Nhập 2 dòng' }))
    const alert = await screen.findByText(/^Không rõ kết quả nhập/)
    expect(alert).toHaveTextContent('Hãy xem lại danh sách.')
    expect(screen.queryByText(/chưa có gì được ghi/)).toBeNull()
    // The list behind is reloaded so the user can look.
    expect(onDone).toBe(1)
    // The stale preview is gone and a new dry run is on its way; nothing can be imported meanwhile.
    await waitFor(() => expect(mock.history.post.length).toBe(3))
    expect(sentBodies().map((b) => b.dry_run)).toEqual([true, false, true])
    expect(screen.getByRole('button', { name: 'Nhập 0 dòng' })).toBeDisabled()
    await act(async () =>
      recheck([
        200,
        { data: result({ created: 0, skipped: 2, rows: result().rows.map((r) => ({ ...r, action: 'skip' })) }) },
      ]),
    )
    expect(await screen.findByText('2 bỏ qua')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Nhập 0 dòng' })).toBeDisabled()
    expect(screen.getByText(/^Không rõ kết quả nhập/)).toBeInTheDocument()
  })

  it('a finished import leaves only the result and "Đóng"', async () => {
    let onDone = 0
    mock.onPost('/customers/import').replyOnce(200, { data: result({ groups_created: ['Khách sỉ'] }) })
    mock.onPost('/customers/import').replyOnce(200, { data: result({ dry_run: false, groups_created: ['Khách sỉ'] }) })
    await openWithFile(() => (onDone += 1))
    expect(await screen.findByText('Nhóm sẽ được tạo: Khách sỉ')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: 'Nhập 2 dòng' }))
    expect(await screen.findByText('Đã nhập xong: 2 thêm mới, 0 cập nhật, 0 bỏ qua, 0 lỗi.')).toBeInTheDocument()
    expect(screen.getByText('Đã tạo nhóm: Khách sỉ')).toBeInTheDocument()
    expect(onDone).toBe(1)
    expect(screen.queryByRole('button', { name: 'Chọn file Excel' })).toBeNull()
    expect(screen.queryByRole('button', { name: 'Huỷ' })).toBeNull()
    expect(screen.queryByRole('button', { name: /^Nhập \d+ dòng$/ })).toBeNull()
    expect(screen.getAllByRole('button', { name: 'Đóng' }).length).toBeGreaterThan(0)
  })

  it('a file without the name column stops at the message and sends nothing', async () => {
    render(<ImportExcelDialog open kind="customers" onClose={() => undefined} />)
    fireEvent.change(screen.getByTestId('import-file'), { target: { files: [workbook([['Mã'], ['X']])] } })
    expect(await screen.findByText('Không thấy cột "Tên" ở dòng tiêu đề, hãy dùng file mẫu.')).toBeInTheDocument()
    expect(mock.history.post.length).toBe(0)
  })

  it('10,000 result rows keep a screenful in the page, and the last one scrolls into view; the filter keeps only issues', async () => {
    const rows = Array.from({ length: 10_000 }, (_, i) => ({
      row: i + 2,
      code: `KH${i}`,
      name: `Khách ${i}`,
      action: 'create',
      errors: [],
      warnings: i === 9_999 ? ['SĐT trùng'] : [],
    }))
    mock.onPost('/customers/import').replyOnce(200, { data: result({ created: 10_000, rows }) })
    await openWithFile()
    expect(await screen.findByText('Khách 0')).toBeInTheDocument()
    const table = screen.getByRole('table')
    const drawn = within(table).getAllByRole('row').length
    expect(drawn).toBeLessThan(100)
    const scroller = table.parentElement as HTMLElement
    await act(async () => {
      scroller.scrollTop = 10_000 * 37
      fireEvent.scroll(scroller)
    })
    expect(await screen.findByText('Khách 9999')).toBeInTheDocument()
    expect(within(table).getAllByRole('row').length).toBeLessThan(100)
    await userEvent.click(screen.getByRole('checkbox', { name: 'Chỉ hiện dòng có lỗi/ghi chú' }))
    expect(
      within(screen.getByRole('table'))
        .getAllByRole('row')
        .map((r) => r.textContent),
    ).toEqual(['DòngMãTênKết quảGhi chú', '10001KH9999Khách 9999Thêm mớiSĐT trùng'])
  })
})
