import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import MockAdapter from 'axios-mock-adapter'
import { api } from '../../api/client'
import { useNoticeStore } from '../../stores/notice'
import * as platform from '../../lib/platform'
import { pdfSavedDocument, printSavedDocument, wordSavedDocument } from './output'

let mock: MockAdapter

beforeEach(() => {
  mock = new MockAdapter(api)
  useNoticeStore.setState({ notice: null })
})
afterEach(() => {
  mock.restore()
  vi.restoreAllMocks()
})

const saleJob = {
  kind: 'sale' as const,
  title: 'Phiếu bán BH-9',
  fileStem: 'DonBan_BH-9',
  record: { order_no: 'BH-9', customer_name: 'A & <B>', total: 1, items: [] },
}

describe('print and export hook of saved documents', () => {
  it('prints the sale layout with the company head of the settings', async () => {
    mock.onGet('/settings').reply(200, { data: { company_name: 'Cửa hàng Bình An' } })
    let html = ''
    vi.spyOn(window, 'print').mockImplementation(() => {
      html = document.getElementById('__mrv_print_root__')?.innerHTML ?? ''
    })
    await printSavedDocument(async () => saleJob)
    expect(html).toContain('Cửa hàng Bình An')
    expect(html).toContain('A &amp; &lt;B&gt;')
    expect(html).toContain('BH-9')
  })

  it('reports a record that cannot be built with its reason', async () => {
    await pdfSavedDocument(async () => {
      throw new Error('mất kết nối')
    })
    expect(useNoticeStore.getState().notice).toEqual({
      message: 'Lỗi tải dữ liệu in: mất kết nối',
      kind: 'error',
      refs: [],
      more: 0,
    })
  })

  it('tells the user when the browser refuses to print', async () => {
    mock.onGet('/settings').reply(500)
    vi.spyOn(window, 'print').mockImplementation(() => {
      throw new Error('blocked')
    })
    await printSavedDocument(async () => saleJob)
    expect(useNoticeStore.getState().notice).toEqual({
      message: 'Popup bị chặn. Vui lòng cho phép popup để in.',
      kind: 'error',
      refs: [],
      more: 0,
    })
  })

  it('saves the Word file under the page stem', async () => {
    const save = vi.spyOn(platform, 'saveGeneratedFile').mockResolvedValue(undefined)
    await wordSavedDocument(async () => saleJob)
    expect(save).toHaveBeenCalledTimes(1)
    const [name, bytes, filter] = save.mock.calls[0]
    expect(name).toBe('DonBan_BH-9.docx')
    expect(filter).toEqual({ name: 'Word', ext: 'docx' })
    expect(Array.from((bytes as Uint8Array).slice(0, 2))).toEqual([0x50, 0x4b])
  })
})
