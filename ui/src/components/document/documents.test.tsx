import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { useState } from 'react'
import { MemoryRouter } from 'react-router'
import { api } from '../../api/client'
import { readRefusal, sendWithConfirm, ConfirmDeclined } from '../../api/confirm'
import { usePickerList } from '../../api/pickers'
import { DialogHost } from '../DialogHost'
import { NoticeDialog } from '../NoticeDialog'
import { SelectField } from '../SelectField'
import { DataTable } from '../DataTable'
import { useAuthStore } from '../../stores/auth'
import { DocNumberCell } from './rowCells'
import { QuickCustomerDialog, QuickEmployeeDialog, QuickProductDialog } from './quickDialogs'
import { applySuggestedPrice } from './caches'
import { defaultPayAccount } from './frame'
import { settingOn } from '../../lib/settingFlags'
import {
  breaksWholeUnit,
  discountFromAmount,
  documentTotals,
  lineAmounts,
  lotExpired,
  lotLabel,
  mixedUnits,
  priceForUnit,
  rederivedPurchaseDiscount,
  roundHalfUp,
  stockHint,
  unitFactor,
  unitOptions,
  type ProductLite,
} from './lines'

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
})
afterEach(() => {
  mock.restore()
  useAuthStore.getState().clear()
})

const hop: ProductLite = {
  id: 'p1',
  name: 'Thuốc',
  unit: 'viên',
  units: [
    { unit_name: 'Hộp', conversion_factor: 6 },
    { unit_name: 'Vỉ', conversion_factor: 0 },
    { unit_name: 'Thùng', conversion_factor: -3 },
  ],
}

describe('line arithmetic', () => {
  it.each([
    // quantity, price, discount %, VAT % → gross, discount, VAT, total
    [2.5, 1001, 0, 0, 2503, 0, 0, 2503], // 2502.5 rounds up
    [1, 25, 10, 0, 25, 3, 0, 22], // discount 2.5 rounds up
    [1, 105, 0, 10, 105, 0, 11, 116], // VAT 10.5 rounds up
    [3, 333, 33.33, 8, 999, 333, 53, 719],
    [0, 1000, 10, 10, 0, 0, 0, 0],
  ])('%d × %d, discount %d percent, VAT %d percent', (q, p, d, v, gross, disc, vat, total) => {
    expect(lineAmounts({ quantity: q, unit_price: p, discount_pct: d, vat_pct: v })).toEqual({
      gross,
      discount_amount: disc,
      net: gross - disc,
      vat_amount: vat,
      line_total: total,
    })
  })

  it('halves go toward positive infinity, also below zero', () => {
    expect([roundHalfUp(0.5), roundHalfUp(-0.5), roundHalfUp(-1.5), roundHalfUp(1.15 * 100)]).toEqual([1, 0, -1, 115])
  })

  it.each([
    [5000, 1000, 100], // above gross: cut to gross, 100 %
    [-50, 0, 0],
    [333, 333, 33.3],
  ])('a discount typed as %d on 1 × 1000 becomes %d at %d percent', (typed, amount, pct) => {
    const r = discountFromAmount({ quantity: 1, unit_price: 1000, discount_pct: 0, vat_pct: 10 }, typed)
    expect([r.discount_amount, r.discount_pct]).toEqual([amount, pct])
    expect(r.line_total).toBe(1000 - amount + roundHalfUp(((1000 - amount) * 10) / 100))
  })

  it.each([
    // quantity, price, stored total, stored VAT, unrounded → amount, %
    [3, 1000, 2970, 270, false, 300, 10],
    [2, 500, 1100, 100, false, 0, 0], // stored net above gross: no negative discount
    [0, 500, 0, 0, false, 0, 0],
    [1.5, 333, 499, 0, true, 0.5, 0.1],
  ])(
    'a stored purchase line %d × %d with total %d and VAT %d (exact gross: %s) re-derives %d at %d percent',
    (q, p, total, vat, unrounded, amount, pct) => {
      expect(rederivedPurchaseDiscount(q, p, total, vat, unrounded)).toEqual({
        discount_amount: amount,
        discount_pct: pct,
      })
    },
  )

  it('totals add only fees above zero', () => {
    const t = documentTotals(
      [
        { quantity: 2, unit_price: 1000, discount_pct: 10, vat_pct: 10 },
        { quantity: 1, unit_price: 500, discount_pct: 0, vat_pct: 0 },
      ],
      [30000, -5, 0],
    )
    expect(t).toEqual({
      subtotal: 2500,
      discountTotal: 200,
      netRevenue: 2300,
      vatTotal: 180,
      fees: 30000,
      total: 32480,
    })
  })
})

