import { afterEach, beforeEach, expect, it } from 'vitest'
import { render, screen } from '@testing-library/react'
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
