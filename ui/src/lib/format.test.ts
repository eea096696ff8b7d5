import { describe, expect, it } from 'vitest'
import {
  dayEndSeconds,
  dayStartSeconds,
  foldText,
  formatDate,
  formatMoney,
  formatMoneyOff,
  formatNumber,
  formatQuantityInUnits,
  isoDateOf,
  liveNumberText,
  parseNumberInput,
  toSeconds,
} from './format'

const NB = '\u00a0'

describe('money and numbers are written the Vietnamese way', () => {
  it.each([
    [1234567, `1.234.567${NB}₫`],
    [-1500, `-1.500${NB}₫`],
    [0, `0${NB}₫`],
    [999.5, `1.000${NB}₫`],
    [-0.4, `0${NB}₫`],
  ])('formatMoney(%s) = %s', (n, out) => expect(formatMoney(n)).toBe(out))

  // A total with nothing taken off must not read "-0 ₫".
  it.each([
    [0, `0${NB}₫`],
    [-0, `0${NB}₫`],
    [0.4, `0${NB}₫`],
    [null, `0${NB}₫`],
    [125000, `-125.000${NB}₫`],
    [-125000, `-125.000${NB}₫`],
    [1499.5, `-1.500${NB}₫`],
  ])('formatMoneyOff(%s) = %s', (n, out) => expect(formatMoneyOff(n)).toBe(out))

  it.each([
    [1234.5, undefined, '1.234,5'],
    [0.25, undefined, '0,25'],
    [1.23456789, undefined, '1,234568'],
    [-1234567.125, 2, '-1.234.567,13'],
    [1000000, 0, '1.000.000'],
  ])('formatNumber(%s, %s) = %s', (n, d, out) => expect(formatNumber(n, d)).toBe(out))

  it.each([
    [27, 12, 'thùng', 'chai', '2 thùng 3 chai'],
    [-27, 12, 'thùng', 'chai', '-2 thùng 3 chai'],
    [5, 12, 'thùng', 'chai', '5 chai'],
    [24, 12, 'thùng', 'chai', '2 thùng'],
    [7, 1, 'hộp', 'hộp', '7 hộp'],
    [2.5, 12, '', 'kg', '2,5 kg'],
  ])('formatQuantityInUnits(%s, %s, %s, %s) = %s', (q, f, big, base, out) =>
    expect(formatQuantityInUnits(q, f, big, base)).toBe(out),
  )

  it.each([
    ['1.234,5', 1234.5],
    ['1,2,3', NaN],
    ['-', NaN],
    ['', NaN],
    ['-12', -12],
    ['0,5', 0.5],
  ])('parseNumberInput(%j) = %s', (s, n) => expect(parseNumberInput(s)).toBe(n))

  it.each([
    ['0012345', 0, '12.345'],
    ['99999999999999999', 0, '9.007.199.254.740.991'],
    ['1234,567', 2, '1.234,56'],
    ['1.234', 2, '1.234'],
    ['1.23', 2, '1,23'],
    ['-5a6', 0, '-56'],
    [',5', 2, '0,5'],
  ])('liveNumberText(%j, %s) = %s', (s, d, out) => expect(liveNumberText(s, d)).toBe(out))
})

describe('dates are Vietnamese days (UTC+7)', () => {
  // 2024-03-01 17:30 UTC is already 2 March in Vietnam.
  const lateEvening = Date.UTC(2024, 2, 1, 17, 30) / 1000
  it.each([
    [lateEvening, '02/03/2024', '2024-03-02'],
    [Date.UTC(2024, 2, 1, 16, 59) / 1000, '01/03/2024', '2024-03-01'],
    [0, '', ''],
  ])('formatDate/isoDateOf(%s)', (s, shown, iso) => {
    expect(formatDate(s)).toBe(shown)
    expect(isoDateOf(s)).toBe(iso)
  })

  it('a document dated on a day reaches the server as midnight UTC of that day', () => {
    expect(toSeconds('2024-03-01')).toBe(Date.UTC(2024, 2, 1) / 1000)
  })

  it('filter bounds cover the whole Vietnamese day', () => {
    expect(dayStartSeconds('2024-03-01')).toBe(Date.UTC(2024, 1, 29, 17, 0, 0) / 1000)
    expect(dayEndSeconds('2024-03-01')).toBe(Date.UTC(2024, 2, 1, 16, 59, 59) / 1000)
  })
})

it('foldText removes accents and đ, lower-cases and trims', () => {
  expect(foldText('  Đặng Thị Ánh ')).toBe('dang thi anh')
})