describe('units', () => {
  it.each([
    [14, '2 Hộp 2 viên'],
    [12, '2 Hộp'],
    [4, '4 viên'],
    [-14, '-2 Hộp 2 viên'],
    [2.5, '2,5 viên'],
  ])('%d viên shows as %s', (q, text) => {
    expect(mixedUnits(q, 6, 'Hộp', 'viên')).toBe(text)
  })

  it('an empty line unit or a factor of 1 shows the plain number', () => {
    expect(mixedUnits(14, 6, '', 'viên')).toBe('14 viên')
    expect(mixedUnits(1234.5, 1, 'viên', 'viên')).toBe('1.234,5 viên')
  })

  it.each([
    ['Hộp', 6],
    ['viên', 1],
    ['', 1],
    ['Vỉ', 1], // factor 0 counts as 1
    ['Thùng', 1], // negative counts as 1
    ['Lạ', 1],
  ])('factor of %j is %d', (u, f) => {
    expect(unitFactor(hop, u)).toBe(f)
  })

  it.each([
    [2.5, 'Hộp', false], // 15 viên
    [2.55, 'Hộp', true],
    [2.5, 'Vỉ', true], // factor 0 → 1: 2.5 viên
    [3, 'Vỉ', false],
  ])('%d %s breaks the whole-unit rule: %s', (q, u, breaks) => {
    expect(breaksWholeUnit('Viên ', q, unitFactor(hop, u), new Set(['viên']))).toBe(breaks)
  })

  it('a base unit that need not be whole never breaks the rule', () => {
    expect(breaksWholeUnit('kg', 0.333, 1, new Set(['viên']))).toBe(false)
  })

  it('unit options list the base unit first and keep a stored unit that is gone', () => {
    expect(unitOptions(hop)).toEqual(['viên', 'Hộp', 'Vỉ', 'Thùng'])
    expect(unitOptions(hop, 'Lốc')).toEqual(['Lốc', 'viên', 'Hộp', 'Vỉ', 'Thùng'])
  })

  it.each([
    ['sale', 12000, 6, 1, 2000],
    ['sale', 2000, 1, 6, 12000],
    ['sale', 1000, 6, 1, 167],
    ['purchase', 0, 1, 6, 0],
    ['purchase', 7, 6, 1, 1],
  ] as const)('a %s price %d moving from factor %d to %d is %d', (rule, price, from, to, out) => {
    expect(priceForUnit(rule, price, from, to)).toBe(out)
  })

  it('the stock hint marks a quantity above stock and a factor of 0 counts as 1', () => {
    expect(stockHint(14, 6, 'Hộp', 'viên', 2)).toEqual({ text: 'Tồn 2 Hộp 2 viên', over: false })
    expect(stockHint(14, 6, 'Hộp', 'viên', 3)).toEqual({ text: 'Tồn 2 Hộp 2 viên ⚠ vượt tồn', over: true })
    expect(stockHint(5, unitFactor(hop, 'Vỉ'), 'Vỉ', 'viên', 6).over).toBe(true)
  })

  it('a lot expires after the end of its expiry day and is labelled so', () => {
    const exp = Math.floor(new Date(2024, 2, 1, 9, 0).getTime() / 1000)
    expect(lotExpired(exp, new Date(2024, 2, 1, 23, 59, 59))).toBe(false)
    expect(lotExpired(exp, new Date(2024, 2, 2, 0, 0, 1))).toBe(true)
    expect(lotLabel({ lot_serial: 'L1', quantity: 14, expires_at: exp }, 6, 'Hộp', 'viên', new Date(2024, 5, 1))).toBe(
      '[HẾT HẠN] L1 — Tồn 2 Hộp 2 viên — HSD 01/03/2024',
    )
    expect(lotLabel({ lot_serial: 'L2', quantity: 3, expires_at: null }, 1, 'viên', 'viên')).toBe('L2 — Tồn 3 viên')
  })
})

