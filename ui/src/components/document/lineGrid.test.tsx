import { describe, expect, it, vi } from 'vitest'
import { act, render, renderHook, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { DialogHost } from '../DialogHost'
import { Modal } from '../Modal'
import { SelectField, filterOptions, namesAnOption } from '../SelectField'
import { NumberField } from '../NumberField'
import { LineGrid, foldedColumns, type LineColumn } from './LineGrid'
import { withoutTrailingBlank } from './columns'
import { editStamp, firstError, useDocForm } from './useDocForm'
import { placePopup } from '../Popup'

interface Line {
  key: number
  product_id: string
  quantity: number
  price: number
}

const options = [
  { value: 'p1', label: 'SP01 - Sữa tươi 1L' },
  { value: 'p2', label: 'SP02 - Đường kính trắng' },
  { value: 'p3', label: 'SP03 - Bánh mì que' },
]

function Grid({ start = 1 }: { start?: number }) {
  const [lines, setLines] = useState<Line[]>(() =>
    Array.from({ length: start }, (_, i) => ({ key: i + 1, product_id: '', quantity: 1, price: 0 })),
  )
  const set = (key: number, patch: Partial<Line>) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, ...patch } : l)))
  const columns: LineColumn<Line>[] = [
    {
      key: 'product',
      label: 'Sản phẩm',
      width: 200,
      grow: true,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          options={options}
          value={l.product_id}
          onChange={(v) => set(l.key, { product_id: v })}
        />
      ),
    },
    {
      key: 'quantity',
      label: 'Số lượng',
      width: 100,
      enterAdds: true,
      render: (l, c) => (
        <NumberField ariaLabel={c.name} value={l.quantity} onChange={(q) => set(l.key, { quantity: q })} />
      ),
    },
    {
      key: 'price',
      label: 'Đơn giá',
      width: 140,
      enterAdds: true,
      render: (l, c) => (
        <NumberField ariaLabel={c.name} value={l.price} decimals={0} onChange={(p) => set(l.key, { price: p })} />
      ),
    },
    {
      key: 'discount',
      label: '%CK',
      width: 80,
      fold: 1,
      render: (_l, c) => <NumberField ariaLabel={c.name} value={0} onChange={() => undefined} />,
    },
  ]
  return (
    <>
      <LineGrid
        lines={lines}
        columns={columns}
        numberLabel="STT"
        addLabel="Thêm dòng"
        onAdd={() => setLines((ls) => [...ls, { key: ls.length + 1, product_id: '', quantity: 1, price: 0 }])}
      />
      <output aria-label="lines">{JSON.stringify(lines.map((l) => [l.product_id, l.quantity, l.price]))}</output>
    </>
  )
}

describe('the line grid', () => {
  it.each([
    ['one row fits', 1000, []],
    ['the folding columns move first', 600, ['discount', 'vat']],
    ['then the next level', 420, ['discount', 'vat', 'expiry']],
    ['an unknown width folds nothing', 0, []],
  ])('%s', (_name, room, folded) => {
    const cols = [
      { key: 'product', width: 200 },
      { key: 'qty', width: 100 },
      { key: 'discount', width: 80, fold: 1 },
      { key: 'vat', width: 80, fold: 1 },
      { key: 'expiry', width: 150, fold: 2 },
      { key: 'lot', width: 100 },
    ]
    expect([...foldedColumns(cols, room)].sort()).toEqual([...folded].sort())
  })

  it.each([
    ['Số lượng 1', 'Enter', true],
    ['Đơn giá 1', 'Enter', true],
    ['%CK 1', 'Enter', false],
    ['Số lượng 1', 'Tab', false],
  ])('%s then %s adds a line: %s', async (cell, key, adds) => {
    render(<Grid />)
    await userEvent.click(screen.getByRole('textbox', { name: cell }))
    await userEvent.keyboard(`{${key}}`)
    if (adds) {
      await waitFor(() => expect(screen.getByRole('combobox', { name: 'Sản phẩm 2' })).toHaveFocus())
    } else expect(screen.queryByRole('combobox', { name: 'Sản phẩm 2' })).toBeNull()
  })

  it('Enter on a line that is not the last adds nothing', async () => {
    render(<Grid start={2} />)
    await userEvent.click(screen.getByRole('textbox', { name: 'Đơn giá 1' }))
    await userEvent.keyboard('{Enter}')
    expect(screen.queryByRole('combobox', { name: 'Sản phẩm 3' })).toBeNull()
  })

  it('a product typed, picked with Enter, then quantity and price typed, fills the line and moves along', async () => {
    render(<Grid />)
    screen.getByRole('combobox', { name: 'Sản phẩm 1' }).focus()
    await userEvent.keyboard('banh{Enter}')
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Số lượng 1' })).toHaveFocus())
    await userEvent.keyboard('{Control>}a{/Control}4{Tab}')
    expect(screen.getByRole('textbox', { name: 'Đơn giá 1' })).toHaveFocus()
    await userEvent.keyboard('125000{Enter}')
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Sản phẩm 2' })).toHaveFocus())
    expect(screen.getByLabelText('lines')).toHaveTextContent('[["p3",4,125000],["",1,0]]')
  })

  it.each([
    [
      'a blank line at the end is dropped',
      [
        ['p1', ''],
        ['', ''],
      ],
      1,
    ],
    [
      'several blank lines at the end are dropped',
      [
        ['p1', ''],
        ['', ''],
        ['', ''],
      ],
      1,
    ],
    [
      'a blank line in the middle stays (and is refused)',
      [
        ['', ''],
        ['p1', ''],
      ],
      2,
    ],
    [
      'a line with a lot typed is not blank',
      [
        ['p1', ''],
        ['', 'L1'],
      ],
      2,
    ],
    ['a lone blank line stays', [['', '']], 1],
  ])('%s', (_name, rows, kept) => {
    const lines = rows.map(([product_id, lot_serial]) => ({ product_id, lot_serial }))
    expect(withoutTrailingBlank(lines)).toHaveLength(kept)
  })
})

