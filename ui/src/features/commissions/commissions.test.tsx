import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { useAuthStore } from '../../stores/auth'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { t } from '../../i18n'
import { useNoticeStore } from '../../stores/notice'
import { ProductCommissionsPage, ruleBody, validateRule, type RuleForm } from './ProductCommissionsPage'
import { KpiTiersPage, validateTier, type TierForm } from './KpiTiersPage'
import { GroupCommissionsPage, changedRates } from './GroupCommissionsPage'

const JAN1 = Date.UTC(2025, 0, 1) / 1000
const rule = {
  id: 'r1',
  target_type: 'product',
  target_id: 'p1',
  target_code: 'SP01',
  target_name: 'Bia lon',
  commission_type: 'fixed',
  value: 1000,
  valid_from: JAN1,
  valid_to: null,
}
const pctRule = {
  id: 'r2',
  target_type: 'group',
  target_id: 'g1',
  target_code: null,
  target_name: 'Nước ngọt',
  commission_type: 'pct',
  value: 2.5,
  valid_from: JAN1,
  valid_to: Date.UTC(2025, 11, 31) / 1000,
}
const tier = {
  id: 't1',
  employee_id: 'e1',
  employee_name: 'Lê Hoa',
  revenue_from: 50000000,
  pct: 1.5,
  valid_from: JAN1,
  valid_to: null,
}

let mock: MockAdapter
beforeEach(() => {
  useAuthStore.getState().setSession({ id: 'o', username: 'o', role: 'owner' }, 'a', 'r')
  // Notices live in a store of their own; one test's must not stand in the next.
  useNoticeStore.setState({ notice: null })
  mock = new MockAdapter(api)
  mock.onGet('/product-commissions').reply(200, { data: [rule, pctRule] })
  mock.onGet('/kpi-tiers').reply(200, { data: [tier] })
  mock.onGet('/products').reply(200, {
    data: [
      { id: 'p1', code: 'SP01', name: 'Bia lon' },
      { id: 'p2', code: 'SP02', name: 'Bia chai' },
    ],
    total: 2,
  })
  mock.onGet('/product-groups').reply(200, { data: [{ id: 'g1', name: 'Nước ngọt' }] })
  mock.onGet('/employees').reply(200, { data: [{ id: 'e1', full_name: 'Lê Hoa' }], total: 1 })
})
afterEach(() => mock.restore())

const mount = (page: React.ReactNode) =>
  render(
    <MemoryRouter>
      {page}
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )

const OVERLAP =
  'Thời gian hiệu lực bị CHỒNG với quy tắc hoa hồng đang có của hàng này (1000đ/đơn vị cơ sở từ 01/01/2025 đến không thời hạn). Hãy sửa ngày kết thúc của quy tắc cũ hoặc chọn khoảng thời gian khác.'