describe('settings read by document pages', () => {
  it.each([
    [undefined, true],
    ['  ', true],
    ['true', true],
    ['TRUE', true],
    ['1', true],
    ['True', false],
    ['false', false],
  ])('require_payment_account %j reads %s', (v, on) => {
    const config: Record<string, string> = v === undefined ? {} : { require_payment_account: v }
    expect(settingOn(config.require_payment_account, true)).toBe(on)
  })

  it('a payment made now preselects the first active cash account, and when one is required only the one cash account', () => {
    const accounts = [
      { id: 'b', type: 'bank' },
      { id: 'c0', type: 'cash', is_active: false },
      { id: 'c1', type: 'cash' },
    ]
    expect(defaultPayAccount(accounts, false)).toBe('c1')
    expect(defaultPayAccount([{ id: 'b', type: 'bank' }], false)).toBe('b')
    // Required: the shop's one active cash account, never a bank account, nothing between two cash accounts.
    expect(defaultPayAccount(accounts, true)).toBe('c1')
    expect(defaultPayAccount([{ id: 'b', type: 'bank' }], true)).toBe('')
    expect(defaultPayAccount([...accounts, { id: 'c2', type: 'cash' }], true)).toBe('')
  })
})

const refusal = (data: Record<string, unknown>, status = 409) => ({ response: { status, data } })

describe('refusals', () => {
  it.each([
    [{ error: 'Lô A1 hết hạn [lot_expired]' }, 'Lô A1 hết hạn', 'lot_expired'],
    [
      { error: 'Vượt hạn mức [credit_limit_exceeded]', code: 'credit_limit_reason_required' },
      'Vượt hạn mức',
      'credit_limit_reason_required',
    ],
    [{ error: 'Cần xác nhận: Quỹ tiền mặt sẽ thấu chi 50.000' }, 'Quỹ tiền mặt sẽ thấu chi 50.000', 'negative_balance'],
    [{ error: 'Cần xác nhận: Trả NCC vượt số còn nợ' }, 'Trả NCC vượt số còn nợ', 'supplier_overpay'],
    [{ error: 'Cần xác nhận: Quỹ thấu chi', code: 'x_code' }, 'Quỹ thấu chi', 'x_code'],
    [{ error: 'Giá [A1] sai' }, 'Giá [A1] sai', null],
    [{}, '', null],
  ])('%j reads as %j with code %j', (body, text, code) => {
    expect(readRefusal(refusal(body))).toEqual({ text, code })
  })

  it('credit limit, then reason, then expired lot: the third request carries all three fields', async () => {
    render(<DialogHost />)
    const send = vi.fn(async (f: Record<string, unknown>) => {
      if (!f.confirm_over_limit)
        throw refusal({ error: 'Khách vượt hạn mức nợ 5.000.000', code: 'credit_limit_exceeded' })
      if (!f.confirm_expired_lot) throw refusal({ error: 'Lô L1 đã hết hạn [lot_expired]' })
      return 'saved'
    })
    const done = sendWithConfirm(send)
    const dialog = await screen.findByRole('dialog', { name: 'Vượt hạn mức nợ' })
    expect(dialog).toHaveTextContent('Khách vượt hạn mức nợ 5.000.000')
    const submit = within(dialog).getByRole('button', { name: 'Vẫn lưu' })
    expect(submit).toBeDisabled()
    await userEvent.type(
      within(dialog).getByLabelText(/Lý do vẫn lưu \(bắt buộc — ghi vào nhật ký\)/),
      '  khách quen  ',
    )
    await userEvent.click(submit)
    const question = await screen.findByRole('alertdialog')
    expect(question.querySelector('p')?.textContent).toBe(
      'CẢNH BÁO — LÔ HẾT HẠN\n\nLô L1 đã hết hạn\n\nVẫn bán lô đã hết hạn?',
    )
    await userEvent.click(within(question).getByRole('button', { name: 'Đồng ý' }))
    await expect(done).resolves.toBe('saved')
    expect(send.mock.calls.map((c) => c[0])).toEqual([
      {},
      { confirm_over_limit: true, over_limit_reason: 'khách quen' },
      { confirm_over_limit: true, over_limit_reason: 'khách quen', confirm_expired_lot: true },
    ])
  })

  it.each([
    ['the reason dialog', { error: 'Vượt hạn mức', code: 'supplier_credit_limit_exceeded' }, 'dialog'],
    ['the question', { error: 'Cần xác nhận: sẽ thấu chi' }, 'alertdialog'],
  ])('cancelling %s sends nothing more', async (_name, body, role) => {
    render(<DialogHost />)
    const send = vi.fn(async () => {
      throw refusal(body)
    })
    const outcome = sendWithConfirm(send).catch((e: unknown) => e)
    await userEvent.click(within(await screen.findByRole(role)).getByRole('button', { name: 'Huỷ' }))
    expect(await outcome).toBeInstanceOf(ConfirmDeclined)
    expect(send).toHaveBeenCalledTimes(1)
  })

  it('a refusal asked once already, or another failure, leaves the loop with it', async () => {
    render(<DialogHost />)
    const again = refusal({ error: 'Vẫn vượt', code: 'credit_limit_exceeded' })
    const send = vi.fn(async () => {
      throw again
    })
    const outcome = sendWithConfirm(send).catch((e: unknown) => e)
    await userEvent.type(await screen.findByRole('textbox'), 'lý do')
    await userEvent.click(screen.getByRole('button', { name: 'Vẫn lưu' }))
    expect(await outcome).toBe(again)
    expect(send).toHaveBeenCalledTimes(2)
    const conflict = refusal({ error: 'Phiếu đã bị người khác sửa' })
    await expect(sendWithConfirm(async () => Promise.reject(conflict))).rejects.toBe(conflict)
  })
})

