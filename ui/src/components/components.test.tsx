import { describe, expect, it, vi } from 'vitest'
import { act, render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { MemoryRouter } from 'react-router'
import { useState } from 'react'
import { DataTable, compareValues, pageButtons, type Column } from './DataTable'
import { DateField, parseDayText } from './DateField'
import { NumberField } from './NumberField'
import { NoticeDialog } from './NoticeDialog'
import { DialogHost } from './DialogHost'
import { confirmAsk, toast } from '../stores/dialogs'
import { openNotice } from '../stores/notice'
import { docHref } from './DocLink'
import { sendWithConfirm, ConfirmDeclined } from '../api/confirm'

type Row = { id: number; code: string; name: string; note?: string }
const cols: Column<Row>[] = [
  { key: 'code', title: 'Mã' },
  { key: 'name', title: 'Tên' },
  { key: 'note', title: 'Ghi chú', defaultHidden: true },
]

describe('DataTable', () => {
  it('sorts texts 10, 9 and the empty text ascending as 9, 10, empty, and descending the other way', async () => {
    const rows = [
      { id: 1, code: '10', name: 'a' },
      { id: 2, code: '', name: 'b' },
      { id: 3, code: '9', name: 'c' },
    ]
    render(<DataTable columns={cols} rows={rows} rowKey={(r) => r.id} />)
    const codes = () =>
      screen
        .getAllByRole('row')
        .slice(1)
        .map((r) => within(r).getAllByRole('cell')[0].textContent)
    await userEvent.click(screen.getByRole('button', { name: 'Mã' }))
    expect(codes()).toEqual(['9', '10', ''])
    await userEvent.click(screen.getByRole('button', { name: 'Mã' }))
    expect(codes()).toEqual(['', '10', '9'])
  })

  it('a paged table without onSortChange never sorts locally', () => {
    render(
      <DataTable
        columns={cols}
        rows={[{ id: 1, code: 'b', name: 'x' }]}
        paging={{ page: 1, limit: 20, total: 1, onPageChange: () => {} }}
      />,
    )
    expect(screen.queryByRole('button', { name: 'Mã' })).toBeNull()
  })

  it('hidden columns survive a reload and "Mặc định" restores the default set', async () => {
    const { unmount } = render(<DataTable tableId="t1" columns={cols} rows={[]} />)
    expect(screen.queryByRole('columnheader', { name: 'Ghi chú' })).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: /Cột/ }))
    await userEvent.click(screen.getByRole('checkbox', { name: 'Tên' }))
    expect(JSON.parse(localStorage.getItem('mervane.cols.t1')!)).toEqual(['note', 'name'])
    unmount()
    render(<DataTable tableId="t1" columns={cols} rows={[]} />)
    expect(screen.queryByRole('columnheader', { name: 'Tên' })).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: /Cột/ }))
    await userEvent.click(screen.getByRole('button', { name: 'Mặc định' }))
    expect(screen.getByRole('columnheader', { name: 'Tên' })).toBeInTheDocument()
    expect(screen.queryByRole('columnheader', { name: 'Ghi chú' })).toBeNull()
  })

  it('a table with one pickable column shows no column picker; no rows shows "Chưa có dữ liệu"', () => {
    render(<DataTable columns={[{ key: 'code', title: 'Mã' }, { key: 'actions' }]} rows={[]} />)
    expect(screen.queryByRole('button', { name: /Cột/ })).toBeNull()
    expect(screen.getByText('Chưa có dữ liệu')).toBeInTheDocument()
  })

  it.each([
    [10, 20, [7, 8, 9, 10, 11, 12, 13]],
    [19, 20, [14, 15, 16, 17, 18, 19, 20]],
    [2, 20, [1, 2, 3, 4, 5, 6, 7]],
    [3, 5, [1, 2, 3, 4, 5]],
  ])('page %s of %s shows buttons %j', (page, last, out) => expect(pageButtons(page, last)).toEqual(out))

  it('paging shows the range line and disables previous on the first page', () => {
    render(
      <DataTable
        columns={cols}
        rows={[{ id: 1, code: 'a', name: 'b' }]}
        paging={{ page: 1, limit: 20, total: 45, onPageChange: () => {} }}
      />,
    )
    expect(screen.getByText('Hiển thị 1–20 / 45')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Trang trước' })).toBeDisabled()
  })

  it('compares numbers numerically and texts by Vietnamese collation', () => {
    expect(compareValues(2, 10)).toBeLessThan(0)
    expect(compareValues('Ánh', 'Bình')).toBeLessThan(0)
  })
})

