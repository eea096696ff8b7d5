import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter, Route, Routes, useLocation } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { TransfersPage } from './TransfersPage'
import { validateTransfer, emptyLine, lineConsumption, withoutUntouchedEnd, type TransferForm } from './model'
import type { ProductLite } from '../../components/document/lines'

let mock: MockAdapter
const products: ProductLite[] = [
  {
    id: 'p1',
    code: 'SP01',
    name: 'Bút bi',
    unit: 'cây',
    track_lot_serial: false,
    units: [{ unit_name: 'Hộp', conversion_factor: 10 }],
  },
  { id: 'p2', code: 'SP02', name: 'Sữa', unit: 'hộp', track_lot_serial: true, units: [] },
]
const warehouses = [
  { id: 'wA', name: 'Kho A' },
  { id: 'wB', name: 'Kho B' },
  { id: 'wC', name: 'Kho C' },
]
const stored = {
  id: 't1',
  transfer_no: 'CK2401-0001',
  transfer_date: Date.UTC(2024, 0, 5) / 1000,
  from_warehouse_id: 'wA',
  to_warehouse_id: 'wB',
  from_warehouse_name: 'Kho A',
  to_warehouse_name: 'Kho B',
  note: 'chuyển đầu tháng',
  updated_at: 1704400000,
  items: [
    {
      id: 'i1',
      product_id: 'p1',
      unit: 'cây',
      quantity: 5,
      lot_serial: 'TỰ-DO',
      from_warehouse_id: 'wA',
      to_warehouse_id: 'wB',
    },
    {
      id: 'i2',
      product_id: 'p2',
      unit: 'hộp',
      quantity: 2,
      lot_serial: 'L9',
      from_warehouse_id: null,
      to_warehouse_id: null,
    },
  ],
}

function Where() {
  const loc = useLocation()
  return <output aria-label="address">{loc.pathname + loc.search}</output>
}

function renderPage(at = '/transfers') {
  return render(
    <MemoryRouter initialEntries={[at]}>
      <Routes>
        <Route path="/transfers" element={<TransfersPage />} />
      </Routes>
      <Where />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/stock-transfers').reply(200, { data: [stored], total: 1, page: 1, limit: 20 })
  mock.onGet('/stock-transfers/t1').reply(200, { data: stored })
  mock.onGet('/stock-transfers/gone').reply(404, { error: 'Không tìm thấy phiếu điều chuyển' })
  mock.onGet('/stock-transfers/t1/consumption').reply(200, {
    data: {
      consumed: true,
      refs: [{ doc_type: 'sale', id: 's1', no: 'BH2401-0007', qty: 3, unit: 'cây' }],
      lines: [{ item_id: 'i1', product_id: 'p1', warehouse_id: 'wB', lot_serial: 'TỰ-DO', consumed: 3 }],
    },
  })
  mock.onGet('/products').reply(200, { data: products, total: 2 })
  mock.onGet('/warehouses').reply(200, { data: warehouses, total: 3 })
  mock.onGet('/units-must-round').reply(200, { data: [{ id: 'u1', unit_name: ' Cây ' }] })
  mock.onGet('/inventory/on-hand').reply((cfg) => [
    200,
    {
      data:
        cfg.params.warehouse_id === 'wA'
          ? [
              { product_id: 'p1', quantity: 25 },
              { product_id: 'p2', quantity: 4 },
            ]
          : [],
    },
  ])
  mock.onGet('/inventory/lots').reply(200, {
    data: [
      { lot_serial: 'L9', quantity: 4, expires_at: null },
      { lot_serial: '', quantity: 1 },
    ],
  })
})
afterEach(() => mock.restore())

async function pick(scope: HTMLElement, name: string, option: string) {
  await userEvent.click(within(scope).getByRole('combobox', { name }))
  await userEvent.click(await within(scope).findByRole('option', { name: option }))
}

