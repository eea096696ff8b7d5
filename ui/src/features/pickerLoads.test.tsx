import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import type { ReactNode } from 'react'
import { MemoryRouter } from 'react-router'
import { api } from '../api/client'
import { DialogHost } from '../components/DialogHost'
import { NoticeDialog } from '../components/NoticeDialog'
import { CustomersPage } from './customers/CustomersPage'
import { DebtNettingListPage } from './debt-netting/DebtNettingPage'
import { InternalTransfersPage } from './internal-transfers/InternalTransfersPage'
import { ProductsPage } from './products/ProductsPage'
import { PurchasesPage } from './purchases/PurchasesPage'
import { SalesPage } from './sales/SalesPage'
import { PurchaseDetailPage } from './sales-reports/PurchaseDetailPage'
import { SalesDetailPage } from './sales-reports/SalesDetailPage'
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

/** The page with the dialogs it opens; every list not set up by the case answers empty. */
function showPage(page: ReactNode) {
  mock.onGet('/settings').reply(200, { data: {} })
  mock.onGet(/.*/).reply(200, { data: [], total: 0 })
  render(
    <MemoryRouter>
      {page}
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )
}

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
  {
    // It also offers to add a typed name, which it must not while it cannot tell whether the name exists.
    kind: 'customer of a debt netting',
    page: <DebtNettingListPage />,
    create: 'Tạo phiếu đối trừ',
    form: 'Đối trừ công nợ',
    picker: 'Khách hàng',
    path: '/customers',
    rows: [{ id: 'c1', code: 'KH1', name: 'Chị Lan' }],
    option: 'KH1 - Chị Lan',
  },
  {
    kind: 'group of a customer',
    page: <CustomersPage />,
    create: 'Thêm KH',
    form: 'Thêm khách hàng',
    picker: 'Nhóm KH',
    path: '/customer-groups',
    rows: [{ id: 'g1', name: 'Khách sỉ' }],
    option: 'Khách sỉ',
  },
  {
    kind: 'group of a product',
    page: <ProductsPage />,
    create: 'Thêm hàng',
    form: 'Thêm hàng hoá',
    picker: 'Nhóm hàng',
    path: '/product-groups',
    rows: [{ id: 'g1', name: 'Nước ngọt' }],
    option: 'Nước ngọt',
  },
  {
    kind: 'unit of a product',
    page: <ProductsPage />,
    create: 'Thêm hàng',
    form: 'Thêm hàng hoá',
    picker: 'Đơn vị tính',
    path: '/units',
    rows: [{ id: 'u1', name: 'Thùng' }],
    option: 'Thùng',
  },
]

describe('a picker whose list could not be loaded', () => {
  it.each(cases)('$kind says so and loads again from "Thử lại"', async (c) => {
    mock.onGet(c.path).reply(() => (down ? [500, { error: 'Lỗi máy chủ' }] : [200, { data: c.rows, total: 1 }]))
    showPage(c.page)
    await userEvent.click(await screen.findByRole('button', { name: c.create }))
    const form = await screen.findByRole('dialog', { name: c.form })
    const picker = await within(form).findByRole('combobox', { name: c.picker })
    await waitFor(() => expect(picker).toHaveTextContent('Không tải được danh sách'))
    await userEvent.click(picker)
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent(`${FAILED}Thử lại`)
    // No creation beside the failure: the typed name may well be in the list that failed.
    await userEvent.keyboard('Mới')
    expect(screen.queryByRole('button', { name: 'Thêm "Mới"' })).toBeNull()
    await userEvent.keyboard('{Backspace>3/}')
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

// The partner or group filter of a list: a failed list must not pass for
// "all" with nothing else to pick.
const filters = [
  {
    kind: 'customer filter of the sale list',
    page: <SalesPage />,
    picker: 'Khách hàng',
    path: '/customers',
    name: 'Chị Lan',
  },
  {
    kind: 'supplier filter of the purchase list',
    page: <PurchasesPage />,
    picker: 'Nhà cung cấp',
    path: '/suppliers',
    name: 'Công ty Hoà Phát',
  },
  {
    kind: 'customer filter of the sales detail report',
    page: <SalesDetailPage />,
    picker: 'Khách hàng',
    path: '/customers',
    name: 'Chị Lan',
  },
  {
    kind: 'supplier filter of the purchase detail report',
    page: <PurchaseDetailPage />,
    picker: 'NCC',
    path: '/suppliers',
    name: 'Công ty Hoà Phát',
  },
  {
    kind: 'group filter of the customer list',
    page: <CustomersPage />,
    picker: 'Nhóm',
    path: '/customer-groups',
    name: 'Khách sỉ',
  },
]

describe('a list filter whose choices could not be loaded', () => {
  it.each(filters)('$kind shows loading, then the failure, and loads again from "Thử lại"', async (c) => {
    let answer: (v: [number, unknown]) => void = () => undefined
    mock.onGet(c.path).replyOnce(() => new Promise((r) => (answer = r)))
    mock
      .onGet(c.path)
      .reply(() => (down ? [500, { error: 'Lỗi máy chủ' }] : [200, { data: [{ id: 'p1', name: c.name }], total: 1 }]))
    showPage(c.page)
    const picker = await screen.findByRole('combobox', { name: c.picker })
    await waitFor(() => expect(picker).toHaveTextContent('Đang tải'))
    answer([500, { error: 'Lỗi máy chủ' }])
    await waitFor(() => expect(picker).toHaveTextContent('Không tải được danh sách'))
    await userEvent.click(picker)
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent(`${FAILED}Thử lại`)

    down = false
    await userEvent.click(within(alert).getByRole('button', { name: 'Thử lại' }))
    await userEvent.click(await screen.findByRole('option', { name: c.name }))
    expect(screen.getByRole('combobox', { name: c.picker })).toHaveTextContent(c.name)
    expect(screen.queryByRole('alert')).toBeNull()
  })
})

// The groups tab of a list is the same load: a failure is not an empty table.
describe('the groups tab whose groups could not be loaded', () => {
  it('shows the failure and loads the groups again from "Thử lại"', async () => {
    mock
      .onGet('/customer-groups')
      .reply(() =>
        down ? [500, { error: 'Lỗi máy chủ' }] : [200, { data: [{ id: 'g1', name: 'Khách sỉ' }], total: 1 }],
      )
    showPage(<CustomersPage />)
    await userEvent.click(await screen.findByRole('tab', { name: 'Nhóm KH' }))
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent('Lỗi máy chủ')
    expect(screen.queryByText('Khách sỉ')).toBeNull()

    down = false
    await userEvent.click(within(alert).getByRole('button', { name: 'Thử lại' }))
    expect(await screen.findByText('Khách sỉ')).toBeInTheDocument()
    expect(screen.queryByRole('alert')).toBeNull()
  })
})