describe('document-number cell', () => {
  it.each([
    ['owner', true],
    ['admin', true],
    ['sales', false],
    ['warehouse', false],
  ])('role %s sees the rename button: %s', (role, shown) => {
    useAuthStore.getState().setSession({ id: 'u', username: 'u', full_name: 'U', role } as never, 'tk', 'rt')
    render(<DocNumberCell docType="transfer" id="t1" no="CK/01" onRenamed={() => {}} />)
    expect(screen.getByText('CK/01')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Đổi số chứng từ: CK/01' }) !== null).toBe(shown)
  })

  it('renames through the prompt and reloads; a refusal shows the server text', async () => {
    useAuthStore.getState().setSession({ id: 'u', username: 'u', full_name: 'U', role: 'owner' } as never, 'tk', 'rt')
    const renamed = vi.fn()
    mock
      .onPost('/documents/rename')
      .replyOnce(200, { data: { id: 't1', no: 'CK-X' } })
      .onPost('/documents/rename')
      .replyOnce(409, { error: 'Số chứng từ "CK-Y" đã tồn tại' })
    render(
      <MemoryRouter>
        <DocNumberCell docType="transfer" id="t1" no="CK/01" onRenamed={renamed} />
        <NoticeDialog />
      </MemoryRouter>,
    )
    const rename = async (to: string) => {
      await userEvent.click(screen.getByRole('button', { name: 'Đổi số chứng từ: CK/01' }))
      const dialog = screen.getByRole('dialog', { name: 'Đổi số chứng từ "CK/01" thành:' })
      const box = within(dialog).getByRole('textbox')
      expect(box).toHaveValue('CK/01')
      await userEvent.clear(box)
      await userEvent.type(box, `${to}{Enter}`)
    }
    await rename('CK-X')
    await waitFor(() => expect(renamed).toHaveBeenCalledTimes(1))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ doc_type: 'transfer', id: 't1', new_no: 'CK-X' })
    await rename('CK-Y')
    expect(await screen.findByText('Số chứng từ "CK-Y" đã tồn tại')).toBeInTheDocument()
    expect(renamed).toHaveBeenCalledTimes(1)
  })
})

function ProductPicker({ onPick }: { onPick: (v: string) => void }) {
  const list = usePickerList<{ id: string; name: string }>('/products', {}, 3)
  const [value, setValue] = useState('')
  return (
    <SelectField
      label="Sản phẩm"
      value={value}
      onChange={(v) => {
        setValue(v)
        onPick(v)
      }}
      options={list.rows.map((r) => ({ value: r.id, label: r.name }))}
      onSearchChange={list.search}
    />
  )
}

