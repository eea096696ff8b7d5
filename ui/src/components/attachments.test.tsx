import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { api } from '../api/client'
import { AttachmentsPanel, fileKind, fileSizeText } from './AttachmentsPanel'
import { DialogHost } from './DialogHost'

let mock: MockAdapter
let saved: string[]
beforeEach(() => {
  mock = new MockAdapter(api)
  saved = []
  URL.createObjectURL = vi.fn(() => 'blob:x') as never
  URL.revokeObjectURL = vi.fn()
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    saved.push(this.download)
  })
  vi.spyOn(window, 'open')
})
afterEach(() => {
  mock.restore()
  vi.restoreAllMocks()
})

describe('attachments panel', () => {
  it.each([
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1_048_575, '1023 KB'],
    [1_048_576, '1.0 MB'],
    [5_500_000, '5.2 MB'],
  ])('%d bytes read %s', (n, text) => {
    expect(fileSizeText(n)).toBe(text)
  })

  it.each([
    ['anh.HEIC', null, 'image'],
    ['x.bin', 'image/png', 'image'],
    ['hoa-don.pdf', null, 'pdf'],
    ['bang.csv', null, 'sheet'],
    ['a.dat', 'application/vnd.ms-excel', 'sheet'],
    ['goi.zip', null, 'archive'],
    ['ghi-chu.txt', null, 'text'],
    ['la.xyz', null, 'other'],
  ])('%s (%s) is shown as %s', (name, mime, kind) => {
    expect(fileKind(name, mime)).toBe(kind)
  })

  it('an unsaved document asks to save first and loads nothing', () => {
    render(<AttachmentsPanel entityType="sale" entityId={null} />)
    expect(screen.getByText('Lưu phiếu trước rồi mở lại để đính kèm tệp.')).toBeInTheDocument()
    expect(mock.history.get).toHaveLength(0)
  })

  it('lists, saves on "Xem" without opening a page, uploads and deletes after asking', async () => {
    const rows = [
      { id: 'a1', original_name: 'trang.html', mime: 'text/html', size_bytes: 2048, created_at: 1704412800 },
    ]
    mock.onGet('/attachments').reply(() => [200, { data: rows }])
    mock.onGet('/attachments/a1/download').reply(200, new Blob(['<script>x</script>']))
    mock.onPost('/attachments').reply(413, { error: 'Tệp quá lớn (tối đa 25 MB)' })
    mock.onDelete('/attachments/a1').reply(200, {})
    render(
      <>
        <AttachmentsPanel entityType="sale" entityId="s1" />
        <DialogHost />
      </>,
    )
    const panel = await screen.findByRole('region', { name: 'Tệp đính kèm' })
    await within(panel).findByText('trang.html')
    expect(within(panel).getByRole('heading')).toHaveTextContent('Tệp đính kèm (1)')
    expect(within(panel).getByText('2 KB')).toBeInTheDocument()
    expect(within(panel).getByText('05/01/2024 07:00')).toHaveAttribute('title', 'Đính kèm lúc 05/01/2024 07:00')
    expect(mock.history.get[0].params).toEqual({ entity_type: 'sale', entity_id: 's1' })

    await userEvent.click(within(panel).getByRole('button', { name: 'Xem' }))
    await waitFor(() => expect(saved).toEqual(['trang.html']))
    expect(window.open).not.toHaveBeenCalled()

    const file = new File(['abc'], 'hop-dong.pdf', { type: 'application/pdf' })
    await userEvent.upload(panel.querySelector('input[type="file"]') as HTMLInputElement, file)
    expect(await screen.findByRole('alert')).toHaveTextContent('Tệp quá lớn (tối đa 25 MB)')
    const post = mock.history.post[0]
    expect(post.params).toEqual({ entity_type: 'sale', entity_id: 's1' })
    expect(post.timeout).toBe(0)
    expect((post.data as FormData).get('file')).toBeInstanceOf(File)

    await userEvent.click(within(panel).getByRole('button', { name: 'Xoá: trang.html' }))
    const ask = await screen.findByRole('alertdialog')
    expect(ask).toHaveTextContent('Xoá tệp "trang.html"?')
    rows.length = 0
    await userEvent.click(within(ask).getByRole('button', { name: 'Đồng ý' }))
    await within(panel).findByText('Chưa có tệp đính kèm')
    expect(mock.history.delete).toHaveLength(1)
  })

  it('read-only use hides adding and deleting', async () => {
    mock.onGet('/attachments').reply(200, { data: [{ id: 'a1', original_name: 'a.pdf', size_bytes: 10 }] })
    render(<AttachmentsPanel entityType="receipt" entityId="r1" readOnly />)
    await screen.findByText('a.pdf')
    expect(screen.queryByRole('button', { name: 'Thêm tệp' })).toBeNull()
    expect(screen.queryByRole('button', { name: /Xoá/ })).toBeNull()
    expect(screen.getByRole('button', { name: 'Xem' })).toBeInTheDocument()
  })
})
