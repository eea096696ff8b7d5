import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import type { ProductLite } from '../../components/document/lines'
import { StockCountPage } from './StockCountPage'
import { buildSheet, differingRows } from './model'

const products: ProductLite[] = [
  {
    id: 'p1',
    code: 'TH01',
    name: 'Thuốc ho',
    unit: 'viên',
    track_lot_serial: false,
    units: [{ unit_name: 'Hộp', conversion_factor: 6 }],
  },
  { id: 'p2', code: 'SD02', name: 'Sữa đặc', unit: 'lon', track_lot_serial: true, units: [] },
  { id: 'p3', code: 'GA03', name: 'Găng tay', unit: 'đôi', track_lot_serial: true, units: [] },
  { id: 'p4', code: 'KT04', name: 'Khẩu trang', unit: 'cái', track_lot_serial: false, units: [] },
]
const stock = [
  {
    product_id: 'p1',
    product_code: 'TH01',
    product_name: 'Thuốc ho',
    unit: 'viên',
    quantity: 10,
    lots: [{ lot_serial: null, quantity: 10 }],
  },
  {
    product_id: 'p2',
    product_code: 'SD02',
    product_name: 'Sữa đặc',
    unit: 'lon',
    quantity: 5,
    lots: [
      { lot_serial: 'L1', quantity: 5 },
      { lot_serial: 'L0', quantity: 0 },
    ],
  },
  // Tracked by lot, but its stock sits on no lot.
  {
    product_id: 'p3',
    product_code: 'GA03',
    product_name: 'Găng tay',
    unit: 'đôi',
    quantity: 4,
    lots: [{ lot_serial: null, quantity: 4 }],
  },
  { product_id: 'p4', product_code: 'KT04', product_name: 'Khẩu trang', unit: 'cái', quantity: 7, lots: [] },
]

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/products').reply(200, { data: products, total: products.length })
  mock.onGet('/warehouses').reply(200, { data: [{ id: 'w1', name: 'Kho chính' }], total: 1 })
  mock.onGet('/units-must-round').reply(200, { data: [{ id: 'u1', unit_name: 'viên' }] })
  mock.onGet('/stock-adjustments').reply(200, { data: stock })
  mock.onPost('/stock-adjustments').reply(200, { data: { id: 'a1', adjust_no: 'DC2401-0001' } })
})
afterEach(() => mock.restore())

const productMap = new Map(products.map((p) => [p.id, p]))

describe('counting sheet rules', () => {
  it('makes a row per lot holding stock, one uncountable row for tracked stock without a lot', () => {
    const rows = buildSheet(stock, productMap)
    expect(rows.map((r) => [r.key, r.quantity, r.actual_qty, r.count_unit])).toEqual([
      ['p1|', 10, 10, 'viên'],
      ['p2|L1', 5, 5, 'lon'],
      ['p3|', 4, 4, 'đôi'],
      ['p4|', 7, 7, 'cái'],
    ])
  })

  it('sends only countable rows that differ', () => {
    const rows = buildSheet(stock, productMap).map((r) => ({
      ...r,
      actual_qty: r.key === 'p1|' ? 2 : r.key === 'p3|' ? 0 : r.actual_qty,
      count_unit: r.key === 'p1|' ? 'Hộp' : r.count_unit,
    }))
    expect(differingRows(rows, productMap).map((r) => r.key)).toEqual(['p1|'])
  })

  it('keeps typed counts on a change of date only', () => {
    const first = buildSheet(stock, productMap).map((r) => (r.key === 'p4|' ? { ...r, actual_qty: 3 } : r))
    const keep = new Map(first.map((r) => [r.key, r]))
    expect(buildSheet(stock, productMap, keep).find((r) => r.key === 'p4|')?.actual_qty).toBe(3)
    expect(buildSheet(stock, productMap).find((r) => r.key === 'p4|')?.actual_qty).toBe(7)
  })
})

