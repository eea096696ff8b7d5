import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, render, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { downloadSizeText, INSTALL_ON_EXIT_EVENT, UpdateNotice, updateTuning } from './UpdateNotice'

const MiB = 1024 * 1024

type Handler = (args: Record<string, unknown>) => unknown

/** The desktop window's bridge, with commands the test answers and events it sends. */
function fakeWindow(commands: Record<string, Handler>, updateOrigin: string | null = null) {
  const listeners = new Map<string, Set<(e: { event: string; payload: unknown }) => void>>()
  const calls: [string, unknown][] = []
  const bridge = {
    invoke: async (cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args ?? {}])
      const h = commands[cmd]
      if (!h) throw `command ${cmd} not found`
      return h(args ?? {})
    },
    listen: async (event: string, handler: (e: { event: string; payload: unknown }) => void) => {
      if (!listeners.has(event)) listeners.set(event, new Set())
      listeners.get(event)!.add(handler)
      return () => listeners.get(event)?.delete(handler)
    },
    httpPort: 44000,
    updateOrigin,
  }
  ;(globalThis as { __MERVANE__?: unknown }).__MERVANE__ = bridge
  return {
    calls,
    names: () => calls.map(([c]) => c),
    emit: (event: string, payload: unknown) =>
      act(() => {
        for (const l of listeners.get(event) ?? []) l({ event, payload })
      }),
    listening: (event: string) => (listeners.get(event)?.size ?? 0) > 0,
  }
}

function deferred<T = unknown>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}

const HANDLE = { rid: 7, version: '0.2.0', currentVersion: '0.1.67', date: '', body: '' }
const PROGRESS = `mervane://updater-progress/${HANDLE.rid}`

/** A window offering version 0.2.0 whose download the test finishes. */
function offering(extra: Record<string, Handler> = {}, origin: string | null = null) {
  const download = deferred()
  const win = fakeWindow(
    {
      'plugin:updater|check': () => HANDLE,
      'plugin:updater|download': () => download.promise,
      'plugin:resources|close': () => null,
      set_update_pending: () => null,
      get_platform_id: () => 'linux-x86_64',
      get_app_version: () => '0.1.67',
      ...extra,
    },
    origin,
  )
  return { win, download }
}

async function readyCard(win: ReturnType<typeof fakeWindow>, download: ReturnType<typeof deferred>) {
  await waitFor(() => expect(win.listening(PROGRESS)).toBe(true))
  await act(async () => download.resolve(null))
  return screen.findByRole('region', { name: 'Đã tải xong bản v0.2.0' })
}

beforeEach(() => {
  updateTuning.inWindow = true
  updateTuning.checkPeriodMs = 1_000_000
})
afterEach(() => {
  updateTuning.inWindow = false
  updateTuning.checkPeriodMs = 15_000
  delete (globalThis as { __MERVANE__?: unknown }).__MERVANE__
  vi.unstubAllGlobals()
})