describe('stock transfers page', () => {
  it('a link with ?open= opens the transfer read-only and leaves the plain address', async () => {
    renderPage('/transfers?open=t1')
    const drawer = await screen.findByRole('dialog', { name: 'Số phiếu CK2401-0001' })
    await waitFor(() =>
      expect(within(drawer).getByRole('combobox', { name: 'Sản phẩm 1' })).toHaveTextContent('SP01 - Bút bi'),
    )
    expect(within(drawer).getByRole('combobox', { name: 'Kho xuất 2' })).toHaveTextContent('Kho A')
    expect(within(drawer).getByRole('combobox', { name: 'Kho nhập 2' })).toHaveTextContent('Kho B')
    expect(screen.getByRole('status', { name: 'address' })).toHaveTextContent(/^\/transfers$/)
    expect(within(drawer).getAllByRole('button', { name: 'Đóng' })).toHaveLength(2) // the footer's and the corner's
    expect(within(drawer).queryByRole('button', { name: 'Lưu' })).toBeNull()
    await userEvent.click(within(drawer).getByRole('button', { name: 'Sửa' }))
    await screen.findByRole('dialog', { name: 'Sửa phiếu điều chuyển CK2401-0001' })
  })

  it('a link to a transfer that no longer exists opens nothing', async () => {
    renderPage('/transfers?open=gone')
    await screen.findByText('CK2401-0001')
    await waitFor(() => expect(mock.history.get.some((r) => r.url === '/stock-transfers/gone')).toBe(true))
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it('a line whose destination issued 3 of its 5 is locked, with the consumption panel above', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Sửa: CK2401-0001' }))
    const drawer = await screen.findByRole('dialog', { name: 'Sửa phiếu điều chuyển CK2401-0001' })
    expect(
      within(drawer).getByText('Lưu sẽ đảo phiếu cũ và áp số mới trong một lần — thiếu tồn thì giữ nguyên phiếu cũ.'),
    ).toBeInTheDocument()
    const panel = await within(drawer).findByRole('note', { name: 'Đơn này đã có hàng được xuất ra:' })
    expect(within(panel).getByRole('link', { name: 'BH2401-0007' })).toHaveAttribute('href', '/sales?open=s1')
    expect(panel).toHaveTextContent('ngày, ghi chú, tăng số lượng, thêm dòng mới.')
    await userEvent.click(within(panel).getByRole('button', { name: 'Nhập sai thì làm thế nào?' }))
    expect(panel).toHaveTextContent('Chuyển THỪA: lập phiếu chuyển ngược')
    expect(panel).not.toHaveTextContent('Nhầm GIÁ')
    await within(drawer).findByText('Đã xuất 3')
    for (const f of ['Sản phẩm 1', 'ĐVT 1', 'Kho xuất 1', 'Kho nhập 1'])
      expect(within(drawer).getByRole('combobox', { name: f })).toBeDisabled()
    expect(within(drawer).getByRole('textbox', { name: 'Lot/Serial 1' })).toBeDisabled()
    expect(within(drawer).queryByRole('button', { name: 'Xoá dòng 1' })).toBeNull()
    expect(within(drawer).getByRole('combobox', { name: 'Sản phẩm 2' })).toBeEnabled()
    expect(within(drawer).getByRole('button', { name: 'Xoá dòng 2' })).toBeInTheDocument()
    // The quantity cannot go below what was issued.
    const qty = within(drawer).getByRole('textbox', { name: 'Số lượng 1' })
    expect(qty).toHaveValue('5')
    await userEvent.clear(qty)
    await userEvent.type(qty, '1')
    await userEvent.tab()
    expect(qty).toHaveValue('3')

    mock.onPut('/stock-transfers/t1').reply(200, { data: stored })
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.put).toHaveLength(1))
    const body = JSON.parse(mock.history.put[0].data)
    expect(body.expected_updated_at).toBe(1704400000)
    expect(body.items).toEqual([
      {
        product_id: 'p1',
        unit: 'cây',
        quantity: 3,
        lot_serial: 'TỰ-DO',
        from_warehouse_id: 'wA',
        to_warehouse_id: 'wB',
      },
      // A stored line without warehouses took the header's.
      { product_id: 'p2', unit: 'hộp', quantity: 2, lot_serial: 'L9', from_warehouse_id: 'wA', to_warehouse_id: 'wB' },
    ])
  })

  it('a duplicate keeps the free lot text of an untracked product and empties a tracked lot', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Nhân bản: CK2401-0001' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' })
    await waitFor(() => expect(within(drawer).getByRole('textbox', { name: 'Lot/Serial 1' })).toHaveValue('TỰ-DO'))
    expect(within(drawer).getByRole('combobox', { name: 'Lot/Serial 2' })).toHaveTextContent('Chọn lô')
    expect(within(drawer).queryByText(/Đã xuất/)).toBeNull()
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu' }))
    expect(within(drawer).getByRole('alert')).toHaveTextContent(
      'Hàng "Sữa" quản lý theo lô — hãy chọn hoặc nhập số lô.',
    )
    expect(mock.history.post).toHaveLength(0)
    await pick(drawer, 'Lot/Serial 2', 'L9 — Tồn 4 hộp')
    mock.onPost('/stock-transfers').reply(200, { data: { ...stored, id: 't2' } })
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    const body = JSON.parse(mock.history.post[0].data)
    expect(body).not.toHaveProperty('expected_updated_at')
    expect(body.note).toBe('chuyển đầu tháng')
    expect(body.items.map((i: { lot_serial: string }) => i.lot_serial)).toEqual(['TỰ-DO', 'L9'])
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
  })

  it('a new transfer moves A→B and B→C in one save, under the stock hint of each source', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu chuyển' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' })
    await waitFor(() => expect(mock.history.get.some((r) => r.url === '/products')).toBe(true))
    await pick(drawer, 'Sản phẩm 1', 'SP01 - Bút bi')
    await pick(drawer, 'Kho xuất 1', 'Kho A')
    await userEvent.click(within(drawer).getByRole('combobox', { name: 'Kho nhập 1' }))
    // The destination never offers the line's own source.
    expect(within(drawer).queryByRole('option', { name: 'Kho A' })).toBeNull()
    await userEvent.click(within(drawer).getByRole('option', { name: 'Kho B' }))
    await pick(drawer, 'ĐVT 1', 'Hộp')
    expect(await within(drawer).findByText('Tồn 2 Hộp 5 cây')).toBeInTheDocument()
    const qty = within(drawer).getByRole('textbox', { name: 'Số lượng 1' })
    await userEvent.clear(qty)
    await userEvent.type(qty, '3')
    expect(await within(drawer).findByText('Tồn 2 Hộp 5 cây ⚠ vượt tồn')).toBeInTheDocument()

    await userEvent.click(within(drawer).getByRole('button', { name: 'Thêm dòng' }))
    await pick(drawer, 'Sản phẩm 2', 'SP01 - Bút bi')
    await pick(drawer, 'Kho xuất 2', 'Kho B')
    await pick(drawer, 'Kho nhập 2', 'Kho C')
    mock.onPost('/stock-transfers').reply(200, { data: { ...stored, id: 't3' } })
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    const body = JSON.parse(mock.history.post[0].data)
    expect(body.items).toEqual([
      { product_id: 'p1', unit: 'Hộp', quantity: 3, lot_serial: '', from_warehouse_id: 'wA', to_warehouse_id: 'wB' },
      { product_id: 'p1', unit: 'cây', quantity: 1, lot_serial: '', from_warehouse_id: 'wB', to_warehouse_id: 'wC' },
    ])
    expect(body.from_warehouse_id).toBe('')
  })

  it('a line typed from the keyboard: Enter in its quantity starts the next, Ctrl+S saves without the untouched one', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu chuyển' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' })
    await waitFor(() => expect(mock.history.get.some((r) => r.url === '/products')).toBe(true))
    await pick(drawer, 'Sản phẩm 1', 'SP01 - Bút bi')
    await pick(drawer, 'Kho xuất 1', 'Kho A')
    await pick(drawer, 'Kho nhập 1', 'Kho B')
    await userEvent.click(within(drawer).getByRole('textbox', { name: 'Số lượng 1' }))
    await userEvent.keyboard('{Control>}a{/Control}4{Enter}')
    await waitFor(() => expect(within(drawer).getByRole('combobox', { name: 'Sản phẩm 2' })).toHaveFocus())
    mock.onPost('/stock-transfers').reply(200, { data: { ...stored, id: 't4' } })
    await userEvent.keyboard('{Control>}s{/Control}')
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data).items).toEqual([
      { product_id: 'p1', unit: 'cây', quantity: 4, lot_serial: '', from_warehouse_id: 'wA', to_warehouse_id: 'wB' },
    ])
  })

  it('a refused save shows the server text in the notice and keeps the form', async () => {
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Sửa: CK2401-0001' }))
    const drawer = await screen.findByRole('dialog', { name: 'Sửa phiếu điều chuyển CK2401-0001' })
    await within(drawer).findByText('Đã xuất 3')
    mock.onPut('/stock-transfers/t1').reply(409, { error: 'Phiếu điều chuyển đã bị người khác sửa, vui lòng tải lại' })
    await userEvent.click(within(drawer).getByRole('button', { name: 'Lưu' }))
    const notice = await screen.findByRole('dialog', { name: 'Không thực hiện được' })
    expect(notice).toHaveTextContent('Phiếu điều chuyển đã bị người khác sửa, vui lòng tải lại')
    expect(screen.getByRole('dialog', { name: 'Sửa phiếu điều chuyển CK2401-0001' })).toBeInTheDocument()
  })

  it('an Enter typed into a product picker while the products load takes the first match once they are in', async () => {
    let answer: () => void = () => undefined
    mock.onGet('/products').reply(() => new Promise((r) => (answer = () => r([200, { data: products, total: 2 }]))))
    renderPage()
    await userEvent.click(await screen.findByRole('button', { name: 'Tạo phiếu chuyển' }))
    const drawer = await screen.findByRole('dialog', { name: 'Tạo phiếu điều chuyển kho' })
    const picker = within(drawer).getByRole('combobox', { name: 'Sản phẩm 1' })
    expect(picker).toHaveTextContent('Đang tải...')
    await userEvent.click(picker)
    await userEvent.keyboard('bút{Enter}')
    // Still loading: the Enter waits, says so, and nothing is offered for creation meanwhile.
    const search = screen.getByDisplayValue('bút')
    const list = search.closest<HTMLElement>('[data-popup]')!
    expect(within(list).getByRole('status')).toHaveTextContent('Đang tải...')
    expect(within(list).queryByRole('button')).toBeNull()
    answer()
    await waitFor(() => expect(search).not.toBeInTheDocument())
    expect(within(drawer).getByRole('combobox', { name: 'Sản phẩm 1' })).toHaveTextContent('SP01 - Bút bi')
    // The pick moved on to the line's next field.
    await waitFor(() => expect(within(drawer).getByRole('combobox', { name: 'ĐVT 1' })).toHaveFocus())
  })
})

