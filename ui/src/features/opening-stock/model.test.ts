import { describe, expect, it } from 'vitest'
import { formFromRow, lineValue, openingBody, type OpeningForm, type OpeningRow } from './model'

const form: OpeningForm = {
  product_id: 'p1',
  warehouse_id: 'w1',
  unit: 'viên',
  quantity: 12,
  unit_cost: 5000,
  lot_serial: '',
  expires_at: '',
}
const row = (patch: Partial<OpeningRow>): OpeningRow => ({
  id: 'os1',
  product_id: 'p1',
  warehouse_id: 'w1',
  quantity: 12,
  unit_cost: 5000,
  ...patch,
})

describe('the body of an opening line', () => {
  it.each([
    {
      name: 'in the base unit, no lot, no expiry',
      patch: {},
      want: { product_id: 'p1', warehouse_id: 'w1', quantity: 12, unit_cost: 5000, lot_serial: '', expires_at: null },
    },
    {
      name: 'another unit is named, the lot trimmed, the expiry a day',
      patch: { unit: 'Hộp', quantity: 2, unit_cost: 30000, lot_serial: '  L-07 ', expires_at: '2026-03-01' },
      want: {
        product_id: 'p1',
        warehouse_id: 'w1',
        quantity: 2,
        unit_cost: 30000,
        lot_serial: 'L-07',
        expires_at: 1772323200,
        unit: 'Hộp',
      },
    },
    {
      name: 'a blank unit is the base unit',
      patch: { unit: '' },
      want: { product_id: 'p1', warehouse_id: 'w1', quantity: 12, unit_cost: 5000, lot_serial: '', expires_at: null },
    },
  ])('$name', ({ patch, want }) => {
    expect(openingBody({ ...form, ...patch }, 'viên')).toEqual(want)
  })
})

describe('a stored line in its form', () => {
  it.each([
    {
      name: 'no unit stored: the base unit at factor 1',
      stored: {},
      factor: 1,
      want: { unit: 'viên', quantity: 12, unit_cost: 5000, expires_at: '' },
    },
    {
      name: 'a unit without its factor counts as 1',
      stored: { unit: 'Hộp', unit_factor: null },
      factor: 1,
      want: { unit: 'Hộp', quantity: 12, unit_cost: 5000, expires_at: '' },
    },
    {
      name: 'no cost stored is 0; the expiry day comes back',
      stored: { unit_cost: null, expires_at: 1772323200 },
      factor: 1,
      want: { unit: 'viên', quantity: 12, unit_cost: 0, expires_at: '2026-03-01' },
    },
    {
      name: 'thirds of a box keep six decimals',
      stored: { unit: 'Hộp', unit_factor: 3, quantity: 10, unit_cost: 1000 },
      factor: 3,
      want: { unit: 'Hộp', quantity: 3.333333, unit_cost: 3000, expires_at: '' },
    },
  ])('$name', ({ stored, factor, want }) => {
    const got = formFromRow(row(stored), 'viên')
    expect(got.factor).toBe(factor)
    expect({
      unit: got.form.unit,
      quantity: got.form.quantity,
      unit_cost: got.form.unit_cost,
      expires_at: got.form.expires_at,
    }).toEqual(want)
  })
})

describe('the value of a list row', () => {
  it.each([
    { name: 'quantity at cost', stored: {}, value: 60000 },
    { name: 'no cost has no value', stored: { unit_cost: null }, value: null },
    { name: 'a zero cost is worth 0', stored: { unit_cost: 0 }, value: 0 },
  ])('$name', ({ stored, value }) => {
    expect(lineValue(row(stored))).toBe(value)
  })
})
