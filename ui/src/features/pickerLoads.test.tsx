import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import type { ReactNode } from 'react'
import { MemoryRouter } from 'react-router'
import { api } from '../api/client'
import { DialogHost } from '../components/DialogHost'
import { NoticeDialog } from '../components/NoticeDialog'
import { InternalTransfersPage } from './internal-transfers/InternalTransfersPage'
import { SalesPage } from './sales/SalesPage'
import { TransfersPage } from './transfers/TransfersPage'

// A warehouse, account or employee picker whose list could not be loaded
// says so, closed and open, and loads it again from its "Thử lại".

let mock: MockAdapter
let down: boolean
beforeEach(() => {
  mock = new MockAdapter(api)
  down = true
})
afterEach(() => mock.restore())

const FAILED = 'Không tải được danh sách: Lỗi máy chủ'

interface Case {
  kind: string
  page: ReactNode
  create: string
  form: string
  picker: string
  path: string
  rows: Record<string, unknown>[]
  option: string
}

const cases: Case[] = [
  {
    kind: 'warehouse of a transfer line',
    page: <TransfersPage />,
    create: 'Tạo phiếu chuyển',
    form: 'Tạo phiếu điều chuyển kho',
    picker: 'Kho xuất 1',
    path: '/warehouses',
    rows: [{ id: 'w1', name: 'Kho Cửa Hàng' }],
    option: 'Kho Cửa Hàng',
  },
  {
    kind: 'warehouse of a sale line',
    page: <SalesPage />,
    create: 'Tạo đơn bán',
    form: 'Tạo đơn bán hàng',
    picker: 'Kho 1',
    path: '/warehouses',
    rows: [{ id: 'w1', name: 'Kho Cửa Hàng' }],
    option: 'Kho Cửa Hàng',
  },
  {
    kind: 'account of an internal transfer',
    page: <InternalTransfersPage />,
    create: 'Tạo phiếu chuyển tiền',
    form: 'Tạo phiếu chuyển tiền',
    picker: 'Tài khoản xuất',
    path: '/accounts',
    rows: [{ id: 'a1', name: 'Quỹ tiền mặt', type: 'cash', is_active: true }],
    option: 'Quỹ tiền mặt',
  },
  {
    // Its fixed "none" entry must not hide the failure.
    kind: 'employee of a sale',
    page: <SalesPage />,
    create: 'Tạo đơn bán',
    form: 'Tạo đơn bán hàng',
    picker: 'NV Sales',
    path: '/employees',
    rows: [{ id: 'e1', code: 'NV01', full_name: 'Nguyễn Thị Bán', role: 'sales' }],
    option: 'NV01 - Nguyễn Thị Bán',
  },
]

describe('a picker whose list could not be loaded', () => {
  it.each(cases)('$kind says so and loads again from "Thử lại"', async (c) => {
    mock.onGet(c.path).reply(() => (down ? [500, { error: 'Lỗi máy chủ' }] : [200, { data: c.rows, total: 1 }]))
    mock.onGet('/settings').reply(200, { data: {} })
    mock.onGet(/.*/).reply(200, { data: [], total: 0 })
    render(
      <MemoryRouter>
        {c.page}
        <DialogHost />
        <NoticeDialog />
      </MemoryRouter>,
    )
    await userEvent.click(await screen.findByRole('button', { name: c.create }))
    const form = await screen.findByRole('dialog', { name: c.form })
    const picker = await within(form).findByRole('combobox', { name: c.picker })
    await waitFor(() => expect(picker).toHaveTextContent('Không tải được danh sách'))
    await userEvent.click(picker)
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent(`${FAILED}Thử lại`)
    const asked = mock.history.get.filter((r) => r.url === c.path).length

    down = false
    await userEvent.click(within(alert).getByRole('button', { name: 'Thử lại' }))
    await userEvent.click(await screen.findByRole('option', { name: c.option }))
    expect(within(form).getByRole('combobox', { name: c.picker })).toHaveTextContent(c.option)
    // Only this picker's list was asked again.
    expect(mock.history.get.filter((r) => r.url === c.path)).toHaveLength(asked + 1)
    expect(screen.queryByRole('alert')).toBeNull()
  })
})