describe('DateField', () => {
  it.each([
    ['31/02/2024', null],
    ['1-3-2024', '2024-03-01'],
    ['29.02.2024', '2024-02-29'],
    ['29/02/2023', null],
    ['2024-03-01', null],
  ])('parseDayText(%j) = %s', (s, out) => expect(parseDayText(s)).toBe(out))

  function Harness({ start = '' }: { start?: string }) {
    const [v, setV] = useState(start)
    return (
      <>
        <DateField label="Ngày" value={v} onChange={setV} />
        <output data-testid="v">{v}</output>
      </>
    )
  }

  it('an impossible day is refused in sight and leaves the value unchanged; 1-3-2024 becomes 01/03/2024', async () => {
    render(<Harness start="2024-01-05" />)
    const input = screen.getByLabelText('Ngày')
    await userEvent.type(input, '31/02/2024', { initialSelectionStart: 0, initialSelectionEnd: 10 })
    expect(screen.getByText('Định dạng ngày phải là dd/mm/yyyy')).toBeInTheDocument()
    await userEvent.tab()
    // Never dropped without a word: the text stays, marked, with what is expected.
    expect(input).toHaveValue('31/02/2024')
    expect(input).toHaveAttribute('aria-invalid', 'true')
    expect(
      screen.getByText('Ngày "31/02/2024" không hợp lệ — nhập ddmmyyyy, dd/mm/yyyy hoặc dd-mm-yyyy'),
    ).toBeInTheDocument()
    expect(screen.getByTestId('v')).toHaveTextContent('2024-01-05')
    await userEvent.clear(input)
    await userEvent.type(input, '1-3-2024')
    await userEvent.tab()
    expect(input).toHaveValue('01/03/2024')
    expect(screen.getByTestId('v')).toHaveTextContent('2024-03-01')
  })
})

it('NumberField groups while typing and reports the number', async () => {
  const onChange = vi.fn()
  render(<NumberField label="Số tiền" value={0} onChange={onChange} decimals={0} />)
  await userEvent.type(screen.getByLabelText('Số tiền'), '1234567')
  expect(screen.getByLabelText('Số tiền')).toHaveValue('1.234.567')
  expect(onChange).toHaveBeenLastCalledWith(1234567)
})

it('NumberField reports leaving it only when the number changed: clamped, or not yet taken', async () => {
  const onChange = vi.fn()
  const { rerender } = render(<NumberField label="Số lượng" value={12} max={20} onChange={onChange} decimals={0} />)
  const input = screen.getByLabelText('Số lượng')
  await userEvent.click(input)
  await userEvent.tab()
  expect(onChange).not.toHaveBeenCalled()
  await userEvent.clear(input)
  await userEvent.type(input, '25')
  rerender(<NumberField label="Số lượng" value={25} max={20} onChange={onChange} decimals={0} />)
  await userEvent.tab()
  expect(onChange).toHaveBeenLastCalledWith(20)
  expect(input).toHaveValue('20')
})

