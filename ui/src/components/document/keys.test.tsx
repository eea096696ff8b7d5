import { describe, expect, it, vi } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { DialogHost } from '../DialogHost'
import { Modal } from '../Modal'
import { SelectField } from '../SelectField'
import { NumberField } from '../NumberField'
import { DateField, parseDayText } from '../DateField'
import { LineGrid, type LineColumn } from './LineGrid'
import { removeColumn } from './columns'

// The keyboard at the counter: where the focus goes after a pick, what a
// key means, and that nothing is lost or made unasked.

interface Line {
  key: number
  product_id: string
  product_name?: string
  warehouse_id: string
  lot_serial: string
  unit: string
  quantity: number
}

const products = [
  { value: 'p1', label: 'SP01 - Sữa tươi 1L' },
  { value: 'p2', label: 'SP02 - Trứng gà sạch' },
]
const warehouses = [{ value: 'w1', label: 'Kho Cửa Hàng' }]
const lots = [
  { value: 'L1', label: 'LO-2401 — Tồn 6 vỉ — HSD 30/06/2027' },
  { value: 'L2', label: 'LO-2402 — Tồn 4 vỉ — HSD 31/07/2027' },
]
const units = [
  { value: 'Hộp', label: 'Hộp' },
  { value: 'Thùng', label: 'Thùng' },
]

function Grid({ start }: { start: Line[] }) {
  const [lines, setLines] = useState<Line[]>(start)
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
          options={products}
          value={l.product_id}
          onChange={(v) => set(l.key, { product_id: v })}
        />
      ),
    },
    {
      key: 'warehouse',
      label: 'Kho',
      width: 120,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          options={warehouses}
          value={l.warehouse_id}
          onChange={(v) => set(l.key, { warehouse_id: v })}
        />
      ),
    },
    {
      key: 'lot',
      label: 'Lô',
      width: 180,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          options={lots}
          value={l.lot_serial}
          onChange={(v) => set(l.key, { lot_serial: v })}
        />
      ),
    },
    removeColumn<Line>({ label: 'Xoá dòng', onRemove: (l) => setLines((ls) => ls.filter((x) => x.key !== l.key)) }),
  ]
  return (
    <div role="dialog" aria-label="form">
      <LineGrid lines={lines} columns={columns} numberLabel="STT" />
      <output aria-label="lines">
        {JSON.stringify(lines.map((l) => [l.product_id, l.warehouse_id, l.lot_serial]))}
      </output>
    </div>
  )
}

const line = (key: number, patch: Partial<Line> = {}): Line => ({
  key,
  product_id: '',
  warehouse_id: '',
  lot_serial: '',
  unit: '',
  quantity: 1,
  ...patch,
})

describe('after a pick in a line', () => {
  it('the lot picked with Enter hands the focus to the next field that takes input, never to the delete button; Enter there deletes nothing', async () => {
    render(
      <>
        <Grid start={[line(1, { product_id: 'p2', warehouse_id: 'w1' }), line(2)]} />
        <DialogHost />
      </>,
    )
    screen.getByRole('combobox', { name: 'Lô 1' }).focus()
    await userEvent.keyboard('{Enter}{Enter}')
    expect(screen.getByLabelText('lines')).toHaveTextContent('[["p2","w1","L1"],["","",""]]')
    expect(document.activeElement).toBe(screen.getByRole('combobox', { name: 'Sản phẩm 2' }))
    await userEvent.keyboard('{Escape}{Enter}')
    // The Enter opened the next line's product list: both lines are still there.
    expect(screen.getByLabelText('lines')).toHaveTextContent('[["p2","w1","L1"],["","",""]]')
  })

  it.each([
    ['an empty warehouse', ''],
    ['a warehouse already filled', 'w1'],
  ])('a product picked with Enter goes to the warehouse on a line with %s', async (_n, warehouse) => {
    render(<Grid start={[line(1, { warehouse_id: warehouse })]} />)
    screen.getByRole('combobox', { name: 'Sản phẩm 1' }).focus()
    await userEvent.keyboard('sua{Enter}')
    expect(document.activeElement).toBe(screen.getByRole('combobox', { name: 'Kho 1' }))
  })
})