describe('selects', () => {
  it('a select past its preload asks the server with the typed search and offers what it finds', async () => {
    mock.onGet('/products').reply((cfg) => {
      if (cfg.params.search)
        return [
          200,
          {
            data: [
              { id: 'p2', name: 'Bút bi' },
              { id: 'p9', name: 'Bút dạ quang' },
            ],
            total: 2,
          },
        ]
      return [
        200,
        {
          data: [
            { id: 'p1', name: 'Vở' },
            { id: 'p2', name: 'Bút bi' },
            { id: 'p3', name: 'Thước' },
          ],
          total: 7000,
        },
      ]
    })
    const picked = vi.fn()
    render(<ProductPicker onPick={picked} />)
    await waitFor(() => expect(mock.history.get).toHaveLength(1))
    expect(mock.history.get[0].params).toMatchObject({ limit: 3 })
    await userEvent.click(screen.getByRole('combobox', { name: 'Sản phẩm' }))
    await userEvent.type(screen.getByRole('searchbox'), 'dạ')
    await userEvent.click(await screen.findByRole('option', { name: 'Bút dạ quang' }))
    expect(picked).toHaveBeenCalledWith('p9')
    expect(mock.history.get.slice(1).map((r) => r.params.search)).toEqual(['dạ'])
  })

  it('a preload holding everything is searched in the browser only', async () => {
    mock.onGet('/products').reply(200, { data: [{ id: 'p1', name: 'Vở' }], total: 1 })
    render(<ProductPicker onPick={() => {}} />)
    await waitFor(() => expect(mock.history.get).toHaveLength(1))
    await userEvent.click(screen.getByRole('combobox', { name: 'Sản phẩm' }))
    await userEvent.type(screen.getByRole('searchbox'), 'x')
    await new Promise((r) => setTimeout(r, 400))
    expect(mock.history.get).toHaveLength(1)
    expect(screen.getByText('Không tìm thấy')).toBeInTheDocument()
  })

  it('with 10,000 options only a screenful is in the page, and a search still reaches the last one', async () => {
    const options = Array.from({ length: 10_000 }, (_, i) => ({ value: `v${i}`, label: `Hàng ${i}` }))
    const onChange = vi.fn()
    render(<SelectField label="Hàng" value="" onChange={onChange} options={options} />)
    await userEvent.click(screen.getByRole('combobox', { name: 'Hàng' }))
    const drawn = screen.getAllByRole('option').length
    expect(drawn).toBeGreaterThan(5)
    expect(drawn).toBeLessThan(40)
    await userEvent.type(screen.getByRole('searchbox'), 'Hàng 9999')
    await userEvent.click(screen.getByRole('option', { name: 'Hàng 9999' }))
    expect(onChange).toHaveBeenCalledWith('v9999')
  })

  it('offers to create the typed name, by button or its own entry reached with the arrow, and selects what was created', async () => {
    const created: string[] = []
    function Creatable() {
      const [opts, setOpts] = useState([{ value: 'w1', label: 'Kho A' }])
      const [v, setV] = useState('')
      return (
        <SelectField
          label="Kho"
          value={v}
          onChange={setV}
          options={opts}
          onCreate={(name) => {
            created.push(name)
            setOpts((o) => [...o, { value: `w${o.length + 1}`, label: name }])
            return `w${opts.length + 1}`
          }}
        />
      )
    }
    render(<Creatable />)
    await userEvent.click(screen.getByRole('combobox', { name: 'Kho' }))
    await userEvent.type(screen.getByRole('searchbox'), 'kho a')
    expect(screen.queryByRole('button', { name: /Thêm/ })).toBeNull()
    await userEvent.clear(screen.getByRole('searchbox'))
    await userEvent.type(screen.getByRole('searchbox'), ' Kho B ')
    // Nothing matches: Enter makes nothing; the creation entry is taken with the arrow, then Enter.
    expect(screen.getByRole('status')).toHaveTextContent('Không tìm thấy — nhấn ↓ rồi Enter để chọn Thêm "Kho B"')
    await userEvent.keyboard('{Enter}')
    expect(created).toEqual([])
    await userEvent.keyboard('{ArrowDown}{Enter}')
    expect(created).toEqual(['Kho B'])
    expect(screen.getByRole('combobox', { name: 'Kho' })).toHaveTextContent('Kho B')
  })
})