describe('transfer checks', () => {
  const map = new Map(products.map((p) => [p.id, p]))
  const t = (k: string, v?: Record<string, unknown>) => (v ? `${k}:${JSON.stringify(v)}` : k)
  const form = (items: Partial<ReturnType<typeof emptyLine>>[]): TransferForm => ({
    transfer_date: '2024-01-05',
    from_warehouse_id: '',
    to_warehouse_id: '',
    note: '',
    items: items.map((i) => ({ ...emptyLine(), ...i })),
  })
  const ok = { product_id: 'p1', unit: 'cây', quantity: 2, from_warehouse_id: 'wA', to_warehouse_id: 'wB' }
  it.each([
    ['an empty line', [{}], { under: 'transfers.errProducts' }],
    ['a zero quantity', [{ ...ok, quantity: 0 }], { under: 'transfers.errProducts' }],
    ['one good line and one empty', [ok, {}], { under: 'transfers.errProducts' }],
    ['no source', [{ ...ok, from_warehouse_id: '' }], { above: 'transfers.errFrom' }],
    ['no destination', [{ ...ok, to_warehouse_id: '' }], { above: 'transfers.errTo' }],
    ['the same warehouse on both sides', [{ ...ok, to_warehouse_id: 'wA' }], { above: 'transfers.errSame' }],
    [
      'a lot-tracked line without lot',
      [{ ...ok, product_id: 'p2', unit: 'hộp' }],
      { under: 'docs.lines.lotRequired:{"code":"Sữa"}' },
    ],
    ['half a whole unit', [{ ...ok, quantity: 1.5 }], { under: 'docs.lines.mustWhole' }],
    ['0.15 Hộp of 10 cây', [{ ...ok, unit: 'Hộp', quantity: 0.15 }], { under: 'docs.lines.mustWhole' }],
    ['0.2 Hộp of 10 cây', [{ ...ok, unit: 'Hộp', quantity: 0.2 }], {}],
  ])('%s', (_n, items, errors) => {
    expect(validateTransfer(form(items), map, new Set(['cây']), t)).toEqual(errors)
  })
})