describe('pickers as comboboxes', () => {
  it.each([
    ['sua tuoi', ['SP01 - Sữa tươi 1L']],
    ['SỮA', ['SP01 - Sữa tươi 1L']],
    ['duong', ['SP02 - Đường kính trắng']],
    ['  ', options.map((o) => o.label)],
    ['xyz', []],
  ])('"%s" finds %j', (typed, found) => {
    expect(filterOptions(options, typed).map((o) => o.label)).toEqual(found)
  })

  const shop = [
    { value: 'b1', label: 'HH01 - Bia Sài Gòn lon 330ml' },
    { value: 'b2', label: 'HH02 - Bia Hà Nội chai 450ml' },
    { value: 'm1', label: 'HH03 - Sữa tươi Vinamilk 1L' },
    { value: 'k1', label: 'KH01 - Phúc Quân', keywords: '0912345678' },
    { value: 'k2', label: 'KH02 - Chị Lan', keywords: '0909 887 766' },
    { value: 'n1', label: 'HH04 - Nước suối thùng 24 chai 500ml' },
  ]
  it.each([
    ['bia lon', ['HH01 - Bia Sài Gòn lon 330ml']],
    ['bia 330', ['HH01 - Bia Sài Gòn lon 330ml']],
    ['vinamilk sua', ['HH03 - Sữa tươi Vinamilk 1L']],
    ['phuc quan', ['KH01 - Phúc Quân']],
    ['QUÂN  Phúc', ['KH01 - Phúc Quân']],
    ['0912', ['KH01 - Phúc Quân']],
    ['hh02 bia', ['HH02 - Bia Hà Nội chai 450ml']],
    ['bia', ['HH01 - Bia Sài Gòn lon 330ml', 'HH02 - Bia Hà Nội chai 450ml']],
    ['lon 450', []],
    ['bia sua', []],
    ['0909887766', ['KH02 - Chị Lan']],
    ['0909 887 766', ['KH02 - Chị Lan']],
    ['887 766', ['KH02 - Chị Lan']],
    ['0909.887-766', ['KH02 - Chị Lan']],
    ['0909887767', []],
    ['24 500', ['HH04 - Nước suối thùng 24 chai 500ml']],
  ])('every word of "%s" somewhere in the label or keywords finds %j', (typed, found) => {
    expect(filterOptions(shop, typed).map((o) => o.label)).toEqual(found)
  })

  it.each([
    ['0909887766', true],
    ['0909 887 766', true],
    ['+0909-887-766', true],
    ['887766', false],
    ['0912000000', false],
    ['kh02 - chị lan', true],
    ['Chị Lan', false],
  ])('"%s" is already an option: %s (no new record offered for it)', (typed, named) => {
    expect(namesAnOption(shop, typed)).toBe(named)
  })

  function Form({ onCreate }: { onCreate?: (text: string) => string }) {
    const [v, setV] = useState('')
    return (
      <div role="dialog" aria-label="form">
        <SelectField label="Khách hàng" options={options} value={v} onChange={setV} onCreate={onCreate} />
        <input aria-label="Ghi chú" />
        <output aria-label="chosen">{v}</output>
      </div>
    )
  }

  it.each([
    ['typed, Enter takes the first match', 'sua{Enter}', 'p1'],
    ['ArrowDown moves the highlight', 'sp{ArrowDown}{Enter}', 'p2'],
    ['ArrowUp from the first goes round to the last', 'sp{ArrowUp}{Enter}', 'p3'],
    ['Tab takes the typed match', 'duong{Tab}', 'p2'],
    ['Tab with nothing typed chooses nothing', '{ArrowDown}{Escape}{Tab}', ''],
  ])('%s', async (_name, keys, chosen) => {
    render(<Form />)
    screen.getByRole('combobox', { name: 'Khách hàng' }).focus()
    await userEvent.keyboard(keys)
    await waitFor(() => expect(screen.getByLabelText('chosen')).toHaveTextContent(chosen))
    if (chosen) await waitFor(() => expect(screen.getByRole('textbox', { name: 'Ghi chú' })).toHaveFocus())
  })

  it('creation is never highlighted by typing: a typo and Enter create nothing; the entry reached with the arrow creates', async () => {
    const made: string[] = []
    render(<Form onCreate={(text) => (made.push(text), 'new')} />)
    screen.getByRole('combobox', { name: 'Khách hàng' }).focus()
    await userEvent.keyboard('bánh')
    expect(screen.getByRole('button', { name: /Thêm "bánh"/ })).not.toHaveAttribute('data-active')
    await userEvent.keyboard('{Enter}')
    expect(screen.getByLabelText('chosen')).toHaveTextContent('p3')
    expect(made).toEqual([])
    screen.getByRole('combobox', { name: 'Khách hàng' }).focus()
    await userEvent.keyboard('minh duck{Enter}')
    expect(made).toEqual([])
    expect(screen.getByText(/^Không tìm thấy — nhấn ↓ rồi Enter để chọn Thêm "minh duck"$/)).toBeInTheDocument()
    expect(screen.getByRole('button', { name: /Thêm "minh duck"/ })).not.toHaveAttribute('data-active')
    await userEvent.keyboard('{ArrowDown}')
    expect(screen.getByRole('button', { name: /Thêm "minh duck"/ })).toHaveAttribute('data-active')
    await userEvent.keyboard('{Enter}')
    await waitFor(() => expect(made).toEqual(['minh duck']))
    expect(screen.getByLabelText('chosen')).toHaveTextContent('new')
  })

  function Loading({ loading, made }: { loading: boolean; made: string[] }) {
    const [v, setV] = useState('')
    return (
      <>
        <SelectField
          label="Khách hàng"
          loading={loading}
          options={loading ? [] : options}
          value={v}
          onChange={setV}
          onCreate={(text) => (made.push(text), 'new')}
        />
        <input aria-label="Ghi chú" />
        <output aria-label="chosen">{v}</output>
      </>
    )
  }

  it('a list still loading offers no creation: an Enter typed meanwhile takes the match once the rows are in and moves on', async () => {
    const made: string[] = []
    const view = render(<Loading loading made={made} />)
    screen.getByRole('combobox', { name: 'Khách hàng' }).focus()
    await userEvent.keyboard('sua tuoi')
    expect(screen.queryByRole('button', { name: /Thêm "sua tuoi"/ })).toBeNull()
    await userEvent.keyboard('{Enter}')
    expect(made).toEqual([])
    expect(screen.getByLabelText('chosen')).toHaveTextContent('')
    view.rerender(<Loading loading={false} made={made} />)
    await waitFor(() => expect(screen.getByLabelText('chosen')).toHaveTextContent('p1'))
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Ghi chú')))
    expect(made).toEqual([])
  })

  it('a waiting Enter does not pull the focus back from a field the user went on to', async () => {
    const made: string[] = []
    const view = render(<Loading loading made={made} />)
    screen.getByRole('combobox', { name: 'Khách hàng' }).focus()
    await userEvent.keyboard('sua tuoi{Enter}')
    const note = screen.getByLabelText('Ghi chú')
    note.focus()
    view.rerender(<Loading loading={false} made={made} />)
    await waitFor(() => expect(screen.getByLabelText('chosen')).toHaveTextContent('p1'))
    await new Promise((r) => setTimeout(r, 10))
    expect(document.activeElement).toBe(note)
    expect(made).toEqual([])
  })

  it.each([
    ['room below', { left: 100, top: 100, bottom: 136, width: 200 }, false],
    ['no room below, more above', { left: 100, top: 600, bottom: 636, width: 200 }, true],
  ])('a list with %s opens %s', (_name, field, above) => {
    const p = placePopup(field, 1366, 768, 260, 224, 512)
    expect(p.above).toBe(above)
    expect(p.width).toBe(224)
    expect(p.left + p.width).toBeLessThanOrEqual(1366 - 8)
  })

  it('a list near the right edge is kept inside the window', () => {
    const p = placePopup({ left: 1300, top: 100, bottom: 136, width: 60 }, 1366, 768, 260, 224, 512)
    expect(p.left).toBe(1366 - 8 - 224)
  })
})

