import { describe, expect, it } from 'vitest'
import { disposalBody, emptyDisposalLine, validateDisposal } from './model'

const products = new Map([
  ['p1', { id: 'p1', name: 'Bút', unit: 'cây', units: [{ unit_name: 'Hộp', conversion_factor: 10 }] }],
  ['p2', { id: 'p2', name: 'Sữa', unit: 'hộp', track_lot_serial: true }],
])
const t = (k: string, v?: Record<string, unknown>) => (v ? `${k}:${JSON.stringify(v)}` : k)
const line = (p: Partial<ReturnType<typeof emptyDisposalLine>>) => ({
  ...emptyDisposalLine(),
  product_id: 'p1',
  unit: 'cây',
  quantity: 2,
  warehouse_id: 'w1',
  ...p,
})

describe('disposal checks, in the order the form refuses them', () => {
  it.each([
    ['sound lines', [line({}), line({ product_id: 'p2', unit: 'hộp', lot_serial: 'L1' })], ''],
    ['a line without product', [line({ product_id: '' })], 'disposals.errLines'],
    ['a zero quantity before a missing warehouse', [line({ quantity: 0, warehouse_id: '' })], 'disposals.errLines'],
    ['a line without warehouse', [line({ warehouse_id: '' })], 'disposals.errWarehouse'],
    [
      'a lot-tracked line without lot (blanks are no lot)',
      [line({ product_id: 'p2', unit: 'hộp', lot_serial: '  ' })],
      'docs.lines.lotRequired:{"code":"Sữa"}',
    ],
    ['half a whole unit', [line({ quantity: 1.5 })], 'docs.lines.mustWhole'],
    ['0.15 Hộp of 10 cây', [line({ unit: 'Hộp', quantity: 0.15 })], 'docs.lines.mustWhole'],
    ['0.2 Hộp of 10 cây', [line({ unit: 'Hộp', quantity: 0.2 })], ''],
  ])('%s', (_name, lines, want) => {
    expect(validateDisposal(lines, products, new Set(['cây']), t)).toBe(want)
  })
})

describe('the body of a disposal', () => {
  const l = line({ cost_price: 5000, reason: 'Hỏng', lot_serial: '' })
  const item = {
    product_id: 'p1',
    unit: 'cây',
    quantity: 2,
    cost_price: 5000,
    reason: 'Hỏng',
    warehouse_id: 'w1',
    lot_serial: '',
  }
  it.each([
    ['a new disposal sends no stamp', null, { note: 'n', disposal_date: 7, items: [item] }],
    [
      'an edit sends its stamp and keeps the stored reason',
      { updated_at: 42, reason: 'Kiểm kê' },
      { note: 'n', disposal_date: 7, items: [item], expected_updated_at: 42, reason: 'Kiểm kê' },
    ],
    [
      'an edit of a document without reason sends null for both',
      {},
      { note: 'n', disposal_date: 7, items: [item], expected_updated_at: null, reason: null },
    ],
  ])('%s', (_name, stored, want) => {
    expect(disposalBody([l], 'n', 7, stored)).toEqual(want)
  })
})
