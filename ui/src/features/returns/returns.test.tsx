import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { SaleReturnsPage } from './ReturnsPage'
import { changeUnit, emptyReturnLine, lineFromReturnable, returnLineTotal } from './model'

// 1 Hộp = 6 viên; the order sold 2 Hộp at 60.000 ₫ and 1 Hộp came back already.
const pill = {
  id: 'p1',
  code: 'TH01',
  name: 'Thuốc ho',
  unit: 'viên',
  track_lot_serial: false,
  units: [{ unit_name: 'Hộp', conversion_factor: 6 }],
}
const entry = {
  product_id: 'p1',
  product_name: 'Thuốc ho',
  unit: 'Hộp',
  unit_price: 60000,
  sold: 2,
  returned: 1,
  returnable: 1,
  discount_pct: 0,
  vat_pct: 0,
  track_lot: false,
  lots: [],
}
const stored = {
  id: 'r1',
  return_no: 'TH2401-0001',
  return_date: Date.UTC(2024, 0, 5) / 1000,
  sale_order_id: 's1',
  sale_order_no: 'BH2401-0001',
  customer_id: 'c1',
  customer_name: 'Chị Lan',
  warehouse_id: 'w1',
  warehouse_name: 'Kho chính',
  total: 60000,
  note: '',
  updated_at: 1704400000,
  items: [
    { product_id: 'p1', product_name: 'Thuốc ho', unit: 'Hộp', quantity: 1, unit_price: 60000, lot_serial: null },
  ],
}

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/sale-returns').reply(200, { data: [stored], total: 1 })
  mock.onGet('/sale-returns/r1').reply(200, { data: stored })
  mock.onGet('/sale-returns/returnable/s1').reply(200, { data: [entry] })
  mock.onGet('/sales').reply(200, {
    data: [{ id: 's1', order_no: 'BH2401-0001', customer_name: 'Chị Lan', warehouse_id: 'w1' }],
    total: 1,
  })
  mock.onGet('/customers').reply(200, { data: [{ id: 'c1', name: 'Chị Lan' }], total: 1 })
  mock.onGet('/products').reply(200, { data: [pill], total: 1 })
  mock.onGet('/products/p1').reply(200, { data: pill })
  mock.onGet('/warehouses').reply(200, { data: [{ id: 'w1', name: 'Kho chính' }], total: 1 })
  mock.onGet('/units-must-round').reply(200, { data: [] })
  mock.onGet('/settings').reply(200, { data: {} })
})
afterEach(() => mock.restore())

