import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import MockAdapter from 'axios-mock-adapter'
import { api } from '../../api/client'
import { UnitsPage, mustRoundEntry } from './UnitsPage'

describe('must-round match', () => {
  const list = [
    { id: 'm1', unit_name: 'viên' },
    { id: 'm2', unit_name: 'Bao ' },
  ]
  it.each([
    ['viên', 'm1'],
    ['Viên', undefined],
    ['Bao', undefined],
    ['Bao ', 'm2'],
  ])('%j → %s', (name, id) => {
    expect(mustRoundEntry(list, name)?.id).toBe(id)
  })
})

let mock: MockAdapter
beforeEach(() => {
  mock = new MockAdapter(api)
  mock.onGet('/units').reply(200, {
    data: [
      { id: 'u1', name: 'viên' },
      { id: 'u2', name: 'Hộp' },
    ],
  })
})
afterEach(() => mock.restore())

describe('units page', () => {
  it('turning the switch on posts the name, off deletes the entry; the list is reloaded after each', async () => {
    mock.onGet('/units-must-round').replyOnce(200, { data: [] })
    mock.onGet('/units-must-round').replyOnce(200, { data: [{ id: 'm7', unit_name: 'viên' }] })
    mock.onGet('/units-must-round').replyOnce(200, { data: [] })
    mock.onPost('/units-must-round').reply(200, { data: { id: 'm7' } })
    mock.onDelete('/units-must-round/m7').reply(200, { data: {} })
    render(<UnitsPage />)
    const sw = await screen.findByRole('switch', { name: 'Bắt buộc làm tròn: viên' })
    expect(sw).toHaveAttribute('aria-checked', 'false')
    await userEvent.click(sw)
    await waitFor(() => expect(sw).toHaveAttribute('aria-checked', 'true'))
    expect(JSON.parse(mock.history.post[0].data as string)).toEqual({ unit_name: 'viên' })
    await userEvent.click(sw)
    await waitFor(() => expect(sw).toHaveAttribute('aria-checked', 'false'))
    expect(mock.history.delete.map((r) => r.url)).toEqual(['/units-must-round/m7'])
  })

  it('filters in the browser and refuses a blank name', async () => {
    mock.onGet('/units-must-round').reply(200, { data: [] })
    render(<UnitsPage />)
    await screen.findByText('Hộp')
    await userEvent.type(screen.getByPlaceholderText('Tìm đơn vị...'), 'VI')
    await waitFor(() => expect(screen.queryByText('Hộp')).toBeNull())
    expect(screen.getByText('viên')).toBeInTheDocument()
    await userEvent.click(screen.getByRole('button', { name: 'Thêm đơn vị tính' }))
    await userEvent.click(screen.getByRole('button', { name: 'Lưu' }))
    expect(screen.getByText('Bắt buộc nhập tên đơn vị')).toBeInTheDocument()
    expect(mock.history.post.length).toBe(0)
  })

  it('a refused delete shows the server message when there is no error text', async () => {
    mock.onGet('/units-must-round').reply(200, { data: [] })
    mock.onDelete('/units/u2').reply(409, { message: 'Đơn vị đang được dùng' })
    render(
      <>
        <UnitsPage />
        {/* the confirmation host */}
      </>,
    )
    await screen.findByText('Hộp')
    const { DialogHost } = await import('../../components/DialogHost')
    render(<DialogHost />)
    await userEvent.click(screen.getByRole('button', { name: 'Xoá: Hộp' }))
    await userEvent.click(await screen.findByRole('button', { name: 'Đồng ý' }))
    expect(await screen.findByRole('status')).toHaveTextContent('Đơn vị đang được dùng')
  })
})
