import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import MockAdapter from 'axios-mock-adapter'
import { api } from './client'
import { downloadAttachment } from './downloads'
import { saveGeneratedFile } from '../lib/platform'

let mock: MockAdapter
let blobs: Blob[]
let clicked: { download: string; href: string }[]
beforeEach(() => {
  mock = new MockAdapter(api)
  blobs = []
  clicked = []
  URL.createObjectURL = vi.fn((b: Blob) => {
    blobs.push(b)
    return 'blob:x'
  }) as never
  URL.revokeObjectURL = vi.fn()
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    clicked.push({ download: this.download, href: this.getAttribute('href') ?? '' })
  })
  vi.spyOn(window, 'open')
})
afterEach(() => {
  mock.restore()
  vi.restoreAllMocks()
})

it('an HTML attachment is saved as an opaque download, never opened as a page', async () => {
  mock
    .onGet('/attachments/9/download')
    .reply(200, new Blob(['<script>alert(1)</script>'], { type: 'text/html' }), { 'content-type': 'text/html' })
  await downloadAttachment('9', 'trang.html')
  expect(clicked).toEqual([{ download: 'trang.html', href: 'blob:x' }])
  expect(blobs[0].type).toBe('application/octet-stream')
  expect(window.open).not.toHaveBeenCalled()
  expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:x')
})

it('in a browser a generated workbook is downloaded under its name', async () => {
  await saveGeneratedFile('BaoCao_20240301.xlsx', new Uint8Array([1, 2, 3]), { name: 'Excel', ext: 'xlsx' })
  expect(clicked).toEqual([{ download: 'BaoCao_20240301.xlsx', href: 'blob:x' }])
  expect(blobs[0].type).toBe('application/octet-stream')
})
