import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { fetchCompanySettings } from '../../api/shared-hooks'
import { DialogHost } from '../../components/DialogHost'
import { t } from '../../i18n'
import { checkUnitRows, unitsSummary, unitsToSend, type UnitRow } from './units'
import { ColorSwatch, ProductsPage } from './ProductsPage'

const row = (unit_name: string, conversion_factor: number, unit_price = 0): UnitRow => ({
  unit_name,
  conversion_factor,
  unit_price,
})

describe('conversion unit checks', () => {
  it.each([
    ['a nameless row with factor 1 and price 0 is dropped silently', [row('', 1, 0)], {}, ''],
    [
      'a nameless row with factor 2 blocks saving',
      [row('Hộp', 6), row('', 2)],
      { 1: 'Chưa chọn tên đơn vị — chọn trong danh sách hoặc gõ tên mới để tạo, hoặc xoá dòng' },
      'Dòng quy đổi 2 đã nhập hệ số/giá nhưng chưa chọn tên đơn vị — chưa lưu được',
    ],
    [
      'a nameless row with a price blocks saving',
      [row('', 1, 5000)],
      { 0: 'Chưa chọn tên đơn vị — chọn trong danh sách hoặc gõ tên mới để tạo, hoặc xoá dòng' },
      'Dòng quy đổi 1 đã nhập hệ số/giá nhưng chưa chọn tên đơn vị — chưa lưu được',
    ],
    ['the base unit in another case', [row('VIÊN', 6)], {}, 'Đơn vị quy đổi không được trùng đơn vị cơ sở'],
    ['a factor of 0', [row('Hộp', 0)], {}, 'Hệ số quy đổi phải lớn hơn 0'],
    ['a name used twice', [row('Hộp', 6), row(' hộp ', 12)], {}, 'Đơn vị quy đổi bị trùng nhau'],
    ['good rows', [row('Hộp', 6, 15000), row('Thùng', 144)], {}, ''],
  ])('%s', (_what, rows, marks, message) => {
    expect(checkUnitRows(rows, 'viên', t)).toEqual({ marks, message })
  })

  it('only named rows are sent, trimmed; the list shows them with their factors', () => {
    expect(unitsToSend([row(' Hộp ', 6), row('', 1), { ...row('viên', 1), is_base: true }])).toEqual([row('Hộp', 6)])
    expect(unitsSummary([{ ...row('viên', 1), is_base: true }, row('Hộp', 6), row('Lốc', 2.5)])).toBe(
      'Hộp ×6, Lốc ×2,5',
    )
  })
})

describe('colour swatch', () => {
  it('keeps hostile text as text and gives it to the style only as one value', () => {
    const { container } = render(<ColorSwatch color="red;background:url(x)" />)
    expect(screen.getByText('red;background:url(x)')).toBeInTheDocument()
    const dot = container.querySelector('[aria-hidden]') as HTMLElement
    expect(dot.getAttribute('style') ?? '').not.toContain('url(')
    expect(dot.className).not.toContain('red')
  })
})

let mock: MockAdapter
beforeEach(async () => {
  mock = new MockAdapter(api)
  mock.onGet('/settings').reply(200, { data: {} })
  await fetchCompanySettings()
  mock.onGet('/products').reply(200, { data: [], total: 0 })
  mock.onGet('/product-groups').reply(200, { data: [] })
  mock.onGet('/units').reply(200, {
    data: [
      { id: 'u1', name: 'viên' },
      { id: 'u2', name: 'Hộp' },
    ],
  })
  URL.createObjectURL = vi.fn(() => 'blob:chosen')
  URL.revokeObjectURL = vi.fn()
})
afterEach(() => mock.restore())

