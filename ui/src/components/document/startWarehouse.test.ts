import { afterEach, describe, expect, it } from 'vitest'
import { rememberWarehouse, startWarehouse } from './startWarehouse'

const rows = [
  { id: 'tong', code: 'KHO000002', created_at: 200 },
  { id: 'chinh', code: 'KHO000001', created_at: 100 },
  { id: 'cu', code: 'KHO000000', created_at: 50, is_active: false },
]

afterEach(() => localStorage.clear())

describe('the warehouse a new order starts with', () => {
  it.each([
    ['nothing saved yet: the oldest active warehouse', [], 'u1', 'sale', 'chinh'],
    ['the last used one', [['u1', 'sale', 'tong']], 'u1', 'sale', 'tong'],
    ["another user's choice is his own", [['u2', 'sale', 'tong']], 'u1', 'sale', 'chinh'],
    ["a sale's choice is not the purchase's", [['u1', 'sale', 'tong']], 'u1', 'purchase', 'chinh'],
    ['a last used warehouse no longer active gives way', [['u1', 'sale', 'cu']], 'u1', 'sale', 'chinh'],
  ] as const)('%s', (_name, saved, user, kind, expected) => {
    for (const [u, k, id] of saved) rememberWarehouse(k, u, id)
    expect(startWarehouse(kind, user, rows)).toBe(expected)
  })

  it('a shop without an active warehouse starts with none', () => {
    expect(startWarehouse('sale', 'u1', [{ id: 'cu', is_active: false }])).toBe('')
  })
})