describe('layers and keys', () => {
  function Drawer({ onSave, onClose }: { onSave: () => void; onClose: () => void }) {
    const [v, setV] = useState('')
    return (
      <Modal open drawer title="Tạo đơn" onClose={onClose} onSave={onSave}>
        <SelectField label="Khách hàng" options={options} value={v} onChange={setV} />
      </Modal>
    )
  }

  it('Escape closes the open list, then the drawer; Ctrl+S saves', async () => {
    const onSave = vi.fn()
    const onClose = vi.fn()
    render(<Drawer onSave={onSave} onClose={onClose} />)
    const dialog = screen.getByRole('dialog', { name: 'Tạo đơn' })
    await userEvent.click(within(dialog).getByRole('combobox', { name: 'Khách hàng' }))
    expect(within(dialog).getAllByRole('option')).toHaveLength(3)
    await userEvent.keyboard('{Escape}')
    expect(within(dialog).queryAllByRole('option')).toHaveLength(0)
    expect(onClose).not.toHaveBeenCalled()
    await userEvent.keyboard('{Control>}s{/Control}')
    expect(onSave).toHaveBeenCalledTimes(1)
    await userEvent.keyboard('{Escape}')
    expect(onClose).toHaveBeenCalledTimes(1)
  })

  it('a confirmation above the drawer takes Escape and Ctrl+S does not save under it', async () => {
    const { confirmAsk } = await import('../../stores/dialogs')
    const onSave = vi.fn()
    const onClose = vi.fn()
    render(
      <>
        <Drawer onSave={onSave} onClose={onClose} />
        <DialogHost />
      </>,
    )
    let answer: boolean | undefined
    act(() => {
      void confirmAsk('Xoá?').then((a) => (answer = a))
    })
    await screen.findByRole('alertdialog')
    await userEvent.keyboard('{Control>}s{/Control}')
    expect(onSave).not.toHaveBeenCalled()
    await userEvent.keyboard('{Escape}')
    await waitFor(() => expect(answer).toBe(false))
    expect(onClose).not.toHaveBeenCalled()
  })
})

