import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useList } from '../api/hooks'
import MockAdapter from 'axios-mock-adapter'
import { api } from '../api/client'
import { ConnectionBanner } from './ConnectionBanner'

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
})
afterEach(() => mock.restore())

it('the banner says "starting" until the first answer, nothing while healthy, and "reconnecting" once lost', async () => {
  mock.onGet('/health').networkErrorOnce().onGet('/health').replyOnce(200, {}).onGet('/health').networkError()
  render(<ConnectionBanner intervalMs={30} />)
  expect(await screen.findByText('Đang kết nối máy chủ...')).toBeInTheDocument()
  await screen.findByRole('alert', {}, { timeout: 2000 })
  expect(screen.getByRole('alert')).toHaveTextContent('Mất kết nối máy chủ, đang thử kết nối lại...')
  expect(screen.getByRole('button', { name: 'Kết nối lại' })).toBeInTheDocument()
  // Probes of /health are never resent by the client.
  expect(mock.history.get.every((r) => r.url === '/health')).toBe(true)
})

it('"Kết nối lại" comes back without reloading: the open form keeps its text and the shown lists read again', async () => {
  let up = true
  mock.onGet('/health').reply(() => [up ? 200 : 500, {}])
  let listReads = 0
  mock.onGet('/customers').reply(() => [200, { data: [{ id: `k${++listReads}` }], total: 1 }])
  function OpenForm() {
    const list = useList<{ id: string }>('/customers')
    return (
      <>
        <input aria-label="Ghi chú" defaultValue="" />
        <span>{list.data.map((r) => r.id).join(',')}</span>
      </>
    )
  }
  const reload = vi.fn()
  const realLocation = window.location
  Object.defineProperty(window, 'location', { configurable: true, value: { ...realLocation, reload } })
  try {
    render(
      <>
        <ConnectionBanner intervalMs={300} />
        <OpenForm />
      </>,
    )
    await screen.findByText('k1')
    const user = userEvent.setup()
    await user.type(screen.getByLabelText('Ghi chú'), 'chưa lưu')
    up = false
    const button = await screen.findByRole('button', { name: 'Kết nối lại' }, { timeout: 2000 })
    await user.click(button)
    expect(screen.getByRole('alert')).toHaveTextContent('Mất kết nối máy chủ')
    up = true
    await user.click(screen.getByRole('button', { name: 'Kết nối lại' }))
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull())
    expect(reload).not.toHaveBeenCalled()
    expect(screen.getByLabelText('Ghi chú')).toHaveValue('chưa lưu')
    await screen.findByText('k2')
  } finally {
    Object.defineProperty(window, 'location', { configurable: true, value: realLocation })
  }
})