describe('notice, confirmations and toasts', () => {
  it('a bracketed number of a ref becomes an inline link; the other refs are listed', () => {
    render(
      <MemoryRouter>
        <NoticeDialog />
      </MemoryRouter>,
    )
    act(() =>
      openNotice({
        message: 'Không xoá được: còn phiếu [BH001].',
        kind: 'error',
        refs: [
          { doc_type: 'sale', id: '1', no: 'BH001' },
          { doc_type: 'receipt', id: '2', no: 'PT002' },
          { doc_type: 'debt_netting', id: 'x y', no: 'DCN003' },
        ],
        more: 4,
      }),
    )
    const dialog = screen.getByRole('dialog', { name: 'Có chứng từ liên quan' })
    expect(within(dialog).getByRole('link', { name: 'BH001' })).toHaveAttribute('href', '/sales?open=1')
    expect(within(dialog).getByRole('link', { name: 'PT002' })).toHaveAttribute('href', '/receipts?open=2')
    expect(within(dialog).getByRole('link', { name: 'DCN003' })).toHaveAttribute('href', '/debt-adjustments?open=x%20y')
    expect(within(dialog).getByText('... và 4 chứng từ khác')).toBeInTheDocument()
    expect(within(dialog).queryByText(/\[BH001\]/)).toBeNull()
  })

  it('server text with markup is shown as text, never as HTML', () => {
    render(
      <MemoryRouter>
        <NoticeDialog />
        <DialogHost />
      </MemoryRouter>,
    )
    act(() => openNotice({ message: '<img src=x onerror=alert(1)>', kind: 'error', refs: [], more: 0 }))
    act(() => toast('<b>đậm</b>', 'error'))
    expect(document.querySelector('img')).toBeNull()
    expect(document.querySelector('b')).toBeNull()
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeInTheDocument()
    expect(screen.getByRole('alert')).toHaveTextContent('<b>đậm</b>')
  })

  it('docHref has no link for an unknown type', () => {
    expect(docHref({ doc_type: 'other', id: '1', no: 'X' })).toBeNull()
  })

  it('confirmations queue; Escape answers no, the confirm button yes', async () => {
    render(<DialogHost />)
    let first: Promise<boolean>
    let second: Promise<boolean>
    act(() => {
      first = confirmAsk('Một?')
      second = confirmAsk('Hai?', { confirmLabel: 'Xoá', variant: 'destructive' })
    })
    expect(screen.getByRole('alertdialog')).toHaveTextContent('Một?')
    await userEvent.keyboard('{Escape}')
    await expect(first!).resolves.toBe(false)
    expect(screen.getByRole('alertdialog')).toHaveTextContent('Hai?')
    await userEvent.click(screen.getByRole('button', { name: 'Xoá' }))
    await expect(second!).resolves.toBe(true)
    expect(screen.queryByRole('alertdialog')).toBeNull()
  })

  it('a NeedsConfirm refusal is asked once and the request is sent again with its flag', async () => {
    render(<DialogHost />)
    const refusal = { response: { status: 409, data: { error: 'Quỹ sẽ âm. Tiếp tục? [negative_balance]' } } }
    const send = vi.fn(async (flags: Record<string, boolean>) => {
      if (!flags.confirm_negative_balance) throw refusal
      return 'saved'
    })
    const p = sendWithConfirm(send, { negative_balance: 'confirm_negative_balance' })
    expect(await screen.findByRole('alertdialog')).toHaveTextContent('Quỹ sẽ âm. Tiếp tục?')
    await userEvent.click(screen.getByRole('button', { name: 'Đồng ý' }))
    await expect(p).resolves.toBe('saved')
    expect(send.mock.calls.map((c) => c[0])).toEqual([{}, { confirm_negative_balance: true }])
  })

  it('declining a NeedsConfirm refusal sends nothing more', async () => {
    render(<DialogHost />)
    const send = vi.fn(async () => {
      throw { response: { status: 409, data: { error: 'Vượt hạn mức', code: 'credit_limit' } } }
    })
    const outcome = sendWithConfirm(send, { credit_limit: 'confirm_credit_limit' }).catch((e: unknown) => e)
    await userEvent.click(await screen.findByRole('button', { name: 'Huỷ' }))
    expect(await outcome).toBeInstanceOf(ConfirmDeclined)
    expect(send).toHaveBeenCalledTimes(1)
  })
})

describe('RowDetailDialog fields', () => {
  it('shows names instead of ids, never secrets, and formats by field name', async () => {
    const { extraFields, fieldValue, fieldLabel } = await import('./RowDetailDialog')
    const rec = {
      id: '1',
      customer_id: 'c1',
      customer_name: 'An',
      password_hash: 'x',
      refresh_token: 'y',
      total: 1500,
      created_at: Date.UTC(2024, 0, 2) / 1000,
      vat_pct: 8,
      meta: { a: 1 },
      lines: [{ id: 'l', qty: 2 }],
    }
    expect(extraFields(rec, ['total'])).toEqual(['customer_name', 'created_at', 'vat_pct', 'lines'])
    expect(fieldValue('total', 1500)).toBe('1.500\u00a0₫')
    expect(fieldValue('created_at', rec.created_at)).toBe('02/01/2024')
    expect(fieldValue('vat_pct', 8)).toBe('8%')
    expect(fieldValue('is_active', false)).toBe('Không')
    expect(fieldValue('note', '')).toBe('—')
    expect(fieldLabel('customer_name')).toBe('Khách hàng')
    expect(fieldLabel('some_field')).toBe('Some field')
  })
})
