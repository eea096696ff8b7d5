import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { ReactNode } from 'react'
import { act, renderHook, waitFor } from '@testing-library/react'
import MockAdapter from 'axios-mock-adapter'
import { api } from './client'
import { useApiGet, useList } from './hooks'
import { PageVisibleContext } from '../lib/pageVisible'

let shown = true

let mock: MockAdapter
beforeEach(() => {
  shown = true
  mock = new MockAdapter(api, { delayResponse: 0 })
})
afterEach(() => mock.restore())

describe('useApiGet', () => {
  it('a null path sends nothing and reports not loading; a path given later is read', async () => {
    mock.onGet('/customers/c1').reply(200, { data: { id: 'c1' } })
    const { result, rerender } = renderHook(({ path }: { path: string | null }) => useApiGet(path), {
      initialProps: { path: null as string | null },
    })
    expect(result.current).toMatchObject({ data: null, loading: false, error: null })
    expect(mock.history.get).toHaveLength(0)
    rerender({ path: '/customers/c1' })
    await waitFor(() => expect(result.current.data).toEqual({ id: 'c1' }))
    // Back to nothing: the old answer is not shown for it.
    rerender({ path: null })
    expect(result.current).toMatchObject({ data: null, loading: false, error: null })
    expect(mock.history.get).toHaveLength(1)
  })

  it('equal params read once; new params read again and the older late answer never shows', async () => {
    mock.onGet('/debts').reply((cfg) => {
      const p = cfg.params as { q: string }
      // The read for the old text answers late.
      return new Promise((r) => setTimeout(() => r([200, { data: p.q }]), p.q === 'old' ? 50 : 0))
    })
    const { result, rerender } = renderHook(({ q }: { q: string }) => useApiGet<string>('/debts', { q }), {
      initialProps: { q: 'old' },
    })
    await waitFor(() => expect(mock.history.get).toHaveLength(1))
    rerender({ q: 'old' })
    rerender({ q: 'new' })
    await waitFor(() => expect(result.current).toMatchObject({ data: 'new', loading: false }))
    await new Promise((r) => setTimeout(r, 80))
    expect(result.current.data).toBe('new')
    expect(mock.history.get.map((c) => c.params)).toEqual([{ q: 'old' }, { q: 'new' }])
  })

  it('a page shown again reads again; a hidden one does not', async () => {
    let n = 0
    mock.onGet('/dashboard').reply(() => [200, { data: ++n }])
    const { result, rerender } = renderHook(() => useApiGet<number>('/dashboard'), {
      wrapper: ({ children }: { children: ReactNode }) => (
        <PageVisibleContext.Provider value={shown}>{children}</PageVisibleContext.Provider>
      ),
    })
    await waitFor(() => expect(result.current.data).toBe(1))
    shown = false
    rerender()
    shown = true
    rerender()
    await waitFor(() => expect(result.current.data).toBe(2))
    expect(mock.history.get).toHaveLength(2)
  })

  it.each([
    [{ data: { a: 1 } }, { a: 1 }],
    [{ a: 2 }, { a: 2 }],
    ['<!doctype html><html></html>', null],
  ])('answer %j gives data %j', async (body, data) => {
    mock.onGet('/thing').reply(200, body)
    const { result } = renderHook(() => useApiGet('/thing'))
    await waitFor(() => expect(result.current.loading).toBe(false))
    expect(result.current.data).toEqual(data)
  })

  it('a failure reports the answer error, else the fixed text', async () => {
    mock.onGet('/thing').reply(500, { error: 'Lỗi máy chủ nội bộ, vui lòng thử lại hoặc báo kỹ thuật' })
    const { result } = renderHook(() => useApiGet('/thing'))
    await waitFor(() => expect(result.current.error).toBe('Lỗi máy chủ nội bộ, vui lòng thử lại hoặc báo kỹ thuật'))
  })
})

describe('useList', () => {
  it('changing the search on page 3 reloads page 1; the older load never shows', async () => {
    mock.onGet('/customers').reply((cfg) => {
      const p = cfg.params as Record<string, unknown>
      const rows = [{ id: `${p.search ?? ''}-${p.page}` }]
      // The load for the old text answers late.
      return new Promise((r) => setTimeout(() => r([200, { data: rows, total: 60 }]), p.search === 'old' ? 50 : 0))
    })
    const { result } = renderHook(() => useList<{ id: string }>('/customers', { group_id: '', is_active: true }))
    await waitFor(() => expect(result.current.loading).toBe(false))
    expect(mock.history.get[0].params).toEqual({ page: 1, limit: 20, is_active: true })
    act(() => result.current.setSearch('old'))
    act(() => result.current.setPage(3))
    act(() => result.current.setSearch('new'))
    await waitFor(() => expect(result.current.data).toEqual([{ id: 'new-1' }]))
    await new Promise((r) => setTimeout(r, 80))
    expect(result.current.data).toEqual([{ id: 'new-1' }])
    expect(result.current.page).toBe(1)
    act(() => result.current.setSort({ key: 'name', dir: 'desc' }))
    await waitFor(() =>
      expect(mock.history.get.at(-1)?.params).toMatchObject({
        sort_by: 'name',
        sort_dir: 'desc',
        search: 'new',
        page: 1,
      }),
    )
  })

  it.each([
    [{ data: { id: 'x' } }, [{ id: 'x' }], 1],
    [{}, [], 1],
    [{ data: [{ id: 'a' }, { id: 'b' }] }, [{ id: 'a' }, { id: 'b' }], 2],
  ])('answer %j gives rows %j and total %s', async (body, rows, total) => {
    mock.onGet('/l').reply(200, body)
    const { result } = renderHook(() => useList('/l'))
    await waitFor(() => expect(result.current.loading).toBe(false))
    expect(result.current.data).toEqual(rows)
    expect(result.current.total).toBe(total)
  })

  it('a page size of 50 asks 50 rows a page; a failure keeps the old rows and sets the error', async () => {
    let fail = false
    mock
      .onGet('/stock-disposals')
      .reply(() => (fail ? [500, { error: 'Mất kết nối cơ sở dữ liệu' }] : [200, { data: [{ id: 'a' }], total: 51 }]))
    const { result } = renderHook(() => useList<{ id: string }>('/stock-disposals', {}, { pageSize: 50 }))
    await waitFor(() => expect(result.current.loading).toBe(false))
    expect(mock.history.get[0].params).toEqual({ page: 1, limit: 50 })
    expect(result.current.limit).toBe(50)
    fail = true
    act(() => result.current.setPage(2))
    await waitFor(() => expect(result.current.error).toBe('Mất kết nối cơ sở dữ liệu'))
    expect(mock.history.get[1].params).toEqual({ page: 2, limit: 50 })
    expect(result.current.data).toEqual([{ id: 'a' }])
  })
})