describe('data table', () => {
  it('a failed load shows the error and a retry, never stale rows or "Chưa có dữ liệu"', async () => {
    const retry = vi.fn()
    const cols = [{ key: 'code', title: 'Mã' }]
    const { rerender } = render(
      <DataTable
        columns={cols}
        rows={[{ code: 'CŨ' }]}
        error="Mất kết nối máy chủ"
        onRetry={retry}
        paging={{ page: 1, limit: 20, total: 1, onPageChange: () => {} }}
      />,
    )
    const alert = screen.getByRole('alert')
    expect(alert).toHaveTextContent('Lỗi tải dữ liệu')
    expect(alert).toHaveTextContent('Mất kết nối máy chủ')
    expect(screen.queryByText('CŨ')).toBeNull()
    expect(screen.queryByText('Chưa có dữ liệu')).toBeNull()
    expect(screen.queryByText(/Hiển thị/)).toBeNull()
    await userEvent.click(screen.getByRole('button', { name: 'Thử lại' }))
    expect(retry).toHaveBeenCalledTimes(1)
    rerender(<DataTable columns={cols} rows={[{ code: 'MỚI' }]} error={null} onRetry={retry} />)
    expect(screen.getByText('MỚI')).toBeInTheDocument()
  })

  it('a long unpaged table draws only the rows in view', () => {
    const rows = Array.from({ length: 5000 }, (_, i) => ({ code: `M${i}` }))
    render(<DataTable columns={[{ key: 'code', title: 'Mã' }]} rows={rows} rowKey={(r) => String(r.code)} />)
    const drawn = screen.getAllByRole('row').length
    expect(drawn).toBeGreaterThan(10)
    expect(drawn).toBeLessThan(60)
    expect(screen.getByText('M0')).toBeInTheDocument()
    act(() => {})
  })
})

describe('suggested price and quick product', () => {
  it.each([
    ['the same product and unit', { product_id: 'p1', unit: 'Hộp' }, { price: 60000 }, 60000],
    ['a line whose unit changed meanwhile', { product_id: 'p1', unit: 'viên' }, { price: 60000 }, null],
    ['a line whose product changed meanwhile', { product_id: 'p2', unit: 'Hộp' }, { price: 60000 }, null],
    ['no price above 0', { product_id: 'p1', unit: 'Hộp' }, { price: 0 }, null],
  ])('an answer for %s applies %s', async (_n, now, answer, applied) => {
    mock.onGet('/products/p1/suggested-price').reply(200, { data: answer })
    const apply = vi.fn()
    await applySuggestedPrice({ product_id: 'p1', unit: 'Hộp' }, 'c1', () => now, apply)
    expect(mock.history.get[0].params).toEqual({ unit: 'Hộp', customer_id: 'c1' })
    if (applied === null) expect(apply).not.toHaveBeenCalled()
    else expect(apply).toHaveBeenCalledWith(applied)
  })

  it('the quick product posts the trimmed name, "cái" for an empty unit, and shows a refusal inside', async () => {
    const created = vi.fn()
    mock
      .onPost('/products')
      .replyOnce(409, { error: 'Mã sản phẩm đã tồn tại' })
      .onPost('/products')
      .replyOnce(200, { data: { id: 'n1', name: 'Bút chì', unit: 'cái', default_price: 0 } })
    render(<QuickProductDialog initialName="  Bút chì " onClose={() => {}} onCreated={created} />)
    const dialog = screen.getByRole('dialog', { name: 'Thêm sản phẩm nhanh' })
    await userEvent.clear(within(dialog).getByLabelText('Đơn vị tính'))
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Mã sản phẩm đã tồn tại')
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ name: 'Bút chì', unit: 'cái', default_price: 0 })
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    await waitFor(() =>
      expect(created).toHaveBeenCalledWith({ id: 'n1', name: 'Bút chì', unit: 'cái', default_price: 0 }),
    )
  })

  it('an empty name is refused before any request', async () => {
    render(<QuickProductDialog initialName="" onClose={() => {}} onCreated={() => {}} />)
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    expect(screen.getByRole('alert')).toHaveTextContent('Nhập tên sản phẩm')
    expect(mock.history.post).toHaveLength(0)
  })
})

