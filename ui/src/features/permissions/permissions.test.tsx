import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { PermissionsPage } from './PermissionsPage'
import { roleKeyFromLabel } from './matrix'

const catalogue = {
  features: [
    { key: 'master.customers', group: 'Danh mục', label: 'Khách hàng', hint: 'Danh sách khách' },
    { key: 'ops.sales', group: 'Bán hàng', label: 'Đơn bán' },
  ],
  roles: [
    { key: 'owner', label: 'Chủ', is_system: true },
    { key: 'sales', label: 'Bán hàng', is_system: false },
  ],
  entries: [
    { role: 'sales', feature: 'master.customers', can_view: true, can_add: false, can_edit: false, can_delete: false },
    { role: 'sales', feature: 'ops.sales', allowed: true },
  ],
}

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/permissions').reply(200, { data: catalogue })
})
afterEach(() => mock.restore())

const box = (name: string) => screen.getByRole('checkbox', { name })

describe('permissions page', () => {
  it('defaults are faint (owner ticked), stored entries solid; saving sends every role × feature', async () => {
    render(<PermissionsPage />)
    expect(await screen.findByRole('checkbox', { name: 'Chủ – Khách hàng – Xem' })).toBeChecked()
    expect(box('Chủ – Khách hàng – Xem')).toHaveAttribute('data-default', 'true')
    expect(box('Bán hàng – Khách hàng – Xem')).not.toHaveAttribute('data-default')
    expect(box('Bán hàng – Đơn bán – Xem')).toBeChecked()
    await userEvent.click(box('Bán hàng – Khách hàng – Thêm'))
    mock.onPut('/permissions').reply(200, {})
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    expect(await screen.findByText('Đã lưu')).toBeInTheDocument()
    const sent = JSON.parse(mock.history.put[0].data).entries
    expect(sent).toHaveLength(4)
    expect(sent).toContainEqual({
      role: 'owner',
      feature: 'ops.sales',
      can_view: true,
      can_add: true,
      can_edit: true,
      can_delete: true,
    })
    expect(sent).toContainEqual({
      role: 'sales',
      feature: 'master.customers',
      can_view: true,
      can_add: true,
      can_edit: false,
      can_delete: false,
    })
    expect(box('Chủ – Khách hàng – Xem')).not.toHaveAttribute('data-default')
  })

  it('clicking the "Xem" head of a role viewable everywhere turns view off for all its features', async () => {
    render(<PermissionsPage />)
    const head = await screen.findByRole('button', { name: /Xem cho mọi chức năng \(Bán hàng\)/ })
    expect(head).toHaveAttribute('aria-pressed', 'true')
    await userEvent.click(head)
    expect(box('Bán hàng – Khách hàng – Xem')).not.toBeChecked()
    expect(box('Bán hàng – Đơn bán – Xem')).not.toBeChecked()
  })

  it('system roles offer neither rename nor delete', async () => {
    render(<PermissionsPage />)
    await screen.findByRole('button', { name: 'Đổi tên vai trò: Bán hàng' })
    expect(screen.queryByRole('button', { name: 'Đổi tên vai trò: Chủ' })).toBeNull()
    expect(screen.queryByRole('button', { name: 'Xoá vai trò: Chủ' })).toBeNull()
  })

  it('a new role key follows the label, dropping accented letters', async () => {
    expect(roleKeyFromLabel('Kho phụ')).toBe('kho_ph')
    render(
      <>
        <PermissionsPage />
        <DialogHost />
      </>,
    )
    await userEvent.click(await screen.findByRole('button', { name: 'Thêm role' }))
    const dialog = screen.getByRole('dialog', { name: 'Thêm vai trò' })
    await userEvent.type(within(dialog).getByLabelText('Tên vai trò'), 'Kho phụ')
    expect(within(dialog).getByLabelText('Mã vai trò')).toHaveValue('kho_ph')
    mock.onPost('/roles').reply(409, { error: 'Mã vai trò đã tồn tại', message: 'Mã vai trò đã tồn tại' })
    await userEvent.click(within(dialog).getByRole('button', { name: 'Tạo vai trò' }))
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Mã vai trò đã tồn tại')
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ key: 'kho_ph', label: 'Kho phụ' })
  })
})
