import { describe, expect, it } from 'vitest'
import { reloadForMissingChunk } from './staleChunks'

function page(start: number) {
  const kept = new Map<string, string>()
  const state = { now: start, reloads: 0 }
  const deps = {
    storage: () => ({
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
    }),
    now: () => state.now,
    reload: () => void state.reloads++,
  }
  return { state, deps }
}

describe('a chunk that fails to load', () => {
  it('reloads the page once; a second failure within 10 s is left to the error screen, a later one reloads again', () => {
    const { state, deps } = page(1_000_000)
    expect(reloadForMissingChunk(deps)).toBe(true)
    state.now += 9_999
    expect(reloadForMissingChunk(deps)).toBe(false)
    state.now += 1
    expect(reloadForMissingChunk(deps)).toBe(true)
    expect(state.reloads).toBe(2)
  })

  it.each([
    ['no storage', () => null],
    [
      'storage that refuses',
      () => ({
        getItem: () => null,
        setItem: () => {
          throw new DOMException('full', 'QuotaExceededError')
        },
      }),
    ],
  ])('with %s never reloads, as it could not stop a reload loop', (_what, storage) => {
    const { state, deps } = page(5_000)
    expect(reloadForMissingChunk({ ...deps, storage })).toBe(false)
    expect(state.reloads).toBe(0)
  })
})