// The three quick dialogs share one frame: the refusal of the fields, the
// busy save, the server's refusal or the dialog's own text, and a retry.
describe('the quick creation dialogs', () => {
  const dialogs = [
    {
      name: 'product',
      path: '/products',
      title: 'Thêm sản phẩm nhanh',
      open: (onCreated: (x: unknown) => void) => (
        <QuickProductDialog initialName="" onClose={() => {}} onCreated={onCreated} />
      ),
      fill: async (d: HTMLElement) => userEvent.type(within(d).getByLabelText(/Tên sản phẩm/), 'Bút bi'),
      emptyRefusal: 'Nhập tên sản phẩm',
      typingClears: true,
      created: { id: 'n1', name: 'Bút bi', unit: 'cái', default_price: 0 },
    },
    {
      name: 'customer of a typed phone',
      path: '/customers',
      title: 'Thêm khách hàng',
      open: (onCreated: (x: unknown) => void) => (
        <QuickCustomerDialog phone=" 0903112233 " onClose={() => {}} onCreated={onCreated} />
      ),
      fill: async (d: HTMLElement) => userEvent.type(within(d).getByLabelText(/Tên khách hàng/), 'Chị Lan'),
      emptyRefusal: 'Nhập tên khách hàng',
      typingClears: true,
      created: 'c9',
    },
    {
      name: 'sales employee',
      path: '/employees',
      title: 'Thêm nhân viên sale',
      open: (onCreated: (x: unknown) => void) => (
        <QuickEmployeeDialog initialName="Anh Minh" onClose={() => {}} onCreated={onCreated} />
      ),
      fill: async (d: HTMLElement) => {
        await userEvent.type(within(d).getByLabelText(/Email/), 'minh@shop.vn')
        await userEvent.type(within(d).getByLabelText(/Mật khẩu/), 'matkhau1')
      },
      emptyRefusal: 'Nhập họ tên và email',
      typingClears: false,
      created: 'e9',
    },
  ]

  it.each(dialogs)('the quick $name refuses its empty fields before any request', async (c) => {
    render(c.open(() => {}))
    const dialog = screen.getByRole('dialog', { name: c.title })
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    expect(within(dialog).getByRole('alert')).toHaveTextContent(c.emptyRefusal)
    expect(mock.history.post).toHaveLength(0)
    await c.fill(dialog)
    if (c.typingClears) expect(within(dialog).queryByRole('alert')).toBeNull()
    else expect(within(dialog).getByRole('alert')).toHaveTextContent(c.emptyRefusal)
  })

  it.each(dialogs)(
    "the quick $name shows the server's refusal, else its own text, stays busy while it saves, and hands on the new one",
    async (c) => {
      const created = vi.fn()
      let answer: (v: [number, unknown]) => void = () => {}
      mock
        .onPost(c.path)
        .replyOnce(409, { error: 'Đã có rồi' })
        .onPost(c.path)
        .replyOnce(500)
        .onPost(c.path)
        .replyOnce(() => new Promise((ok) => (answer = ok)))
      render(c.open(created))
      const dialog = screen.getByRole('dialog', { name: c.title })
      await c.fill(dialog)
      const save = within(dialog).getByRole('button', { name: 'Lưu' })
      await userEvent.click(save)
      expect(await within(dialog).findByRole('alert')).toHaveTextContent('Đã có rồi')
      await userEvent.click(save)
      await waitFor(() => expect(within(dialog).getByRole('alert')).toHaveTextContent('Lỗi lưu'))
      expect(within(dialog).getByRole('alert')).not.toHaveTextContent('Đã có rồi')
      await userEvent.click(save)
      await waitFor(() => expect(mock.history.post).toHaveLength(3))
      expect(save).toBeDisabled()
      expect(created).not.toHaveBeenCalled()
      act(() => answer([200, { data: typeof c.created === 'string' ? { id: c.created } : c.created }]))
      await waitFor(() => expect(created).toHaveBeenCalledWith(c.created))
      expect(save).toBeEnabled()
    },
  )

  it('the quick customer sends the typed phone trimmed, and none when it is emptied', async () => {
    mock.onPost('/customers').reply(200, { data: { id: 'c9' } })
    render(<QuickCustomerDialog phone=" 0903112233 " onClose={() => {}} onCreated={() => {}} />)
    const dialog = screen.getByRole('dialog', { name: 'Thêm khách hàng' })
    expect(within(dialog).getByLabelText('Điện thoại')).toHaveValue('0903112233')
    await userEvent.type(within(dialog).getByLabelText(/Tên khách hàng/), ' Chị Lan ')
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(1))
    expect(JSON.parse(mock.history.post[0].data)).toEqual({ name: 'Chị Lan', phone: '0903112233' })
    await userEvent.clear(within(dialog).getByLabelText('Điện thoại'))
    await userEvent.click(within(dialog).getByRole('button', { name: 'Lưu' }))
    await waitFor(() => expect(mock.history.post).toHaveLength(2))
    expect(JSON.parse(mock.history.post[1].data)).toEqual({ name: 'Chị Lan' })
  })
})
