import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { DialogHost } from '../../components/DialogHost'
import { NoticeDialog } from '../../components/NoticeDialog'
import { t } from '../../i18n'
import {
  DebtAdjustmentsPage,
  DebtNettingListPage,
  adjustmentFromStored,
  clampNetting,
  dateToSend,
  nettingMax,
  validateAdjustment,
} from './DebtNettingPage'
import { adjustmentBody, adjustmentForm, nettingBody, nettingForm } from './model'
import { todayIso, toSeconds } from '../../lib/format'

let mock: MockAdapter
const stored = {
  id: 'n1',
  netting_no: 'DT2601-0001',
  netting_date: Date.UTC(2026, 0, 3, 9, 30) / 1000,
  kind: 'netting',
  customer_id: 'k1',
  customer_name: 'Cô Ba',
  supplier_id: 's1',
  supplier_name: 'Nhà máy Giấy',
  receivable_amount: 1_000_000,
  payable_amount: 1_000_000,
  netted_amount: 1_000_000,
  note: 'cũ',
  updated_at: 1767430000,
}
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/customers').reply(200, { data: [{ id: 'k1', name: 'Cô Ba' }], total: 1 })
  mock.onGet('/suppliers').reply(200, { data: [{ id: 's1', name: 'Nhà máy Giấy' }], total: 1 })
  mock.onGet('/debt-nettings').reply(200, { data: [stored], total: 1 })
  mock.onGet('/debt-nettings/n1').reply(200, { data: stored })
})
afterEach(() => mock.restore())

const renderPage = (node: React.ReactNode) =>
  render(
    <MemoryRouter>
      {node}
      <DialogHost />
      <NoticeDialog />
    </MemoryRouter>,
  )

describe('netting rules', () => {
  it.each([
    { typed: 4_000_000, max: 3_000_000, want: 3_000_000 },
    { typed: 4_000_000, max: 0, want: 4_000_000 },
    { typed: -5, max: 3_000_000, want: 0 },
  ])('typing $typed with the largest netting $max leaves $want', ({ typed, max, want }) => {
    expect(clampNetting(typed, max)).toBe(want)
  })

  it.each([
    {
      name: 'a new netting',
      edited: null,
      c: 'k1',
      s: 's1',
      b: { receivable: 5_000_000, payable: 3_000_000 },
      want: 3_000_000,
    },
    {
      name: 'the edited pair gets its own amount back',
      edited: stored,
      c: 'k1',
      s: 's1',
      b: { receivable: 0, payable: 200_000 },
      want: 1_000_000,
    },
    {
      name: 'another customer gets nothing back on its side',
      edited: stored,
      c: 'k2',
      s: 's1',
      b: { receivable: 300_000, payable: 0 },
      want: 300_000,
    },
  ])('$name', ({ edited, c, s, b, want }) => {
    expect(nettingMax(b, edited, c, s)).toBe(want)
  })

  it('keeps the stored seconds while the day is unchanged', () => {
    expect(dateToSend('2026-01-03', stored.netting_date)).toBe(stored.netting_date)
    expect(dateToSend('2026-01-04', stored.netting_date)).toBe(Date.UTC(2026, 0, 4) / 1000)
  })

  it.each([
    { d: { direction: 'increase', adjust_amount: 5 }, want: { direction: 'increase', amount: 5 } },
    { d: { netted_amount: -7 }, want: { direction: 'increase', amount: 7 } },
    { d: { netted_amount: 9 }, want: { direction: 'decrease', amount: 9 } },
  ])('a stored adjustment $d reads as $want', ({ d, want }) => {
    expect(
      adjustmentFromStored({ id: 'x', netting_no: 'DCN1', netting_date: 0, supplier_id: 's1', ...d }),
    ).toMatchObject({ entity_type: 'supplier', entity_id: 's1', ...want })
  })

  it.each([
    ['an edit keeps the stored seconds', false, true, stored.netting_date],
    ['a copy is dated today', true, false, toSeconds(todayIso())],
  ] as const)('%s', (_name, copy, editing, date) => {
    const f = nettingForm(stored, copy)
    expect(nettingBody(f, editing ? stored : null)).toEqual({
      netting_date: date,
      customer_id: 'k1',
      supplier_id: 's1',
      receivable_amount: 1_000_000,
      payable_amount: 1_000_000,
      note: 'cũ',
    })
    const adj = { ...stored, kind: 'adjustment', direction: 'decrease', adjust_amount: 40_000, note: ' sai sổ ' }
    expect(adjustmentBody(adjustmentForm(adj, copy), editing ? adj : null)).toEqual({
      kind: 'adjustment',
      entity_type: 'customer',
      entity_id: 'k1',
      direction: 'decrease',
      amount: 40_000,
      note: 'sai sổ',
      adjustment_date: date,
    })
  })

  it('refuses a reason of blanks', () => {
    expect(
      validateAdjustment(
        { date: '2026-01-01', entity_type: 'customer', entity_id: 'k1', direction: 'increase', amount: 5, note: '   ' },
        t,
      ),
    ).toEqual({ note: 'Vui lòng nhập lý do' })
  })
})