describe('download progress', () => {
  it.each([
    [25 * MiB, 100 * MiB, '25.0 / 100.0 MB · 25%'],
    [100 * MiB + 5, 100 * MiB, '100.0 / 100.0 MB · 100%'],
    [3.5 * MiB, null, '3.5 MB'],
    [0, null, '0.0 MB'],
  ])('%s of %s bytes reads %s', (done, total, text) => {
    expect(downloadSizeText(done, total)).toBe(text)
  })

  it('with a total: card, bar, pill with the percentage; when done the ready card comes back expanded', async () => {
    const { win, download } = offering()
    render(<UpdateNotice />)
    await waitFor(() => expect(win.listening(PROGRESS)).toBe(true))
    win.emit(PROGRESS, { event: 'Started', data: { contentLength: 100 * MiB } })
    win.emit(PROGRESS, { event: 'Progress', data: { chunkLength: 10 * MiB } })
    win.emit(PROGRESS, { event: 'Progress', data: { chunkLength: 15 * MiB } })
    const card = screen.getByRole('region', { name: 'Đang tải bản mới v0.2.0' })
    expect(card).toHaveTextContent('Tải ngầm ở nền — bạn cứ làm việc bình thường.')
    expect(card).toHaveTextContent('25.0 / 100.0 MB · 25%')
    expect(within(card).getByRole('progressbar')).toHaveAttribute('aria-valuenow', '25')

    await userEvent.click(within(card).getByRole('button', { name: 'Thu gọn' }))
    expect(screen.getByRole('button', { name: 'Đang tải bản mới 25%' })).toHaveAttribute('title', 'Mở rộng')

    await act(async () => download.resolve(null))
    const ready = await screen.findByRole('region', { name: 'Đã tải xong bản v0.2.0' })
    expect(ready).toHaveTextContent('Bản mới sẽ được cài khi bạn tắt app. Lần mở sau là bản mới.')
    expect(win.calls).toContainEqual(['set_update_pending', { pending: true }])
    expect(win.calls).toContainEqual(['plugin:updater|download', { rid: 7 }])
    // The pending update keeps its handle.
    expect(win.names()).not.toContain('plugin:resources|close')
    expect(win.listening(PROGRESS)).toBe(false)
  })

  it('without a total: the pill says it is preparing, the bar pulses and only megabytes are shown', async () => {
    const { win } = offering()
    render(<UpdateNotice />)
    await waitFor(() => expect(win.listening(PROGRESS)).toBe(true))
    win.emit(PROGRESS, { event: 'Started', data: { contentLength: null } })
    win.emit(PROGRESS, { event: 'Progress', data: { chunkLength: 3.5 * MiB } })
    const card = screen.getByRole('region', { name: 'Đang tải bản mới v0.2.0' })
    expect(within(card).getByText('3.5 MB')).toBeInTheDocument()
    expect(within(card).getByTestId('update-bar-unknown')).toBeInTheDocument()
    expect(within(card).getByRole('progressbar')).not.toHaveAttribute('aria-valuenow')
    await userEvent.click(within(card).getByRole('button', { name: 'Thu gọn' }))
    expect(screen.getByRole('button', { name: 'Đang chuẩn bị tải…' })).toBeInTheDocument()
  })

  it('a failed download shows nothing, releases the handle and the next period tries again', async () => {
    updateTuning.checkPeriodMs = 50
    let checks = 0
    const win = fakeWindow({
      'plugin:updater|check': () => (++checks === 1 ? HANDLE : null),
      'plugin:updater|download': () => Promise.reject('Chữ ký của gói cập nhật không hợp lệ'),
      'plugin:resources|close': () => null,
    })
    const { container } = render(<UpdateNotice />)
    await waitFor(() => expect(win.calls).toContainEqual(['plugin:resources|close', { rid: 7 }]))
    await waitFor(() => expect(checks).toBeGreaterThanOrEqual(2))
    expect(container).toBeEmptyDOMElement()
    expect(win.names()).not.toContain('set_update_pending')
  })

  it('dismissing the download hides it until it is ready', async () => {
    const { win, download } = offering()
    render(<UpdateNotice />)
    await waitFor(() => expect(win.listening(PROGRESS)).toBe(true))
    const card = screen.getByRole('region', { name: 'Đang tải bản mới v0.2.0' })
    await userEvent.click(within(card).getByRole('button', { name: 'Ẩn thông báo' }))
    expect(screen.queryByRole('region')).toBeNull()
    await act(async () => download.resolve(null))
    expect(await screen.findByRole('region', { name: 'Đã tải xong bản v0.2.0' })).toBeInTheDocument()
  })
})

describe('installing', () => {
  it('a failed install shows the failed card; retrying installs and restarts under the overlay', async () => {
    let installs = 0
    const restart = deferred()
    const { win, download } = offering({
      'plugin:updater|install': () => (++installs === 1 ? Promise.reject('disk full') : null),
      'plugin:process|restart': () => restart.promise,
    })
    render(<UpdateNotice />)
    const ready = await readyCard(win, download)
    await userEvent.click(within(ready).getByRole('button', { name: 'Khởi động lại để cài ngay' }))
    const failed = await screen.findByRole('region', { name: 'Chưa cài được bản mới' })
    expect(failed).toHaveTextContent('Bạn vẫn dùng app bình thường. Thử lại hoặc để lần tắt app sau.')
    expect(win.names()).not.toContain('plugin:process|restart')

    await userEvent.click(within(failed).getByRole('button', { name: 'Thử cài lại' }))
    const overlay = await screen.findByRole('alertdialog', { name: 'Đang cài bản mới' })
    expect(overlay).toHaveTextContent(
      'Vui lòng chờ trong giây lát và không tắt máy. Ứng dụng sẽ tự mở lại sau khi cài xong.',
    )
    await waitFor(() => expect(win.names()).toContain('plugin:process|restart'))
    expect(win.calls.filter(([c]) => c === 'plugin:updater|install')).toEqual([
      ['plugin:updater|install', { rid: 7 }],
      ['plugin:updater|install', { rid: 7 }],
    ])
  })

  it('"Later" only collapses into the pill; closing the program then installs the update', async () => {
    const { win, download } = offering({
      'plugin:updater|install': () => null,
      'plugin:process|restart': () => null,
      'plugin:process|exit': () => null,
    })
    render(<UpdateNotice />)
    const ready = await readyCard(win, download)
    await userEvent.click(within(ready).getByRole('button', { name: 'Để sau' }))
    expect(screen.getByRole('button', { name: 'Sẵn sàng cài v0.2.0' })).toBeInTheDocument()
    expect(win.names()).not.toContain('plugin:updater|install')

    win.emit(INSTALL_ON_EXIT_EVENT, null)
    expect(await screen.findByRole('alertdialog', { name: 'Đang cài bản mới' })).toBeInTheDocument()
    await waitFor(() => expect(win.names()).toContain('plugin:process|restart'))
    expect(win.calls).toContainEqual(['plugin:updater|install', { rid: 7 }])
    expect(win.names()).not.toContain('plugin:process|exit')
  })

  it('the exit event while the install failed installs again; a second failure ends the program with code 0', async () => {
    const { win, download } = offering({
      'plugin:updater|install': () => Promise.reject('disk full'),
      'plugin:process|exit': () => null,
    })
    render(<UpdateNotice />)
    const ready = await readyCard(win, download)
    await userEvent.click(within(ready).getByRole('button', { name: 'Khởi động lại để cài ngay' }))
    await screen.findByRole('region', { name: 'Chưa cài được bản mới' })
    win.emit(INSTALL_ON_EXIT_EVENT, null)
    await waitFor(() => expect(win.calls).toContainEqual(['plugin:process|exit', { code: 0 }]))
    expect(win.calls.filter(([c]) => c === 'plugin:updater|install')).toHaveLength(2)
  })

  it('the exit event with no downloaded update ends the program at once', async () => {
    const win = fakeWindow({ 'plugin:updater|check': () => null, 'plugin:process|exit': () => null })
    const { container } = render(<UpdateNotice />)
    await waitFor(() => expect(win.listening(INSTALL_ON_EXIT_EVENT)).toBe(true))
    win.emit(INSTALL_ON_EXIT_EVENT, null)
    await waitFor(() => expect(win.calls).toContainEqual(['plugin:process|exit', { code: 0 }]))
    expect(win.names()).not.toContain('plugin:updater|install')
    expect(container).toBeEmptyDOMElement()
  })
})