describe('deleting a line from the keyboard', () => {
  it.each([
    [
      'Enter on its delete button',
      async () => {
        screen.getByRole('button', { name: 'Xoá dòng 1' }).focus()
        await userEvent.keyboard('{Enter}')
      },
    ],
    [
      'Ctrl+Delete in the line',
      async () => {
        screen.getByRole('combobox', { name: 'Kho 1' }).focus()
        await userEvent.keyboard('{Control>}{Delete}{/Control}')
      },
    ],
  ])('%s asks first; Enter answers Cancel; confirming deletes and the focus stays in the lines', async (_n, press) => {
    render(
      <>
        <Grid
          start={[
            line(1, { product_id: 'p1', product_name: 'Sữa tươi 1L', warehouse_id: 'w1' }),
            line(2, { product_id: 'p2' }),
          ]}
        />
        <DialogHost />
      </>,
    )
    await press()
    const ask = await screen.findByRole('alertdialog')
    expect(ask).toHaveTextContent('Xoá dòng 1 (Sữa tươi 1L)?')
    expect(within(ask).getByRole('button', { name: 'Huỷ' })).toHaveFocus()
    await userEvent.keyboard('{Enter}')
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull())
    expect(screen.getByLabelText('lines')).toHaveTextContent('[["p1","w1",""],["p2","",""]]')
    await press()
    await userEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Xoá' }))
    await waitFor(() => expect(screen.getByLabelText('lines')).toHaveTextContent('[["p2","",""]]'))
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('combobox', { name: 'Sản phẩm 1' })))
  })

  it('a click of the mouse on the delete button deletes at once', async () => {
    render(
      <>
        <Grid start={[line(1, { product_id: 'p1' }), line(2, { product_id: 'p2' })]} />
        <DialogHost />
      </>,
    )
    await userEvent.click(screen.getByRole('button', { name: 'Xoá dòng 1' }))
    expect(screen.getByLabelText('lines')).toHaveTextContent('[["p2","",""]]')
    expect(screen.queryByRole('alertdialog')).toBeNull()
  })
})

describe('pickers that filter when typed into', () => {
  function Unit({ searchable }: { searchable?: boolean }) {
    const [v, setV] = useState('Hộp')
    return (
      <div role="dialog" aria-label="form">
        <SelectField ariaLabel="ĐVT" searchable={searchable} options={units} value={v} onChange={setV} />
        <input aria-label="Số lượng" />
        <output aria-label="chosen">{v}</output>
      </div>
    )
  }

  it.each([
    ['typed on the closed field', 'th{Enter}'],
    ['typed after the list was opened with Enter', '{Enter}th{Enter}'],
    ['without accents or case', 'THUNG{Enter}'],
  ])('the unit picker finds "Thùng" %s, and Enter picks it', async (_n, keys) => {
    render(<Unit searchable={false} />)
    screen.getByRole('combobox', { name: 'ĐVT' }).focus()
    await userEvent.keyboard(keys)
    expect(screen.getByLabelText('chosen')).toHaveTextContent('Thùng')
    expect(screen.getByRole('textbox', { name: 'Số lượng' })).toHaveFocus()
  })

  it('the typed text filters the short list', async () => {
    render(<Unit searchable={false} />)
    screen.getByRole('combobox', { name: 'ĐVT' }).focus()
    await userEvent.keyboard('th')
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Thùng'])
  })
})

describe('keys typed ahead', () => {
  function Slow({ loading }: { loading: boolean }) {
    const [v, setV] = useState('')
    return (
      <div role="dialog" aria-label="form">
        <SelectField
          label="Khách hàng"
          loading={loading}
          options={loading ? [] : [{ value: 'c1', label: 'KH01 - Anh Minh' }]}
          value={v}
          onChange={setV}
        />
        <input aria-label="Ghi chú" />
        <output aria-label="chosen">{v}</output>
      </div>
    )
  }

  it('keys typed after an Enter that waits for the rows go, in order, to the field the pick moves on to', async () => {
    const view = render(<Slow loading />)
    screen.getByRole('combobox', { name: 'Khách hàng' }).focus()
    await userEvent.keyboard('minh{Enter}giao sáng')
    expect(screen.getByRole('searchbox')).toHaveValue('minh')
    view.rerender(<Slow loading={false} />)
    await waitFor(() => expect(screen.getByLabelText('chosen')).toHaveTextContent('c1'))
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Ghi chú' })).toHaveValue('giao sáng'))
    expect(screen.getByRole('textbox', { name: 'Ghi chú' })).toHaveFocus()
  })

  it('a key typed right after Enter on a pick lands in the next field', async () => {
    render(<Slow loading={false} />)
    screen.getByRole('combobox', { name: 'Khách hàng' }).focus()
    await userEvent.keyboard('minh{Enter}x', { delay: null })
    expect(screen.getByRole('textbox', { name: 'Ghi chú' })).toHaveValue('x')
  })
})

describe('typed dates', () => {
  it.each([
    ['30062027', '2027-06-30'],
    ['30/06/2027', '2027-06-30'],
    ['30-06-2027', '2027-06-30'],
    ['1-3-2024', '2024-03-01'],
    ['31022027', null],
    ['3006207', null],
  ])('"%s" reads as %s', (text, iso) => {
    expect(parseDayText(text)).toBe(iso)
  })

  it('an expiry typed as ddmmyyyy is taken and shown as dd/mm/yyyy; Enter goes on to the next field', async () => {
    function Harness() {
      const [v, setV] = useState('')
      return (
        <div role="dialog" aria-label="form">
          <DateField label="HSD" value={v} onChange={setV} />
          <input aria-label="Ghi chú" />
          <output aria-label="v">{v}</output>
        </div>
      )
    }
    render(<Harness />)
    await userEvent.click(screen.getByLabelText('HSD'))
    await userEvent.keyboard('30062027{Enter}')
    expect(screen.getByLabelText('v')).toHaveTextContent('2027-06-30')
    expect(screen.getByLabelText('HSD')).toHaveValue('30/06/2027')
    expect(screen.getByRole('textbox', { name: 'Ghi chú' })).toHaveFocus()
  })
})