function renderPage() {
  return render(
    <MemoryRouter>
      <StockCountPage />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

async function chooseWarehouse() {
  await userEvent.click(await screen.findByRole('combobox', { name: 'Kho kiểm kê' }))
  await userEvent.click(await screen.findByRole('option', { name: 'Kho chính' }))
}

describe('stock count page', () => {
  it('counts 2 Hộp against 10 viên as +2 viên and posts only that row', async () => {
    renderPage()
    expect(await screen.findByText('Chọn kho để bắt đầu kiểm kê.')).toBeInTheDocument()
    await chooseWarehouse()
    const row = (await screen.findByText('Thuốc ho')).closest('tr')!
    expect(screen.getByText('Không có dòng nào chênh lệch — không cần tạo phiếu.')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Tạo phiếu điều chỉnh' })).toBeDisabled()
    const noLotRow = screen.getByText('Găng tay').closest('tr')!
    expect(within(noLotRow).getByText('Tồn chưa gắn lô — không kiểm kê được ở đây')).toBeInTheDocument()
    expect(within(noLotRow).queryByRole('textbox')).toBeNull()

    await userEvent.click(within(row).getByRole('combobox', { name: 'ĐVT TH01' }))
    await userEvent.click(await within(row).findByRole('option', { name: 'Hộp' }))
    // The count keeps its base amount: 10 viên are 1 Hộp 4 viên, typed as 1,67 Hộp.
    expect(within(row).getByText('1 Hộp 4 viên')).toBeInTheDocument()
    const count = within(row).getByRole('textbox', { name: 'Tồn thực tế TH01' })
    await userEvent.clear(count)
    await userEvent.type(count, '2')
    await userEvent.tab()
    expect(within(row).getByText('+2 viên')).toBeInTheDocument()

    await userEvent.click(screen.getByRole('button', { name: 'Tạo phiếu điều chỉnh' }))
    const ask = await screen.findByRole('alertdialog', { name: 'Tạo phiếu điều chỉnh tồn' })
    expect(ask).toHaveTextContent(
      'Sẽ tạo phiếu điều chỉnh cho 1 sản phẩm có chênh lệch. Tồn kho sẽ thay đổi. Tiếp tục?',
    )
    await userEvent.click(within(ask).getByRole('button', { name: 'Đồng ý' }))
    expect(await screen.findByText('Đã tạo phiếu điều chỉnh DC2401-0001 cho 1 sản phẩm.')).toBeInTheDocument()
    const body = JSON.parse(mock.history.post[0].data)
    expect(body.warehouse_id).toBe('w1')
    expect(body.note).toBeUndefined()
    expect(body.items).toEqual([{ product_id: 'p1', actual_qty: 2, unit: 'Hộp' }])
  })

  it('finds rows accent-insensitively and says when nothing matches', async () => {
    renderPage()
    await chooseWarehouse()
    await screen.findByText('Thuốc ho')
    await userEvent.type(screen.getByRole('searchbox', { name: 'Tìm tên hoặc mã sản phẩm...' }), 'sua dac')
    await waitFor(() => expect(screen.queryByText('Thuốc ho')).toBeNull())
    expect(screen.getByText('Sữa đặc')).toBeInTheDocument()
    await userEvent.clear(screen.getByRole('searchbox', { name: 'Tìm tên hoặc mã sản phẩm...' }))
    await userEvent.type(screen.getByRole('searchbox', { name: 'Tìm tên hoặc mã sản phẩm...' }), 'không có')
    expect(await screen.findByText('Không có sản phẩm khớp tìm kiếm')).toBeInTheDocument()
  })

  it('shows the server text with a retry when the stock cannot be read', async () => {
    mock.onGet('/stock-adjustments').reply(500, { error: 'Máy chủ đang bận' })
    renderPage()
    await chooseWarehouse()
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent('Lỗi tải dữ liệu')
    expect(alert).toHaveTextContent('Máy chủ đang bận')
    expect(within(alert).getByRole('button', { name: 'Thử lại' })).toBeInTheDocument()
    expect(screen.queryByText('Kho này không có hàng tồn.')).toBeNull()
  })

  it('keeps a screenful of a 10,000-row sheet in the page', async () => {
    const many = Array.from({ length: 10_000 }, (_x, i) => ({
      product_id: `m${i}`,
      product_code: `M${String(i).padStart(5, '0')}`,
      product_name: `Hàng ${i}`,
      unit: 'cái',
      quantity: i % 7,
    }))
    mock.onGet('/stock-adjustments').reply(200, { data: many })
    renderPage()
    await chooseWarehouse()
    await screen.findByText('M00000')
    const drawn = screen.getAllByRole('row').length
    expect(drawn).toBeGreaterThan(5)
    expect(drawn).toBeLessThan(100)
    expect(screen.queryByText('M09999')).toBeNull()
  })
})
