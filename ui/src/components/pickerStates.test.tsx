import { describe, expect, it, vi } from 'vitest'
import { render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { SelectField } from './SelectField'

const customers = [{ value: 'k1', label: 'Chị Lan Anh' }]

describe('what a picker says when it cannot offer', () => {
  it("a name that is a colleague's customer is answered with whose it is, and neither Enter nor ↓ creates it", async () => {
    const onCreate = vi.fn()
    render(
      <SelectField
        label="Khách hàng"
        options={customers}
        value=""
        onChange={() => undefined}
        onCreate={onCreate}
        createRefusal={(typed) =>
          typed.toLowerCase() === 'đặng thị ngọc' ? 'Khách này do nhân viên khác phụ trách' : null
        }
      />,
    )
    const user = userEvent.setup()
    await user.click(screen.getByRole('combobox', { name: 'Khách hàng' }))
    await user.keyboard('Đặng Thị Ngọc')
    expect(screen.getByRole('status').textContent).toBe('Khách này do nhân viên khác phụ trách')
    expect(screen.queryByRole('button', { name: /Thêm/ })).toBeNull()
    await user.keyboard('{ArrowDown}{Enter}')
    expect(onCreate).not.toHaveBeenCalled()
    // Another name is offered for creation as before.
    await user.keyboard('{Backspace}x')
    expect(screen.getByRole('button', { name: 'Thêm "Đặng Thị Ngọx"' })).toBeTruthy()
  })

  it('a list that could not load says so and tries again from its button or with Enter', async () => {
    const onRetry = vi.fn()
    render(
      <SelectField
        label="Khách hàng"
        options={[]}
        value=""
        onChange={() => undefined}
        loadError="Không tải được danh sách"
        onRetry={onRetry}
      />,
    )
    const button = screen.getByRole('combobox', { name: 'Khách hàng' })
    expect(button.textContent).toBe('Không tải được danh sách')
    const user = userEvent.setup()
    await user.click(button)
    const alert = screen.getByRole('alert')
    expect(alert.textContent).toBe('Không tải được danh sáchThử lại')
    await user.click(screen.getByRole('button', { name: 'Thử lại' }))
    await user.keyboard('{Enter}')
    expect(onRetry).toHaveBeenCalledTimes(2)
  })

  it('a failed list with a fixed "none" entry shows the failure, retries on Enter, and still offers the entry', async () => {
    const onRetry = vi.fn()
    const onChange = vi.fn()
    render(
      <SelectField
        label="NV Sales"
        options={[{ value: '', label: '-- Không có --' }]}
        value=""
        onChange={onChange}
        loadError="Không tải được danh sách"
        onRetry={onRetry}
      />,
    )
    const button = screen.getByRole('combobox', { name: 'NV Sales' })
    expect(button.textContent).toBe('Không tải được danh sách')
    const user = userEvent.setup()
    await user.click(button)
    expect(screen.getByRole('alert').textContent).toBe('Không tải được danh sáchThử lại')
    expect(screen.getByRole('option', { name: '-- Không có --' })).toBeTruthy()
    await user.keyboard('{Enter}')
    expect(onRetry).toHaveBeenCalledTimes(1)
    expect(onChange).not.toHaveBeenCalled()
    // Gone for the entry with the arrows, Enter takes it.
    await user.keyboard('{ArrowDown}{Enter}')
    expect(onRetry).toHaveBeenCalledTimes(1)
    expect(onChange).toHaveBeenCalledWith('')
  })

  it.each([
    ['could not load', { loadError: 'Không tải được danh sách' }, false],
    ['is still loading', { loading: true }, false],
    ['is loaded', {}, true],
  ])('a list that %s offers to add the typed name only once loaded', async (_n, state, offered) => {
    const onCreate = vi.fn()
    const onRetry = vi.fn()
    render(
      <SelectField
        label="Khách hàng"
        options={customers}
        value=""
        onChange={() => undefined}
        onCreate={onCreate}
        onRetry={onRetry}
        {...state}
      />,
    )
    const user = userEvent.setup()
    await user.click(screen.getByRole('combobox', { name: 'Khách hàng' }))
    await user.keyboard('Chị Mai')
    expect(screen.queryByRole('button', { name: 'Thêm "Chị Mai"' }) !== null).toBe(offered)
    expect(screen.queryByText(/Enter để chọn/) !== null).toBe(offered)
    await user.keyboard('{ArrowDown}{Enter}')
    expect(onCreate).toHaveBeenCalledTimes(offered ? 1 : 0)
    // The failed list still offers its retry beside the typed name.
    if ('loadError' in state) {
      await user.click(screen.getByRole('button', { name: 'Thử lại' }))
      expect(onRetry).toHaveBeenCalledTimes(1)
    }
  })
})
