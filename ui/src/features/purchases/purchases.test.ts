import { describe, expect, it } from 'vitest'
import { formFromPurchase, purchaseBody, viewFees, type PurchaseRow } from './PurchasesPage'
import { addFeeRow, feeFields, feeRowsFromStored, generatedLot, projectedDebt, relabel, slotLabels } from './purchaseMath'
import { t } from '../../i18n'

describe('fee slots', () => {
  it.each([
    [undefined, ['Phí ship', 'Phí khác']],
    ['  ', ['Phí ship', 'Phí khác']],
    [' | |', ['Phí khác']],
    ['Bốc xếp | Vận chuyển|Kiểm định|Thừa', ['Bốc xếp', 'Vận chuyển', 'Kiểm định']],
  ])('setting %j gives %j', (setting, labels) => {
    expect(slotLabels(setting)).toEqual(labels)
  })

  it('three clicks fill the slots in order; a deleted slot comes back with its own label', () => {
    const labels = slotLabels('Bốc xếp|Vận chuyển|Kiểm định')
    let rows = addFeeRow(addFeeRow(addFeeRow([], labels), labels), labels)
    expect(rows.map((r) => [r.slot, r.label])).toEqual([[1, 'Bốc xếp'], [2, 'Vận chuyển'], [3, 'Kiểm định']])
    expect(addFeeRow(rows, labels)).toBe(rows)
    rows = rows.filter((r) => r.slot !== 2)
    rows = addFeeRow(rows, labels)
    expect(rows.map((r) => [r.slot, r.label])).toEqual([[1, 'Bốc xếp'], [2, 'Vận chuyển'], [3, 'Kiểm định']])
  })

  it('a slot beyond the labels takes the first; typed labels stay when the settings change', () => {
    const rows = addFeeRow(addFeeRow([], ['Phí khác']), ['Phí khác'])
    expect(rows.map((r) => r.label)).toEqual(['Phí khác', 'Phí khác'])
    const typed = [{ ...rows[0], label: 'Cầu đường', auto: false }, rows[1]]
    expect(relabel(typed, ['Ship', 'Bốc']).map((r) => r.label)).toEqual(['Cầu đường', 'Bốc'])
  })

  it('stored slots: one row per amount above 0, blank labels become automatic', () => {
    const rows = feeRowsFromStored([10_000, 0, 5_000], ['', 'Bỏ', 'Kiểm định'], ['Phí ship', 'Phí khác'])
    expect(rows.map((r) => [r.slot, r.label, r.amount, r.auto])).toEqual([[1, 'Phí ship', 10_000, true], [3, 'Kiểm định', 5_000, false]])
  })

  it('the body carries per-slot sums and the labels of charged slots only', () => {
    const rows = [
      { key: 1, slot: 1 as const, label: ' Ship ', amount: 20_000, auto: false },
      { key: 2, slot: 2 as const, label: 'Bốc', amount: 0, auto: false },
    ]
    expect(feeFields(rows)).toEqual({ extra_fee_1: 20_000, extra_fee_2: 0, extra_fee_3: 0, fee_labels: ['Ship', '', ''] })
  })
})

describe('purchase form', () => {
  const stored: PurchaseRow = {
    id: 'p1', order_no: 'MH-1', order_date: Date.UTC(2026, 2, 5) / 1000, supplier_id: 's1', warehouse_id: 'w1', total: 515_000, paid: 0, remaining: 515_000,
    status: 'pending', vat_total: 45_000, extra_fee_1: 20_000, fee_labels: [''],
    items: [{ id: 'i1', product_id: 'x', unit: 'thùng', quantity: 10, unit_price: 50_000, line_total: 495_000, vat_amount: 45_000, vat_pct: 10, lot_serial: 'L1', expires_at: Date.UTC(2027, 0, 1) / 1000 }],
  }

  it('a stored line opens with its discount derived back from its totals', () => {
    const f = formFromPurchase(stored, false, ['Phí ship'])
    expect(f.items[0]).toMatchObject({ discount_pct: 10, quantity: 10, unit_price: 50_000, lot_serial: 'L1', expires_at: '2027-01-01', warehouse_id: 'w1' })
    const body = purchaseBody(f, 0, 'w1')
    expect((body.items as Record<string, unknown>[])[0]).toMatchObject({ discount_amount: 50_000, discount_pct: 10, expires_at: Date.UTC(2027, 0, 1) / 1000 })
    expect(body).toMatchObject({ extra_fee_1: 20_000, fee_labels: ['Phí ship', '', ''], warehouse_id: 'w1' })
    expect(body).not.toHaveProperty('supplier_invoice_no')
  })

  it('a copy has no lots, expiry, invoice or payment', () => {
    const f = formFromPurchase({ ...stored, supplier_invoice_no: 'HD1', paid: 100 }, true, ['Phí ship'])
    expect(f.items[0]).toMatchObject({ lot_serial: '', expires_at: '', priceTyped: true })
    expect(f.items[0].id).toBeUndefined()
    expect([f.supplier_invoice_no, f.paid]).toEqual(['', 0])
  })

  it.each([
    ['every positive slot labelled: the slots', { extra_fee_1: 20_000, fee_labels: ['Ship'] }, [{ label: 'Ship', amount: 20_000 }]],
    ['an unlabelled slot: one "Phí khác" for what the totals leave', { extra_fee_1: 20_000, fee_labels: [''] }, [{ label: 'Phí khác', amount: 20_000 }]],
  ])('view fees, %s', (_n, over, fees) => {
    expect(viewFees({ ...stored, ...over }, t)).toEqual(fees)
  })

  it.each([
    ['new order', 1_000, 500, 200, null, 1_300],
    ['new order paid beyond its total', 1_000, 500, 900, null, 1_000],
    ['edited order swaps its stored total', 1_000, 500, 0, 400, 1_100],
  ])('projected debt, %s', (_n, debt, total, paid, storedTotal, projected) => {
    expect(projectedDebt(debt, total, paid, storedTotal)).toBe(projected)
  })

  it('a generated lot names the local date, time and line position', () => {
    expect(generatedLot(3, new Date(2026, 0, 9, 7, 5, 4))).toBe('MH_20260109_070504_3')
  })
})