describe('products page', () => {
  it('previews a unit row and keeps a new product whose image upload fails, reporting the upload error', async () => {
    mock.onPost('/products').reply(200, { data: { id: 'p9' } })
    mock.onPost('/products/p9/image').reply(413, { error: 'Ảnh quá 5MB' })
    render(
      <MemoryRouter>
        <ProductsPage />
        <DialogHost />
      </MemoryRouter>,
    )
    await userEvent.click(await screen.findByRole('button', { name: 'Thêm hàng' }))
    const form = screen.getByRole('dialog', { name: 'Thêm hàng hoá' })
    await userEvent.type(within(form).getByLabelText(/^Tên hàng/), 'Viên sủi')
    await userEvent.click(within(form).getByRole('combobox', { name: /Đơn vị tính/ }))
    await userEvent.click(within(form).getByRole('option', { name: 'viên' }))
    await userEvent.click(within(form).getByRole('button', { name: 'Thêm ĐVT' }))
    expect(within(form).getByText('Nhập tên đơn vị và hệ số quy đổi để xem ví dụ')).toBeInTheDocument()
    await userEvent.click(within(form).getByRole('combobox', { name: 'Tên ĐVT (vd Hộp) 1' }))
    // The base unit is not offered as a conversion unit.
    expect(within(form).queryByRole('option', { name: 'viên' })).toBeNull()
    await userEvent.click(within(form).getByRole('option', { name: 'Hộp' }))
    const factor = within(form).getByLabelText('Hệ số quy đổi 1')
    await userEvent.clear(factor)
    await userEvent.type(factor, '6')
    await userEvent.type(within(form).getByLabelText('Giá bán 1'), '150000')
    expect(within(form).getByText(/^1 Hộp =.*đơn vị cơ sở/).textContent).toBe(
      '1 Hộp = 6 viên (đơn vị cơ sở) · giá bán 150.000\u00a0₫/Hộp',
    )
    fireEvent.change(within(form).getByLabelText('Hình ảnh sản phẩm', { selector: 'input' }), {
      target: { files: [new File(['x'], 'a.png', { type: 'image/png' })] },
    })
    await userEvent.click(within(form).getByRole('button', { name: 'Lưu' }))
    expect(await screen.findByText('Ảnh quá 5MB')).toBeInTheDocument()
    expect(screen.queryByRole('dialog', { name: 'Thêm hàng hoá' })).toBeNull()
    const sent = JSON.parse(mock.history.post[0].data as string)
    expect(sent).toMatchObject({
      name: 'Viên sủi',
      unit: 'viên',
      units: [{ unit_name: 'Hộp', conversion_factor: 6, unit_price: 150000 }],
    })
    expect(mock.history.post[1].url).toBe('/products/p9/image')
    expect(mock.history.post[1].timeout).toBe(0)
    expect(mock.history.post[1].data).toBeInstanceOf(FormData)
  })

  it('the name refusal leaves as soon as a name is typed', async () => {
    render(
      <MemoryRouter>
        <ProductsPage />
      </MemoryRouter>,
    )
    await userEvent.click(await screen.findByRole('button', { name: 'Thêm hàng' }))
    const form = screen.getByRole('dialog', { name: 'Thêm hàng hoá' })
    await userEvent.click(within(form).getByRole('button', { name: 'Lưu' }))
    expect(await within(form).findByText('Bắt buộc nhập tên')).toBeInTheDocument()
    await userEvent.type(within(form).getByLabelText(/^Tên hàng/), 'Bia')
    expect(within(form).queryByText('Bắt buộc nhập tên')).toBeNull()
    expect(mock.history.post.length).toBe(0)
  })

  it('a nameless row with figures stops the save with the row and section messages', async () => {
    render(
      <MemoryRouter>
        <ProductsPage />
      </MemoryRouter>,
    )
    await userEvent.click(await screen.findByRole('button', { name: 'Thêm hàng' }))
    const form = screen.getByRole('dialog', { name: 'Thêm hàng hoá' })
    await userEvent.type(within(form).getByLabelText(/^Tên hàng/), 'Bia')
    await userEvent.click(within(form).getByRole('combobox', { name: /Đơn vị tính/ }))
    await userEvent.click(within(form).getByRole('option', { name: 'viên' }))
    await userEvent.click(within(form).getByRole('button', { name: 'Thêm ĐVT' }))
    const factor = within(form).getByLabelText('Hệ số quy đổi 1')
    await userEvent.clear(factor)
    await userEvent.type(factor, '2')
    await userEvent.click(within(form).getByRole('button', { name: 'Lưu' }))
    expect(
      await within(form).findByText('Dòng quy đổi 1 đã nhập hệ số/giá nhưng chưa chọn tên đơn vị — chưa lưu được'),
    ).toBeInTheDocument()
    expect(
      within(form).getByText('Chưa chọn tên đơn vị — chọn trong danh sách hoặc gõ tên mới để tạo, hoặc xoá dòng'),
    ).toBeInTheDocument()
    await waitFor(() => expect(mock.history.post.length).toBe(0))
  })
})