describe('critical updates', () => {
  // [situation, update origin, service answer (status, body) or 'down', critical]
  it.each<[string, string | null, [number, unknown] | 'down' | null, boolean]>([
    ['the service says critical', 'https://cap-nhat.example', [200, { data: { is_critical: true } }], true],
    ['the service says critical, no data member', 'https://cap-nhat.example', [200, { is_critical: true }], true],
    ['the service says not critical', 'https://cap-nhat.example', [200, { data: { is_critical: false } }], false],
    ['the field is missing', 'https://cap-nhat.example', [200, { data: {} }], false],
    ['the service refuses', 'https://cap-nhat.example', [500, { is_critical: true }], false],
    ['the service cannot be reached', 'https://cap-nhat.example', 'down', false],
    ['no update service is configured', null, null, false],
  ])('%s → critical %s', async (_what, origin, answer, critical) => {
    const asked: string[] = []
    vi.stubGlobal('fetch', async (url: string) => {
      asked.push(url)
      if (answer === 'down' || answer === null) throw new TypeError('Failed to fetch')
      return new Response(JSON.stringify(answer[1]), {
        status: answer[0],
        headers: { 'Content-Type': 'application/json' },
      })
    })
    const { win } = offering({}, origin)
    render(<UpdateNotice />)
    await waitFor(() => expect(win.listening(PROGRESS)).toBe(true))
    const card = screen.getByRole('region', { name: 'Đang tải bản mới v0.2.0' })
    const note = 'Bản này sửa lỗi bảo mật / tính năng quan trọng — hãy khởi động lại sớm.'
    if (critical) {
      expect(card).toHaveTextContent(note)
      // A critical update can be collapsed, never dismissed.
      expect(within(card).queryByRole('button', { name: 'Ẩn thông báo' })).toBeNull()
      expect(within(card).getByRole('button', { name: 'Thu gọn' })).toBeInTheDocument()
    } else {
      expect(card).not.toHaveTextContent(note)
      expect(within(card).getByRole('button', { name: 'Ẩn thông báo' })).toBeInTheDocument()
    }
    expect(asked).toEqual(origin ? [`${origin}/api/v1/updater/check?platform=linux-x86_64&current=0.1.67`] : [])
  })
})

describe('where the notice runs', () => {
  it('in a browser it never checks, never listens and draws nothing', async () => {
    updateTuning.inWindow = false
    const win = fakeWindow({ 'plugin:updater|check': () => HANDLE })
    const { container } = render(<UpdateNotice />)
    await new Promise((r) => setTimeout(r, 50))
    expect(win.calls).toEqual([])
    expect(win.listening(INSTALL_ON_EXIT_EVENT)).toBe(false)
    expect(container).toBeEmptyDOMElement()
  })

  it('checks again when the window gains focus, and stops everything when unmounted', async () => {
    const win = fakeWindow({ 'plugin:updater|check': () => null })
    const { unmount } = render(<UpdateNotice />)
    await waitFor(() => expect(win.names().filter((c) => c === 'plugin:updater|check')).toHaveLength(1))
    await act(async () => window.dispatchEvent(new Event('focus')))
    await waitFor(() => expect(win.names().filter((c) => c === 'plugin:updater|check')).toHaveLength(2))
    unmount()
    window.dispatchEvent(new Event('focus'))
    await new Promise((r) => setTimeout(r, 20))
    expect(win.names().filter((c) => c === 'plugin:updater|check')).toHaveLength(2)
    expect(win.listening(INSTALL_ON_EXIT_EVENT)).toBe(false)
  })
})
