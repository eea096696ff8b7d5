import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { AdjustmentsPage } from './AdjustmentsPage'
import { adjustmentBody, costToSend, emptyAdjustmentLine, lineFromItem, stockOnDayMap } from './model'

describe('surplus cost sent per base unit', () => {
  const base = { ...emptyAdjustmentLine(), product_id: 'p1', unit: 'Hộp' }
  const cases: { name: string; line: Partial<typeof base>; factor: number; want: number | undefined }[] = [
    {
      name: 'a fresh suggestion left alone',
      line: { suggestedBase: 1234.5678, cost: 7407.41 },
      factor: 6,
      want: 1234.5678,
    },
    {
      name: 'a stored cost reopened unchanged',
      line: { costTyped: true, storedBaseCost: 1234.5678, storedUnit: 'Hộp', cost: 7407.41 },
      factor: 6,
      want: 1234.5678,
    },
    {
      name: 'a stored cost typed over',
      line: { costTyped: true, storedBaseCost: 1234.5678, storedUnit: 'Hộp', cost: 6000 },
      factor: 6,
      want: 1000,
    },
    {
      name: 'a stored cost in another unit',
      line: { costTyped: true, storedBaseCost: 1000, storedUnit: 'viên', cost: 1000 },
      factor: 6,
      want: 1000 / 6,
    },
    {
      name: 'a typed cost over a suggestion',
      line: { costTyped: true, suggestedBase: 400, cost: 3000 },
      factor: 6,
      want: 500,
    },
    { name: 'no suggestion and nothing typed', line: { noSuggestion: true }, factor: 6, want: undefined },
  ]
  for (const c of cases) {
    it(c.name, () => {
      const got = costToSend({ ...base, ...c.line }, c.factor)
      if (c.want === undefined) expect(got).toBeUndefined()
      else expect(got).toBeCloseTo(c.want, 9)
    })
  }
})

describe('a stored adjustment opened and saved again', () => {
  const doc = { id: 'a1', adjust_no: 'DC1', adjust_date: 1, warehouse_id: 'w1', items: [] }
  const products = new Map([
    [
      'p1',
      {
        id: 'p1',
        name: 'Bút',
        unit: 'cây',
        track_lot_serial: true,
        units: [{ unit_name: 'Hộp', conversion_factor: 3 }],
      },
    ],
  ])
  const surplus = {
    product_id: 'p1',
    unit: 'Hộp',
    base_unit: 'cây',
    unit_factor: 3,
    actual_qty: 2,
    base_diff_qty: 1,
    base_unit_cost: 3333.3333,
    lot_serial: 'L1',
    warehouse_id: null,
  }
  it.each([
    {
      name: 'an edit sends back the stored base cost, not the rounded one shown',
      item: surplus,
      copy: false,
      shown: 10000,
      want: {
        product_id: 'p1',
        unit: 'Hộp',
        actual_qty: 2,
        lot_serial: 'L1',
        warehouse_id: 'w1',
        unit_cost: 3333.3333,
      },
    },
    {
      name: 'a copy picks its lot again and leaves the surplus to be valued afresh',
      item: surplus,
      copy: true,
      shown: 0,
      want: { product_id: 'p1', unit: 'Hộp', actual_qty: 2, lot_serial: '', warehouse_id: 'w1' },
    },
    {
      name: 'a shortage keeps no cost',
      item: { ...surplus, base_diff_qty: -1 },
      copy: false,
      shown: 0,
      want: { product_id: 'p1', unit: 'Hộp', actual_qty: 2, lot_serial: 'L1', warehouse_id: 'w1' },
    },
  ])('$name', ({ item, copy, shown, want }) => {
    const line = lineFromItem(doc, item, copy)
    expect(line.cost).toBe(shown)
    expect(adjustmentBody([line], 'ghi chú', 99, products)).toEqual({ note: 'ghi chú', adjust_date: 99, items: [want] })
  })
})

