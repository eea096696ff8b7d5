import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { api } from '../../api/client'
import { AuditLogsPage } from './AuditLogsPage'

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
})
afterEach(() => mock.restore())

const answer = {
  data: [
    {
      id: '1',
      at: Date.UTC(2024, 2, 31, 3, 4, 5) / 1000,
      user_id: 'u1',
      username: 'lan',
      full_name: 'Trần Lan',
      action: 'delete',
      entity_type: 'sale',
      doc_no: 'BH001',
      summary: 'Xoá đơn',
      ip: '',
    },
  ],
  total: 1,
  entity_types: ['sale', 'receipt'],
  users: [{ id: 'u1', username: 'lan', full_name: 'Trần Lan' }],
}

describe('audit log page', () => {
  it('shows entries with local time, badge, document number and "—" for an empty address', async () => {
    mock.onGet('/audit-logs').reply(200, answer)
    render(<AuditLogsPage />)
    expect(await screen.findByText('31/03/2024 10:04:05')).toBeInTheDocument()
    expect(screen.getAllByText('Xoá').length).toBeGreaterThan(0)
    expect(screen.getByText('BH001')).toHaveClass('font-mono')
    expect(screen.getByText('—')).toBeInTheDocument()
    expect(mock.history.get[0].params).toEqual({ page: 1, limit: 50 })
  })

  it('a to date of 31/03 sends the last second of that day', async () => {
    mock.onGet('/audit-logs').reply(200, answer)
    render(<AuditLogsPage />)
    await userEvent.type(screen.getByLabelText('Đến ngày'), '31/03/2024')
    await waitFor(() => expect(mock.history.get.at(-1)?.params.to).toBe(Date.UTC(2024, 2, 31, 16, 59, 59) / 1000))
  })

  it('typing a search quickly sends one request with the trimmed text', async () => {
    mock.onGet('/audit-logs').reply(200, answer)
    render(<AuditLogsPage />)
    await screen.findByText('BH001')
    const before = mock.history.get.length
    await userEvent.type(screen.getByLabelText('Tìm kiếm'), ' BH0 ')
    await waitFor(() => expect(mock.history.get.length).toBe(before + 1))
    expect(mock.history.get.at(-1)?.params.search).toBe('BH0')
  })

  it('a 403 shows the forbidden text', async () => {
    mock.onGet('/audit-logs').reply(403, { error: 'Không có quyền', message: 'Không có quyền' })
    render(<AuditLogsPage />)
    expect(await screen.findByRole('alert')).toHaveTextContent('Chỉ chủ / admin được xem nhật ký thao tác.')
  })
})