describe('netting pages', () => {
  it('editing only the note sends the stored date seconds and the edit stamp', async () => {
    mock.onGet('/debt-nettings/balances').reply(200, { data: { receivable: 0, payable: 200_000 } })
    mock.onPut('/debt-nettings/n1').reply(200, { data: stored })
    renderPage(<DebtNettingListPage />)
    await userEvent.click(await screen.findByRole('button', { name: 'Sửa: DT2601-0001' }))
    const dialog = await screen.findByRole('dialog', { name: 'Sửa DT2601-0001' })
    expect(await within(dialog).findByText('Đối trừ tối đa:')).toBeInTheDocument()
    await waitFor(() =>
      expect(within(dialog).getByText('Đối trừ tối đa:').nextSibling).toHaveTextContent('1.000.000 ₫'),
    )
    const note = within(dialog).getByRole('textbox', { name: 'Ghi chú' })
    await userEvent.clear(note)
    await userEvent.paste('mới')
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.put).toHaveLength(1))
    expect(JSON.parse(mock.history.put[0].data)).toEqual({
      netting_date: stored.netting_date,
      customer_id: 'k1',
      supplier_id: 's1',
      receivable_amount: 1_000_000,
      payable_amount: 1_000_000,
      note: 'mới',
      expected_updated_at: 1767430000,
    })
  }, 30_000)

  it('the adjustment page lists its own kind and sends an adjustment', async () => {
    mock.onPost('/debt-nettings').reply(200, { data: { id: 'd1' } })
    renderPage(<DebtAdjustmentsPage />)
    await userEvent.click(await screen.findByRole('button', { name: 'Điều chỉnh công nợ' }))
    await waitFor(() =>
      expect(mock.history.get.find((r) => r.url === '/debt-nettings')?.params).toMatchObject({ kind: 'adjustment' }),
    )
    const dialog = screen.getByRole('dialog', { name: 'Phiếu điều chỉnh công nợ' })
    await userEvent.click(within(dialog).getByRole('combobox', { name: 'Khách hàng' }))
    await userEvent.click(await screen.findByRole('option', { name: 'Cô Ba' }))
    await userEvent.type(within(dialog).getByRole('textbox', { name: /Số tiền điều chỉnh/ }), '150000')
    await userEvent.type(within(dialog).getByRole('textbox', { name: /Lý do/ }), '  chênh lệch sổ  ')
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toMatchObject({
      kind: 'adjustment',
      entity_type: 'customer',
      entity_id: 'k1',
      direction: 'increase',
      amount: 150_000,
      note: 'chênh lệch sổ',
    })
  })
})