describe('a dialog and its form', () => {
  function Page({ onClose }: { onClose: () => void }) {
    const [open, setOpen] = useState(false)
    const [v, setV] = useState('')
    const [n, setN] = useState(0)
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Tạo đơn bán
        </button>
        <button type="button">Xuất Excel</button>
        {open && (
          <Modal
            open
            drawer
            title="Tạo đơn bán hàng"
            onClose={() => (onClose(), setOpen(false))}
            footer={<button type="button">Lưu</button>}
          >
            <DateField label="Ngày bán" value="2026-12-17" onChange={() => undefined} />
            <SelectField label="Khách hàng" options={[{ value: 'c1', label: 'Anh Minh' }]} value={v} onChange={setV} />
            <NumberField label="Số lượng" value={n} onChange={setN} />
          </Modal>
        )}
        <DialogHost />
      </>
    )
  }

  it('takes the focus to its first field, the customer one Tab away; Tab stays inside; the opener has the focus back on closing', async () => {
    render(<Page onClose={() => undefined} />)
    const create = screen.getByRole('button', { name: 'Tạo đơn bán' })
    create.focus()
    await userEvent.keyboard('{Enter}')
    expect(screen.getByLabelText('Ngày bán')).toHaveFocus()
    await userEvent.tab()
    expect(screen.getByRole('combobox', { name: 'Khách hàng' })).toHaveFocus()
    // Past the last element of the dialog Tab comes back to its first, never to the page behind.
    for (let i = 0; i < 8; i++) {
      await userEvent.tab()
      expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true)
    }
    await userEvent.tab({ shift: true })
    expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true)
    await userEvent.keyboard('{Escape}')
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
    expect(create).toHaveFocus()
  })

  it.each([
    ['Escape', async () => userEvent.keyboard('{Escape}')],
    ['a click on the margin', async () => userEvent.click(document.querySelector('.fixed.inset-0') as HTMLElement)],
    ['the back button', async () => userEvent.click(screen.getByRole('button', { name: 'Quay lại (Esc)' }))],
  ])(
    'with a change, %s asks "Bỏ các thay đổi chưa lưu?" with Stay as the default; Stay keeps the form, Discard closes it',
    async (_n, leave) => {
      const onClose = vi.fn()
      render(<Page onClose={onClose} />)
      await userEvent.click(screen.getByRole('button', { name: 'Tạo đơn bán' }))
      await userEvent.type(screen.getByLabelText('Số lượng'), '6')
      await leave()
      const ask = await screen.findByRole('alertdialog')
      expect(ask).toHaveTextContent('Bỏ các thay đổi chưa lưu?')
      expect(within(ask).getByRole('button', { name: 'Ở lại' })).toHaveFocus()
      await userEvent.keyboard('{Enter}')
      await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull())
      expect(onClose).not.toHaveBeenCalled()
      expect(screen.getByLabelText('Số lượng')).toHaveValue('6')
      await leave()
      await userEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Bỏ thay đổi' }))
      await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1))
    },
  )

  it('a choice made in a picker counts as a change too', async () => {
    const onClose = vi.fn()
    render(<Page onClose={onClose} />)
    await userEvent.click(screen.getByRole('button', { name: 'Tạo đơn bán' }))
    await userEvent.click(screen.getByRole('combobox', { name: 'Khách hàng' }))
    await userEvent.keyboard('minh{Enter}{Escape}')
    expect(await screen.findByRole('alertdialog')).toHaveTextContent('Bỏ các thay đổi chưa lưu?')
    await userEvent.keyboard('{Enter}')
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull())
    expect(onClose).not.toHaveBeenCalled()
  })

  it('an untouched form closes at once; searching inside a list changes nothing', async () => {
    const onClose = vi.fn()
    render(<Page onClose={onClose} />)
    await userEvent.click(screen.getByRole('button', { name: 'Tạo đơn bán' }))
    await userEvent.click(screen.getByRole('combobox', { name: 'Khách hàng' }))
    await userEvent.keyboard('zz{Escape}{Escape}')
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(screen.queryByRole('alertdialog')).toBeNull()
  })
})

describe('options', () => {
  it('show their whole text: the lot option keeps its expiry date in sight', async () => {
    render(<SelectField ariaLabel="Lô 1" options={lots} value="" onChange={() => undefined} />)
    await userEvent.click(screen.getByRole('combobox', { name: 'Lô 1' }))
    const option = screen.getByRole('option', { name: /LO-2401/ })
    expect(option).toHaveTextContent('LO-2401 — Tồn 6 vỉ — HSD 30/06/2027')
    // Nothing in the option cuts its text to one line with an ellipsis.
    expect(option.querySelector('.truncate')).toBeNull()
    expect(option.classList.contains('truncate')).toBe(false)
  })
})
