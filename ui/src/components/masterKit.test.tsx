import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { api } from '../api/client'
import { leaseProductImage, productImagePath, releaseProductImage } from '../api/productImages'
import { CodeChip } from './CodeChip'
import { NegativeCashBanner, negativeCashLine } from './NegativeCashBanner'
import { ProductThumb } from './ProductThumb'

let mock: MockAdapter
let made: string[]
let revoked: string[]
beforeEach(() => {
  mock = new MockAdapter(api)
  made = []
  revoked = []
  let n = 0
  URL.createObjectURL = vi.fn(() => {
    const u = `blob:test/${++n}`
    made.push(u)
    return u
  })
  URL.revokeObjectURL = vi.fn((u: string) => {
    revoked.push(u)
  })
})
afterEach(() => mock.restore())

describe('CodeChip', () => {
  it('shows the code in monospace and offers no rename unless allowed', () => {
    render(<CodeChip code="KH001" onRename={() => undefined} />)
    expect(screen.getByText('KH001')).toHaveClass('font-mono')
    expect(screen.queryByRole('button', { name: 'Đổi mã: KH001' })).toBeNull()
  })

  it('asks with the page question and hands on only a changed, trimmed code', async () => {
    const onRename = vi.fn()
    const onRow = vi.fn()
    render(
      <div onClick={onRow}>
        <CodeChip code="KH001" canRename promptTitle='Đổi mã KH "KH001" thành:' onRename={onRename} />
      </div>,
    )
    await userEvent.click(screen.getByRole('button', { name: 'Đổi mã: KH001' }))
    expect(screen.getByRole('dialog', { name: 'Đổi mã KH "KH001" thành:' })).toBeInTheDocument()
    // Unchanged: nothing is sent.
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    expect(onRename).not.toHaveBeenCalled()
    await userEvent.click(screen.getByRole('button', { name: 'Đổi mã: KH001' }))
    const box = screen.getByRole('textbox', { name: 'Đổi mã' })
    await userEvent.clear(box)
    await userEvent.type(box, '  KH-9  {Enter}')
    expect(onRename).toHaveBeenCalledWith('KH-9')
    expect(screen.queryByRole('dialog')).toBeNull()
    // Clicks inside the chip's button and prompt never reach the row.
    expect(onRow).not.toHaveBeenCalled()
  })
})

describe('NegativeCashBanner', () => {
  it.each([
    [[{ name: 'Quỹ A', balance: -1500000 }], 'Quỹ A: -1.500.000\u00a0₫'],
    [
      [
        { name: 'Quỹ A', balance: -7 },
        { name: 'Quỹ B', balance: null },
      ],
      'Quỹ A: -7\u00a0₫ · Quỹ B',
    ],
  ])('%j reads %s', (rows, line) => {
    expect(negativeCashLine(rows)).toBe(line)
  })

  it('shows the title, the funds and the hint only when some fund is negative', async () => {
    mock.onGet('/accounts/negative-cash').replyOnce(200, { data: [] })
    const { rerender } = render(<NegativeCashBanner reloadKey={1} />)
    await waitFor(() => expect(mock.history.get.length).toBe(1))
    expect(screen.queryByRole('alert')).toBeNull()
    mock.onGet('/accounts/negative-cash').replyOnce(200, {
      data: [
        { id: 'a', name: 'Tiền mặt', balance: -500 },
        { id: 'b', name: 'Két 2', balance: null },
      ],
    })
    rerender(<NegativeCashBanner reloadKey={2} />)
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent('Có quỹ tiền mặt đang ÂM')
    expect(alert).toHaveTextContent('Tiền mặt: -500 ₫ · Két 2')
    expect(alert).toHaveTextContent('Khi quỹ đang âm, mỗi phiếu chi tiếp sẽ hỏi xác nhận.')
  })
})

describe('product image cache', () => {
  const png = () => [200, new Blob(['x'], { type: 'image/png' })] as [number, Blob]

  it('two thumbnails of one picture fetch it once; the URL is released when both are gone', async () => {
    mock.onGet('/products/images/a%20b.png').reply(png)
    const one = render(<ProductThumb filename="a b.png" alt="p1" />)
    const two = render(<ProductThumb filename="a b.png" alt="p2" />)
    await waitFor(() => expect(screen.getByRole('img', { name: 'p2' })).toHaveAttribute('src', 'blob:test/1'))
    expect(screen.getByRole('img', { name: 'p1' })).toHaveAttribute('src', 'blob:test/1')
    expect(mock.history.get.length).toBe(1)
    one.unmount()
    expect(revoked).toEqual([])
    two.unmount()
    expect(revoked).toEqual(['blob:test/1'])
    // A later viewer fetches afresh.
    render(<ProductThumb filename="a b.png" alt="p3" />)
    await waitFor(() => expect(screen.getByRole('img', { name: 'p3' })).toHaveAttribute('src', 'blob:test/2'))
    expect(mock.history.get.length).toBe(2)
  })

  it('a fetch that ends after every viewer left makes no URL', async () => {
    let answer: (v: [number, Blob]) => void = () => undefined
    mock.onGet('/products/images/late.png').reply(() => new Promise((r) => (answer = r)))
    const lease = leaseProductImage(productImagePath('late.png'))
    releaseProductImage(lease)
    await waitFor(() => expect(mock.history.get.length).toBe(1))
    await act(async () => {
      answer(png())
      await lease.entry.pending
    })
    expect(made).toEqual([])
  })

  it('a failed fetch shows the placeholder and is not remembered', async () => {
    mock.onGet('/products/images/bad.png').replyOnce(404, new Blob(['{}']))
    mock.onGet('/products/images/bad.png').replyOnce(png)
    const first = render(<ProductThumb filename="bad.png" alt="bad" />)
    await waitFor(() => expect(mock.history.get.length).toBe(1))
    await act(async () => undefined)
    expect(screen.getByRole('img', { name: 'bad' }).tagName).toBe('SPAN')
    first.unmount()
    render(<ProductThumb filename="bad.png" alt="bad" />)
    await waitFor(() => expect(screen.getByRole('img', { name: 'bad' })).toHaveAttribute('src', 'blob:test/1'))
  })

  it('releasing one lease twice counts once', async () => {
    mock.onGet('/products/images/twice.png').reply(png)
    const a = leaseProductImage(productImagePath('twice.png'))
    const b = leaseProductImage(productImagePath('twice.png'))
    await a.entry.pending
    releaseProductImage(a)
    releaseProductImage(a)
    expect(revoked).toEqual([])
    releaseProductImage(b)
    expect(revoked).toEqual(['blob:test/1'])
  })

  it('no file name draws the placeholder without a request', () => {
    render(<ProductThumb filename={null} alt="none" />)
    expect(screen.getByRole('img', { name: 'none' }).tagName).toBe('SPAN')
    expect(mock.history.get.length).toBe(0)
  })
})
