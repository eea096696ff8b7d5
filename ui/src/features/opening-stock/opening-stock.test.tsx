import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { OpeningStockPage } from './OpeningStockPage'
import { autoLotName, convertUnit, formFromRow } from './model'
import { t } from '../../i18n'
import { validateOpening } from './model'

const pill = {
  id: 'p1',
  code: 'TH01',
  name: 'Thuốc ho',
  unit: 'viên',
  track_lot_serial: false,
  units: [{ unit_name: 'Hộp', conversion_factor: 6 }],
}
const line = {
  id: 'os1',
  product_id: 'p1',
  product_code: 'TH01',
  product_name: 'Thuốc ho',
  warehouse_id: 'w1',
  warehouse_name: 'Kho A',
  quantity: 12,
  unit_cost: 5000,
  unit: 'Hộp',
  unit_factor: 6,
  lot_serial: null,
  expires_at: null,
}

let mock: MockAdapter
function routes() {
  mock.onGet('/opening-stocks').reply(200, { data: [line], total: 1 })
  mock.onGet('/opening-stocks/os1/consumption').reply(200, { data: { consumed: false, refs: [], lines: [] } })
  mock.onGet('/products').reply(200, { data: [pill], total: 1 })
  mock.onGet('/warehouses').reply(200, {
    data: [
      { id: 'w1', name: 'Kho A' },
      { id: 'w2', name: 'Kho B' },
    ],
    total: 2,
  })
  mock.onGet('/units-must-round').reply(200, { data: [] })
}
beforeEach(() => {
  mock = new MockAdapter(api)
  routes()
})
afterEach(() => mock.restore())

describe('opening stock figures', () => {
  it('opens 12 viên at 5.000 ₫ entered in Hộp as 2 Hộp at 30.000 ₫, and back', () => {
    const { form, factor } = formFromRow(line, 'viên')
    expect([form.unit, form.quantity, form.unit_cost, factor]).toEqual(['Hộp', 2, 30000, 6])
    const back = convertUnit(form, 6, 1, 'viên')
    expect([back.unit, back.quantity, back.unit_cost]).toEqual(['viên', 12, 5000])
  })

  it('names a generated lot by the local date and time', () => {
    expect(autoLotName(new Date(2024, 0, 5, 9, 3, 7))).toBe('TDK_20240105_090307')
  })
})

function renderPage() {
  return render(
    <MemoryRouter>
      <OpeningStockPage />
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

async function moveToKhoB() {
  renderPage()
  await userEvent.click(await screen.findByText('Thuốc ho'))
  const dialog = await screen.findByRole('dialog', { name: 'Sửa tồn đầu kỳ' })
  await waitFor(() => expect(within(dialog).getByRole('textbox', { name: 'Số lượng' })).toHaveValue('2'))
  await userEvent.click(within(dialog).getByRole('combobox', { name: 'Kho' }))
  await userEvent.click(await within(dialog).findByRole('option', { name: 'Kho B' }))
  await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
  return dialog
}

describe('editing an opening line', () => {
  it('moves a line to another warehouse by posting the new line before deleting the old one', async () => {
    const order: string[] = []
    mock
      .onPost('/opening-stocks')
      .reply((c) => (order.push(`POST ${JSON.parse(c.data).warehouse_id}`), [200, { data: { id: 'os2' } }]))
    mock.onDelete('/opening-stocks/os1').reply(() => (order.push('DELETE os1'), [200, { data: { deleted: true } }]))
    const dialog = await moveToKhoB()
    await waitFor(() => expect(dialog).not.toBeInTheDocument())
    expect(order).toEqual(['POST w2', 'DELETE os1'])
    expect(JSON.parse(mock.history.post[0].data)).toMatchObject({
      product_id: 'p1',
      warehouse_id: 'w2',
      quantity: 2,
      unit_cost: 30000,
      unit: 'Hộp',
    })
  })

  it('keeps the stored line when the new one is refused', async () => {
    mock.onPost('/opening-stocks').reply(400, { error: 'Kho đã khoá sổ' })
    const dialog = await moveToKhoB()
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Kho đã khoá sổ')
    expect(mock.history.delete).toHaveLength(0)
  })

  it('says both lines are stored and reloads when the old one cannot be deleted', async () => {
    mock.onPost('/opening-stocks').reply(200, { data: { id: 'os2' } })
    mock.onDelete('/opening-stocks/os1').reply(500, { error: 'Mất kết nối cơ sở dữ liệu' })
    const listReads = () => mock.history.get.filter((r) => r.url === '/opening-stocks').length
    const dialog = await moveToKhoB()
    const notice = await screen.findByRole('dialog', { name: 'Không thực hiện được' })
    expect(notice).toHaveTextContent(
      'Đã lưu dòng mới (Thuốc ho · Kho B) nhưng không xoá được dòng cũ (Thuốc ho · Kho A): Mất kết nối cơ sở dữ liệu. Danh sách đã được tải lại để thấy đúng số đang lưu; hãy xoá dòng cũ nếu không cần nữa.',
    )
    expect(dialog).not.toBeInTheDocument()
    await waitFor(() => expect(listReads()).toBe(2))
  })
})

describe('the opening line form', () => {
  const good = {
    product_id: 'p1',
    warehouse_id: 'w1',
    unit: 'viên',
    quantity: 5,
    unit_cost: 0,
    lot_serial: '',
    expires_at: '',
  }
  it.each([
    ['a whole line', good, false, {}],
    [
      'nothing chosen',
      { ...good, product_id: '', warehouse_id: '', quantity: 0 },
      false,
      { product_id: 'Chọn sản phẩm', warehouse_id: 'Chọn kho', quantity: 'Số lượng > 0' },
    ],
    [
      'a lot-tracked product without lot',
      { ...good, lot_serial: '  ' },
      true,
      { lot_serial: 'Hàng theo dõi theo lô — bắt buộc nhập Lô/Serial' },
    ],
  ])('%s', (_name, f, tracks, want) => {
    expect(validateOpening(f, tracks, t)).toEqual(want)
  })

  it('Ctrl+S saves the edited line, as its save button does', async () => {
    mock.onPost('/opening-stocks').reply(200, { data: { id: 'os1' } })
    renderPage()
    await userEvent.click(await screen.findByText('Thuốc ho'))
    const dialog = await screen.findByRole('dialog', { name: 'Sửa tồn đầu kỳ' })
    await waitFor(() => expect(within(dialog).getByRole('textbox', { name: 'Số lượng' })).toHaveValue('2'))
    await userEvent.keyboard('{Control>}s{/Control}')
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toMatchObject({
      product_id: 'p1',
      warehouse_id: 'w1',
      quantity: 2,
      unit: 'Hộp',
    })
  })
})

describe('opening stock list', () => {
  it('shows the load failure instead of rows, and retries', async () => {
    mock.resetHandlers()
    mock.onGet('/opening-stocks').replyOnce(500, { error: 'Máy chủ đang bận' })
    routes()
    renderPage()
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent('Lỗi tải dữ liệu')
    expect(alert).toHaveTextContent('Máy chủ đang bận')
    expect(screen.queryByText('Chưa có dữ liệu')).toBeNull()
    await userEvent.click(within(alert).getByRole('button', { name: 'Thử lại' }))
    expect(await screen.findByText('Thuốc ho')).toBeInTheDocument()
  })
})