describe('commission rule values', () => {
  it('a fixed commission shows with thousands separators, a percentage with a comma and "%"', async () => {
    mount(<ProductCommissionsPage />)
    const fixed = await screen.findByRole('row', { name: /Bia lon/ })
    expect(within(fixed).getByRole('cell', { name: '1.000' })).toBeInTheDocument()
    expect(within(fixed).getByRole('cell', { name: 'Không giới hạn' })).toBeInTheDocument()
    const pct = screen.getByRole('row', { name: /Nước ngọt/ })
    expect(within(pct).getByRole('cell', { name: '2,5%' })).toBeInTheDocument()
    expect(within(pct).getByRole('cell', { name: '31/12/2025' })).toBeInTheDocument()
  })

  it('a failed list load shows the error state, not the rows of before', async () => {
    mount(<ProductCommissionsPage />)
    await screen.findByRole('row', { name: /Bia lon/ })
    mock.onGet('/product-commissions').reply(500, { error: 'Máy chủ bận' })
    mock.onDelete('/product-commissions/r1').reply(200, { data: { deleted: true } })
    await userEvent.click(screen.getByRole('button', { name: 'Xoá: SP01 Bia lon' }))
    await userEvent.click(await screen.findByRole('button', { name: 'Đồng ý' }))
    expect(await screen.findByText('Máy chủ bận')).toBeInTheDocument()
    expect(screen.queryByRole('row', { name: /Bia lon/ })).not.toBeInTheDocument()
  })

  it.each<[Partial<RuleForm>, string | null]>([
    [{ target_id: '' }, 'Vui lòng chọn đối tượng và nhập giá trị hoa hồng lớn hơn 0'],
    [{ value: 0 }, 'Vui lòng chọn đối tượng và nhập giá trị hoa hồng lớn hơn 0'],
    [{ value: 100.01 }, 'Phần trăm không được vượt 100%'],
    [{ value: 100 }, null],
    [{ commission_type: 'fixed', value: 25000 }, null],
  ])('rule %j → %s', (change, text) => {
    const base: RuleForm = {
      target_type: 'product',
      target_id: 'p1',
      commission_type: 'pct',
      value: 2,
      valid_from: '2025-01-01',
      valid_to: '',
    }
    expect(validateRule({ ...base, ...change }, t)).toBe(text)
  })

  it('a rule is sent with midnight-UTC days and null for an open end', () => {
    expect(
      ruleBody({
        target_type: 'group',
        target_id: 'g1',
        commission_type: 'fixed',
        value: 1500.4,
        valid_from: '2025-01-01',
        valid_to: '',
      }),
    ).toEqual({
      target_type: 'group',
      target_id: 'g1',
      commission_type: 'fixed',
      value: 1500,
      valid_from: JAN1,
      valid_to: null,
    })
  })

  it.each([
    [{ employee_id: '', pct: 2 }, 'Vui lòng chọn nhân viên và nhập % hoa hồng lớn hơn 0'],
    [{ employee_id: 'e1', pct: 0 }, 'Vui lòng chọn nhân viên và nhập % hoa hồng lớn hơn 0'],
    [{ employee_id: 'e1', pct: 120 }, 'Phần trăm không được vượt 100%'],
  ])('tier %j → %s', (change, text) => {
    const base: TierForm = { employee_id: 'e1', revenue_from: 0, pct: 1, valid_from: '2025-01-01', valid_to: '' }
    expect(validateTier({ ...base, ...change }, t)).toBe(text)
  })
})

type Outcome = 'refused' | 'overlap' | 'deleteFails' | 'bothOk'
const kinds = [
  {
    name: 'product rule',
    path: '/product-commissions',
    oldId: 'r1',
    page: () => <ProductCommissionsPage />,
    row: /Bia lon/,
    editButton: 'Sửa: SP01 Bia lon',
    dialog: 'Sửa hoa hồng sản phẩm',
    overlapHint: t('master.productCommissions.overlapHint'),
    bothText: /Rule mới đã được lưu, nhưng không xoá được rule cũ \(Rule đang được dùng\)\. Hiện có CẢ HAI rule/,
  },
  {
    name: 'revenue tier',
    path: '/kpi-tiers',
    oldId: 't1',
    page: () => <KpiTiersPage />,
    row: /Lê Hoa/,
    editButton: 'Sửa: Lê Hoa',
    dialog: 'Sửa bậc KPI',
    overlapHint: t('master.kpiTiers.overlapHint'),
    bothText: /Bậc mới đã được lưu, nhưng không xoá được bậc cũ \(Rule đang được dùng\)\. Hiện có CẢ HAI bậc/,
  },
]

describe.each(kinds)('editing a $name', (kind) => {
  const listLoads = () => mock.history.get.filter((r) => r.url === kind.path).length

  it.each<[Outcome]>([['refused'], ['overlap'], ['deleteFails'], ['bothOk']])('%s', async (outcome) => {
    if (outcome === 'refused')
      mock.onPost(kind.path).reply(400, { error: 'Ngày kết thúc phải sau hoặc bằng ngày bắt đầu' })
    else if (outcome === 'overlap') mock.onPost(kind.path).reply(409, { error: OVERLAP })
    else mock.onPost(kind.path).reply(200, { data: { id: 'new' } })
    if (outcome === 'deleteFails')
      mock.onDelete(`${kind.path}/${kind.oldId}`).reply(500, { error: 'Rule đang được dùng' })
    else mock.onDelete(`${kind.path}/${kind.oldId}`).reply(200, { data: { deleted: true } })

    mount(kind.page())
    await screen.findByRole('row', { name: kind.row })
    await userEvent.click(screen.getByRole('button', { name: kind.editButton }))
    const dialog = await screen.findByRole('dialog', { name: kind.dialog })
    const before = listLoads()
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))

    if (outcome === 'refused' || outcome === 'overlap') {
      const alert = await within(dialog).findByRole('alert')
      expect(alert).toHaveTextContent(outcome === 'refused' ? 'Ngày kết thúc phải sau hoặc bằng ngày bắt đầu' : OVERLAP)
      if (outcome === 'overlap') expect(alert).toHaveTextContent(kind.overlapHint)
      else expect(alert).not.toHaveTextContent(kind.overlapHint)
      expect(mock.history.delete).toHaveLength(0)
      expect(listLoads()).toBe(before)
      expect(screen.getByRole('dialog', { name: kind.dialog })).toBeInTheDocument()
      return
    }
    await waitFor(() => expect(screen.queryByRole('dialog', { name: kind.dialog })).not.toBeInTheDocument())
    expect(mock.history.post).toHaveLength(1)
    expect(mock.history.delete.map((r) => r.url)).toEqual([`${kind.path}/${kind.oldId}`])
    await waitFor(() => expect(listLoads()).toBe(before + 1))
    if (outcome === 'deleteFails') {
      const notice = await screen.findByRole('dialog', { name: 'Không thực hiện được' })
      expect(notice).toHaveTextContent(kind.bothText)
    } else {
      expect(screen.queryByRole('dialog', { name: 'Không thực hiện được' })).not.toBeInTheDocument()
    }
  })
})