function renderPage() {
  return render(
    <MemoryRouter initialEntries={['/sales-returns']}>
      <SaleReturnsPage />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

const cells = (row: HTMLElement) =>
  within(row)
    .getAllByRole('cell')
    .map((c) => c.textContent)

describe('returnable quantities', () => {
  it('hold sold, returned and returnable in base units, and an edit gives its own quantity back', () => {
    const detail = { unit: 'viên', units: pill.units, track_lot_serial: false }
    const line = lineFromReturnable(entry, 'sale', detail)
    expect([line.done_base, line.returned_base, line.returnable_base]).toEqual([12, 6, 6])
    const edited = lineFromReturnable(entry, 'sale', detail, 6)
    expect([edited.done_base, edited.returned_base, edited.returnable_base]).toEqual([12, 0, 12])
    // Details that failed to load count every unit as 1.
    const unknown = lineFromReturnable(entry, 'sale', undefined)
    expect([unknown.done_base, unknown.returned_base, unknown.returnable_base]).toEqual([2, 1, 1])
  })

  it('keep the goods and the money when the unit changes, and never pass what may be returned', () => {
    const cases: { quantity: number; from: number; to: number; returnable: number; want: [number, number] }[] = [
      { quantity: 1, from: 6, to: 1, returnable: 6, want: [6, 10000] },
      { quantity: 6, from: 1, to: 6, returnable: 6, want: [1, 60000] },
      { quantity: 5, from: 1, to: 6, returnable: 3, want: [0.5, 60000] },
    ]
    for (const c of cases) {
      const l = {
        ...emptyReturnLine(),
        quantity: c.quantity,
        unit_price: c.from === 6 ? 60000 : 10000,
        returnable_base: c.returnable,
      }
      const out = changeUnit(l, c.from, c.to, c.to === 6 ? 'Hộp' : 'viên')
      expect([out.quantity, out.unit_price]).toEqual(c.want)
    }
  })

  it('round each step of the line amount half up', () => {
    expect(returnLineTotal({ quantity: 3, unit_price: 333.5, discount_pct: 10, vat_pct: 8 })).toBe(973)
  })
})

describe('customer return page', () => {
  it('shows the source order in Hộp, then in viên with a sixth of the price after the unit change', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu trả' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu KH trả hàng' })
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Đơn bán gốc' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'BH2401-0001 - Chị Lan' }))
    const row = (await within(drawer).findByText('Thuốc ho')).closest('tr')!
    expect(cells(row).slice(2, 5)).toEqual(['2', '1', '1'])
    const qty = within(row).getByRole('textbox', { name: 'Số lượng trả 1' })
    await userEvent.clear(qty)
    await userEvent.type(qty, '1')
    await userEvent.tab()
    expect(within(drawer).getByText('Tổng trả: 60.000 ₫')).toBeInTheDocument()
    await userEvent.click(within(row).getByRole('combobox', { name: 'ĐVT 1' }))
    await userEvent.click(await within(row).findByRole('option', { name: 'viên' }))
    await waitFor(() => expect(cells(row).slice(2, 5)).toEqual(['12', '6', '6']))
    expect(within(row).getByRole('textbox', { name: 'Số lượng trả 1' })).toHaveValue('6')
    expect(cells(row)[6]).toBe('10.000')
    expect(within(drawer).getByText('Tổng trả: 60.000 ₫')).toBeInTheDocument()

    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    const body = JSON.parse(mock.history.post[0].data)
    expect(body).toMatchObject({
      sale_order_id: 's1',
      warehouse_id: 'w1',
      items: [{ product_id: 'p1', unit: 'viên', quantity: 6, unit_price: 10000 }],
    })
    expect(body.customer_id).toBeUndefined()
  })

  it('opens a stored return of 1 Hộp with its own Hộp given back to what may be returned', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Sửa: TH2401-0001' }))
    const drawer = await screen.findByRole('dialog', { name: 'Sửa TH2401-0001' })
    const row = (await within(drawer).findByText('Thuốc ho')).closest('tr')!
    await waitFor(() => expect(cells(row).slice(2, 5)).toEqual(['2', '0', '2']))
    expect(within(row).getByRole('textbox', { name: 'Số lượng trả 1' })).toHaveValue('1')
  })

  it('refuses a return with nothing to return, before any request', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu trả' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu KH trả hàng' })
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Đơn bán gốc' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'BH2401-0001 - Chị Lan' }))
    await within(drawer).findByText('Thuốc ho')
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu' }))
    expect(within(drawer).getByRole('alert')).toHaveTextContent('Nhập số lượng trả cho ít nhất 1 sản phẩm')
    expect(mock.history.post).toHaveLength(0)
  })

  it('Ctrl+S saves as the button does; a refusal puts the focus on the quantity to type and leaves once it is typed', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu trả' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu KH trả hàng' })
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Đơn bán gốc' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'BH2401-0001 - Chị Lan' }))
    await within(drawer).findByText('Thuốc ho')
    await userEvent.keyboard('{Control>}s{/Control}')
    const qty = within(drawer).getByRole('textbox', { name: 'Số lượng trả 1' })
    expect(within(drawer).getByRole('alert')).toHaveTextContent('Nhập số lượng trả cho ít nhất 1 sản phẩm')
    await waitFor(() => expect(qty).toHaveFocus())
    await userEvent.clear(qty)
    await userEvent.type(qty, '1')
    await userEvent.tab()
    expect(within(drawer).queryByRole('alert')).toBeNull()
    await userEvent.keyboard('{Control>}s{/Control}')
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toMatchObject({
      sale_order_id: 's1',
      items: [{ product_id: 'p1', unit: 'Hộp', quantity: 1, unit_price: 60000 }],
    })
  })
})