describe('the document form hook', () => {
  interface F {
    name: string
    qty: number
  }
  const blank = () => ({ name: '', qty: 0 })

  it.each([
    ['edit', 'edit', { id: 'd1', name: 'A', qty: 2, updated_at: 77 }, { name: 'A', qty: 2 }, 77],
    ['duplicate', 'duplicate', { id: 'd1', name: 'A', qty: 2, updated_at: 77 }, { name: 'A (copy)', qty: 2 }, 77],
    [
      'edit without a numeric stamp',
      'edit',
      { id: 'd1', name: 'B', qty: 1, updated_at: '77' },
      { name: 'B', qty: 1 },
      null,
    ],
  ] as const)(
    '%s loads the document into the form and keeps its edit stamp',
    async (_name, mode, stored, form, stamp) => {
      const { result } = renderHook(() =>
        useDocForm<F, typeof stored>({
          mode,
          id: 'd1',
          blank,
          load: async () => stored,
          toForm: (d, dup) => ({ name: dup ? `${d.name} (copy)` : d.name, qty: d.qty }),
        }),
      )
      expect(result.current.loaded).toBe(false)
      await waitFor(() => expect(result.current.loaded).toBe(true))
      expect(result.current.form).toEqual(form)
      expect(result.current.stamp.current).toBe(stamp)
      expect(result.current.stored).toBe(mode === 'edit')
    },
  )

  it('a refusal focuses the first field at fault, brings its text into view and repeats it as a toast; changing the field clears it', async () => {
    const scrolled: string[] = []
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.textContent ?? '')
    }
    let api: ReturnType<typeof useDocForm<F, unknown>> | undefined
    function Page() {
      const f = useDocForm<F, unknown>({ mode: 'new', blank, load: async () => null, toForm: () => blank() })
      api = f
      return (
        <div ref={f.root}>
          <input
            aria-label="Tên"
            aria-invalid={f.errors.name ? true : undefined}
            value={f.form.name}
            onChange={(e) => f.setForm((x) => ({ ...x, name: e.target.value }), ['name'])}
          />
          {f.errors.name && (
            <p role="alert" data-refusal="">
              {f.errors.name}
            </p>
          )}
        </div>
      )
    }
    render(
      <>
        <Page />
        <DialogHost />
      </>,
    )
    act(() => {
      api?.refuse({ qty: undefined, name: 'Bắt buộc nhập tên' }, ['name', 'qty'])
    })
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Tên' })).toHaveFocus())
    expect(scrolled).toContain('Bắt buộc nhập tên')
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual(
      expect.arrayContaining(['Bắt buộc nhập tên']),
    )
    expect(screen.getAllByText('Bắt buộc nhập tên')).toHaveLength(2)
    await userEvent.type(screen.getByRole('textbox', { name: 'Tên' }), 'Sữa')
    expect(screen.getAllByText('Bắt buộc nhập tên')).toHaveLength(1) // only the toast is left
  })

  // The toast names the first fault; the view goes where that fault is, not to another refusal further down.
  it.each([
    { name: 'a field first: its own field comes into view', order: ['name', 'lines'], focus: 'Tên', scrolled: 'Tên' },
    {
      name: 'the lines first: their text comes into view',
      order: ['lines', 'name'],
      focus: 'Tên',
      scrolled: 'Chọn kho cho tất cả dòng hàng',
    },
  ])('two faults, $name', async ({ order, focus, scrolled: want }) => {
    const scrolled: string[] = []
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.getAttribute('aria-label') ?? this.textContent ?? '')
    }
    let api: ReturnType<typeof useDocForm<F, unknown>> | undefined
    function Page() {
      const f = useDocForm<F, unknown>({ mode: 'new', blank, load: async () => null, toForm: () => blank() })
      api = f
      return (
        <div ref={f.root}>
          <input
            aria-label="Tên"
            aria-invalid={f.errors.name ? true : undefined}
            value={f.form.name}
            onChange={() => undefined}
          />
          {f.errors.name && <p className="field-error">{f.errors.name}</p>}
          {f.errors.lines && (
            <p role="alert" data-refusal="">
              {f.errors.lines}
            </p>
          )}
        </div>
      )
    }
    render(<Page />)
    act(() => {
      api?.refuse({ name: 'Chọn khách hàng', lines: 'Chọn kho cho tất cả dòng hàng' }, order)
    })
    await waitFor(() => expect(screen.getByRole('textbox', { name: focus })).toHaveFocus())
    expect(scrolled).toEqual([want])
  })

  it.each([
    [
      'a server refusal becomes the form message',
      { response: { status: 400, data: { error: 'Kỳ đã khoá' } } },
      'Kỳ đã khoá',
    ],
    ['a failure without text takes the fallback', new Error('network'), 'Lỗi lưu đơn hàng'],
  ])('%s', async (_name, failure, shown) => {
    const { result } = renderHook(() =>
      useDocForm<F, unknown>({ mode: 'new', blank, load: async () => null, toForm: () => blank() }),
    )
    let ok = true
    await act(async () => {
      ok = (await result.current.save(() => Promise.reject(failure), { fallback: 'Lỗi lưu đơn hàng' })).ok
    })
    expect(ok).toBe(false)
    expect(result.current.errors.form).toBe(shown)
    expect(result.current.saving).toBe(false)
  })

  it('a failure the page answers itself leaves no message', async () => {
    const { result } = renderHook(() =>
      useDocForm<F, unknown>({ mode: 'new', blank, load: async () => null, toForm: () => blank() }),
    )
    await act(async () => {
      await result.current.save(() => Promise.reject(new Error('x')), { fallback: 'Lỗi', onFailure: () => true })
    })
    expect(result.current.errors).toEqual({})
  })

  it.each([
    [{ updated_at: 5 }, 5],
    [{ updated_at: null }, null],
    [null, null],
  ])('edit stamp of %j is %s', (d, out) => {
    expect(editStamp(d)).toBe(out)
  })

  it('the first error follows the form order', () => {
    expect(firstError({ account: 'b', lines: 'a' }, ['customer', 'lines', 'account'])).toBe('a')
    expect(firstError({}, ['lines'])).toBeNull()
  })
})
