import { afterEach, describe, expect, it, vi } from 'vitest'
import { render } from '@testing-library/react'
import { useLater } from './useLater'

afterEach(() => vi.useRealTimers())

function Probe({ onFire, ms }: { onFire: () => void; ms: number }) {
  const later = useLater()
  later(onFire, ms)
  return null
}

describe('useLater', () => {
  it('runs while mounted and drops what is pending at unmount', () => {
    vi.useFakeTimers()
    const fired = vi.fn()
    const view = render(<Probe onFire={fired} ms={1_000} />)
    vi.advanceTimersByTime(1_000)
    expect(fired).toHaveBeenCalledTimes(1)
    view.rerender(<Probe onFire={fired} ms={3_000} />)
    view.unmount()
    vi.advanceTimersByTime(10_000)
    expect(fired).toHaveBeenCalledTimes(1)
  })
})