describe('the untouched end of a transfer', () => {
  it.each([
    ['an untouched last line goes', [{ product_id: 'p1' }, {}], 1],
    ['a last line with a source chosen stays (and is refused)', [{ product_id: 'p1' }, { from_warehouse_id: 'wA' }], 2],
    ['a last line with a lot typed stays', [{ product_id: 'p1' }, { lot_serial: 'L1' }], 2],
    ['a lone untouched line stays', [{}], 1],
    [
      'a last line holding only the warehouses of the line above goes',
      [
        { product_id: 'p1', from_warehouse_id: 'wA', to_warehouse_id: 'wB' },
        { from_warehouse_id: 'wA', to_warehouse_id: 'wB' },
      ],
      1,
    ],
    [
      'a last line whose destination was changed stays',
      [
        { product_id: 'p1', from_warehouse_id: 'wA', to_warehouse_id: 'wB' },
        { from_warehouse_id: 'wA', to_warehouse_id: 'wC' },
      ],
      2,
    ],
  ])('%s', (_name, items, kept) => {
    expect(withoutUntouchedEnd(items.map((i) => ({ ...emptyLine(), ...i })))).toHaveLength(kept)
  })
})

describe('what left the destination of a line', () => {
  const left = [
    { product_id: 'p2', warehouse_id: 'wB', lot_serial: 'L1', consumed: 3 },
    { product_id: 'p2', warehouse_id: 'wB', lot_serial: ' L1 ', consumed: 1 },
    { product_id: 'p2', warehouse_id: 'wB', lot_serial: 'L2', consumed: 7 },
    { product_id: 'p2', warehouse_id: 'wC', lot_serial: 'L1', consumed: 5 },
    { product_id: 'p1', warehouse_id: 'wB', lot_serial: null, consumed: 2 },
  ]
  it.each([
    [
      'the same lot at the destination adds up, blanks trimmed',
      { product_id: 'p2', to_warehouse_id: 'wB', lot_serial: 'L1' },
      4,
    ],
    ['another destination counts nothing', { product_id: 'p2', to_warehouse_id: 'wD', lot_serial: 'L1' }, 0],
    [
      'a line without lot matches the goods that left without lot',
      { product_id: 'p1', to_warehouse_id: 'wB', lot_serial: '' },
      2,
    ],
    [
      "a line without lot does not take a lot's consumption",
      { product_id: 'p2', to_warehouse_id: 'wB', lot_serial: '' },
      0,
    ],
  ])('%s', (_name, line, want) => {
    expect(lineConsumption({ ...emptyLine(), ...line }, left)).toBe(want)
  })
})
