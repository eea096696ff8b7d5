import { describe, expect, it } from 'vitest'
import type { ProductLite } from '../../components/document/lines'
import { breaksWhole, countBody, matchingRows, recount, rowDiff, type SheetRow } from './model'

const pill: ProductLite = {
  id: 'p1',
  code: 'TH01',
  name: 'Thuốc ho',
  unit: 'viên',
  units: [{ unit_name: 'Hộp', conversion_factor: 6 }],
}
const products = new Map([[pill.id, pill]])
const row = (patch: Partial<SheetRow> = {}): SheetRow => ({
  key: 'p1|',
  product_id: 'p1',
  product_code: 'TH01',
  product_name: 'Thuốc ho',
  unit: 'viên',
  quantity: 10,
  lot_serial: null,
  track_lot: false,
  actual_qty: 10,
  count_unit: 'viên',
  ...patch,
})

describe('a counted row', () => {
  it.each([
    { name: 'counted as the system holds', patch: {}, diff: 0 },
    { name: 'two boxes of six against ten pills', patch: { actual_qty: 2, count_unit: 'Hộp' }, diff: 2 },
    { name: 'fewer pills than the system', patch: { actual_qty: 7 }, diff: -3 },
    {
      name: 'a unit the product does not know counts as the base unit',
      patch: { actual_qty: 4, count_unit: 'Vỉ' },
      diff: -6,
    },
  ])('differs by its base quantity: $name', ({ patch, diff }) => {
    expect(rowDiff(row(patch), products)).toBe(diff)
  })

  it.each([
    { name: 'twelve pills become two boxes', from: { actual_qty: 12 }, unit: 'Hộp', qty: 2 },
    { name: 'three boxes become eighteen pills', from: { actual_qty: 3, count_unit: 'Hộp' }, unit: 'viên', qty: 18 },
  ])('keeps its base quantity in another unit: $name', ({ from, unit, qty }) => {
    const r = recount(row(from), pill, unit)
    expect([r.count_unit, r.actual_qty]).toEqual([unit, qty])
    expect(rowDiff(r, products)).toBe(rowDiff(row(from), products))
  })

  it.each([
    { name: 'half a pill where pills are whole', patch: { actual_qty: 2.5 }, must: ['viên'], breaks: true },
    {
      name: 'half a box is three whole pills',
      patch: { actual_qty: 0.5, count_unit: 'Hộp' },
      must: ['viên'],
      breaks: false,
    },
    { name: 'half a pill where pills may be split', patch: { actual_qty: 2.5 }, must: [], breaks: false },
  ])('whole units: $name', ({ patch, must, breaks }) => {
    expect(breaksWhole(row(patch), pill, new Set(must))).toBe(breaks)
  })
})

describe('finding rows', () => {
  const rows = [
    row(),
    row({ key: 'p2|L7', product_id: 'p2', product_code: 'SD02', product_name: 'Sữa đặc', lot_serial: 'LÔ-Đặc7' }),
  ]
  it.each([
    { q: '', keys: ['p1|', 'p2|L7'] },
    { q: 'sua dac', keys: ['p2|L7'] },
    { q: 'th01', keys: ['p1|'] },
    { q: 'lo-dac', keys: ['p2|L7'] },
    { q: 'không có', keys: [] },
  ])('"$q" finds $keys', ({ q, keys }) => {
    expect(matchingRows(rows, q).map((r) => r.key)).toEqual(keys)
  })
})

describe('the adjustment a count posts', () => {
  it.each([
    {
      name: 'a lot row in another unit, with a note',
      rows: [row({ lot_serial: 'L1', actual_qty: 2, count_unit: 'Hộp' })],
      note: 'Kiểm kê cuối năm',
      want: {
        warehouse_id: 'w1',
        adjust_date: 1767571200,
        items: [{ product_id: 'p1', actual_qty: 2, unit: 'Hộp', lot_serial: 'L1' }],
        note: 'Kiểm kê cuối năm',
      },
    },
    {
      name: 'no lot and a blank note send neither',
      rows: [row({ actual_qty: 7 })],
      note: '   ',
      want: { warehouse_id: 'w1', adjust_date: 1767571200, items: [{ product_id: 'p1', actual_qty: 7, unit: 'viên' }] },
    },
  ])('$name', ({ rows, note, want }) => {
    expect(countBody('w1', '2026-01-05', note, rows)).toEqual(want)
  })
})