describe('stock on a day', () => {
  it('is read per product and lot, the empty lot holding the product total', () => {
    const m = stockOnDayMap([
      {
        product_id: 'p1',
        quantity: 9,
        lots: [
          { lot_serial: 'L1', quantity: 4 },
          { lot_serial: null, quantity: 5 },
        ],
      },
    ])
    expect([m.get('p1|'), m.get('p1|L1'), m.get('p1|L2')]).toEqual([9, 4, undefined])
  })
})

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/products').reply(200, {
    data: [{ id: 'p1', code: 'TH01', name: 'Thuốc ho', unit: 'viên', track_lot_serial: false, units: [] }],
    total: 1,
  })
  mock.onGet('/warehouses').reply(200, { data: [{ id: 'w1', name: 'Kho A' }], total: 1 })
  mock.onGet('/units-must-round').reply(200, { data: [] })
  mock.onGet('/inventory/on-hand').reply(200, { data: [{ product_id: 'p1', quantity: 10 }] })
})
afterEach(() => mock.restore())

function renderPage() {
  return render(
    <MemoryRouter>
      <AdjustmentsPage />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

describe('stock adjustments page', () => {
  it('shows a failed list as a failure with the server text, and retries', async () => {
    mock.onGet('/stock-adjustments').replyOnce(500, { error: 'Máy chủ đang bận' })
    mock.onGet('/stock-adjustments').reply(200, { data: [], total: 0 })
    renderPage()
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent('Máy chủ đang bận')
    expect(screen.queryByText('Chưa có dữ liệu')).toBeNull()
    await userEvent.click(within(alert).getByRole('button', { name: 'Thử lại' }))
    expect(await screen.findByText('Chưa có dữ liệu')).toBeInTheDocument()
    expect(mock.history.get.find((r) => r.url === '/stock-adjustments')?.params).toMatchObject({ limit: 50 })
  })

  it('suggests the cost of a surplus and sends it per base unit', async () => {
    mock.onGet('/stock-adjustments').reply(200, { data: [], total: 0 })
    mock.onGet('/stock-adjustments/suggest-cost').reply(200, { data: { unit_cost: 2500.5, system_qty: 10 } })
    mock.onPost('/stock-adjustments').reply(200, { data: { id: 'a1' } })
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu điều chỉnh' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu điều chỉnh' })
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Sản phẩm 1' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'TH01 - Thuốc ho' }))
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Kho 1' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'Kho A' }))
    expect(await within(drawer).findByText('10 viên')).toBeInTheDocument()
    const actual = within(drawer).getByRole('textbox', { name: 'SL thực tế 1' })
    await userEvent.clear(actual)
    await userEvent.type(actual, '12')
    await userEvent.tab()
    expect(within(drawer).getByText('+2 viên')).toBeInTheDocument()
    const cost = await within(drawer).findByRole('textbox', {
      name: 'Giá vốn phần thừa (/viên) — gợi ý giá nhập gần nhất, sửa được',
    })
    await waitFor(() => expect(cost).toHaveValue('2.500,5'))
    await userEvent.click(within(drawer).getByRole('button', { name: 'Tạo phiếu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data).items).toEqual([
      { product_id: 'p1', unit: 'viên', actual_qty: 12, lot_serial: '', warehouse_id: 'w1', unit_cost: 2500.5 },
    ])
  })

  it('Enter in the last line adds one whose product picker takes the focus; that untouched line is not sent', async () => {
    mock.onGet('/stock-adjustments').reply(200, { data: [], total: 0 })
    mock.onGet('/stock-adjustments/suggest-cost').reply(200, { data: { unit_cost: null } })
    mock.onPost('/stock-adjustments').reply(200, { data: { id: 'a1' } })
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu điều chỉnh' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu điều chỉnh' })
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Sản phẩm 1' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'TH01 - Thuốc ho' }))
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Kho 1' }))
    await userEvent.click(await within(drawer).findByRole('option', { name: 'Kho A' }))
    const actual = within(drawer).getByRole('textbox', { name: 'SL thực tế 1' })
    await userEvent.clear(actual)
    await userEvent.type(actual, '7{Enter}')
    await waitFor(() => expect(within(drawer).getByRole('combobox', { name: 'Sản phẩm 2' })).toHaveFocus())
    await userEvent.click(within(drawer).getByRole('button', { name: 'Tạo phiếu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data).items).toEqual([
      { product_id: 'p1', unit: 'viên', actual_qty: 7, lot_serial: '', warehouse_id: 'w1' },
    ])
  })
})
