import { afterEach, expect, it, vi } from 'vitest'

afterEach(() => {
  delete (globalThis as { __MERVANE__?: unknown }).__MERVANE__
  vi.restoreAllMocks()
  vi.resetModules()
})

// The window cancels every download of its web view: an attachment reaches
// the disk only through the save dialog and the window's file write.
it('in the window an attachment is saved through the save dialog and write_file', async () => {
  const calls: [string, unknown][] = []
  ;(globalThis as { __MERVANE__?: unknown }).__MERVANE__ = {
    invoke: vi.fn(async (cmd: string, args: unknown) => {
      calls.push([cmd, args])
      return cmd === 'plugin:dialog|save' ? '/home/chu/hoa-don.pdf' : null
    }),
  }
  vi.resetModules()
  const { api } = await import('./client')
  const MockAdapter = (await import('axios-mock-adapter')).default
  const mock = new MockAdapter(api)
  mock.onGet('/attachments/9/download').reply(200, new Blob([new Uint8Array([37, 80, 68, 70])]))
  const click = vi.spyOn(HTMLAnchorElement.prototype, 'click')
  const { downloadAttachment } = await import('./downloads')
  await downloadAttachment('9', 'hoa-don.pdf')
  expect(calls).toEqual([
    ['plugin:dialog|save', { options: { defaultPath: 'hoa-don.pdf' } }],
    ['plugin:fs|write_file', { path: '/home/chu/hoa-don.pdf', data: [37, 80, 68, 70] }],
  ])
  expect(click).not.toHaveBeenCalled()
  mock.restore()
})

// The window reads a dialog's settings under `options`: the backup folder
// chooser must open as a folder chooser on the folder chosen before.
it('in the window the folder chooser asks for a folder under options and answers its path', async () => {
  const invoke = vi.fn(async () => '/home/chu/sao-luu')
  ;(globalThis as { __MERVANE__?: unknown }).__MERVANE__ = { invoke }
  vi.resetModules()
  const { chooseFolder } = await import('../lib/platform')
  expect(await chooseFolder('/home/chu/cu')).toBe('/home/chu/sao-luu')
  expect(invoke).toHaveBeenCalledWith('plugin:dialog|open', {
    options: { directory: true, multiple: false, defaultPath: '/home/chu/cu' },
  })
})