describe('group rates', () => {
  const groups = [
    { group_id: 'g1', group_code: 'NH01', group_name: 'Nước ngọt', product_count: 4, pct: 2, valid_from: JAN1 },
    { group_id: 'g2', group_code: null, group_name: 'Bánh kẹo', product_count: 0, pct: null, valid_from: null },
    { group_id: 'g3', group_code: 'NH03', group_name: 'Sữa', product_count: 2, pct: 1.25, valid_from: null },
  ]
  it('only changed groups are sent, 0 as null', () => {
    expect(changedRates(groups, { g1: 0, g2: 0, g3: 1.25 })).toEqual([{ group_id: 'g1', pct: null }])
    expect(changedRates(groups, { g1: 2, g2: 3.5, g3: 1.25 + 1e-12 })).toEqual([{ group_id: 'g2', pct: 3.5 }])
  })

  it('setting a group from 2 to 0 saves that group alone and reloads; the start day column reads as the Part says', async () => {
    mock.onGet('/product-commissions/group-rates').reply(200, { data: groups })
    mock.onPut('/product-commissions/group-rates').reply(200, { data: { saved: 1 } })
    mount(<GroupCommissionsPage />)
    const row = await screen.findByRole('row', { name: /Nước ngọt/ })
    expect(within(row).getByRole('cell', { name: '01/01/2025' })).toBeInTheDocument()
    expect(within(screen.getByRole('row', { name: /Bánh kẹo/ })).getAllByRole('cell', { name: '—' })).toHaveLength(2)
    expect(within(screen.getByRole('row', { name: /Sữa/ })).getByRole('cell', { name: 'Mọi đơn' })).toBeInTheDocument()
    const save = screen.getByRole('button', { name: 'Lưu' })
    expect(save).toBeDisabled()
    const box = screen.getByRole('textbox', { name: '% hoa hồng: Nước ngọt' })
    await userEvent.clear(box)
    await userEvent.type(box, '0')
    await userEvent.tab()
    expect(save).toBeEnabled()
    await userEvent.click(save)
    await screen.findByText('Đã lưu % hoa hồng')
    expect(JSON.parse(mock.history.put[0].data)).toEqual({ rates: [{ group_id: 'g1', pct: null }] })
    expect(mock.history.get.filter((r) => r.url === '/product-commissions/group-rates')).toHaveLength(2)
  })

  it('a rate above 100 is refused before sending; a server refusal shows its text', async () => {
    mock.onGet('/product-commissions/group-rates').reply(200, { data: groups })
    mock
      .onPut('/product-commissions/group-rates')
      .reply(403, { error: 'Chỉ người có quyền Cấu hình hệ thống mới đổi được % hoa hồng theo nhóm hàng.' })
    mount(<GroupCommissionsPage />)
    const box = await screen.findByRole('textbox', { name: '% hoa hồng: Sữa' })
    await userEvent.clear(box)
    await userEvent.type(box, '150')
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    expect(await screen.findByText('% hoa hồng không được vượt 100%')).toBeInTheDocument()
    expect(mock.history.put).toHaveLength(0)
    await userEvent.clear(box)
    await userEvent.type(box, '3')
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    expect(
      await screen.findByText('Chỉ người có quyền Cấu hình hệ thống mới đổi được % hoa hồng theo nhóm hàng.'),
    ).toBeInTheDocument()
  })
})
