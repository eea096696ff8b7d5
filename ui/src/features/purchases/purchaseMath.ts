// Purchase order rules the form applies in the browser: the three fee slots
// and their labels, the projected supplier debt, the generated lot text.

export interface FeeSlotRow {
  key: number
  slot: 1 | 2 | 3
  label: string
  amount: number
  /** The label follows the settings until the clerk types one. */
  auto: boolean
}

/** Slot labels from `mh_extra_fee_labels`: split at "|", trimmed, blanks dropped, at most three. */
export function slotLabels(setting: string | undefined): string[] {
  if (setting === undefined || setting.trim() === '') return ['Phí ship', 'Phí khác']
  const names = setting.split('|').map((s) => s.trim()).filter(Boolean).slice(0, 3)
  return names.length ? names : ['Phí khác']
}

/** A slot without a label of its own takes the first label. */
export function labelOfSlot(labels: string[], slot: 1 | 2 | 3): string {
  return labels[slot - 1] ?? labels[0]
}

let feeSeq = 0

/** Rows of a stored order: one per slot above 0, with its stored label or the slot's (then automatic). */
export function feeRowsFromStored(amounts: number[], storedLabels: string[] | null | undefined, labels: string[]): FeeSlotRow[] {
  const rows: FeeSlotRow[] = []
  ;([1, 2, 3] as const).forEach((slot) => {
    const amount = Number(amounts[slot - 1]) || 0
    if (!(amount > 0)) return
    const own = (storedLabels?.[slot - 1] ?? '').trim()
    rows.push({ key: ++feeSeq, slot, label: own || labelOfSlot(labels, slot), amount, auto: !own })
  })
  return rows
}

/** "Thêm phí": a row for the first free slot, kept in slot order; nothing when all three are taken. */
export function addFeeRow(rows: FeeSlotRow[], labels: string[]): FeeSlotRow[] {
  const used = new Set(rows.map((r) => r.slot))
  const slot = ([1, 2, 3] as const).find((s) => !used.has(s))
  if (!slot) return rows
  return [...rows, { key: ++feeSeq, slot, label: labelOfSlot(labels, slot), amount: 0, auto: true }].sort((a, b) => a.slot - b.slot)
}

/** Automatic rows follow the labels when the settings load or change. */
export function relabel(rows: FeeSlotRow[], labels: string[]): FeeSlotRow[] {
  return rows.map((r) => (r.auto ? { ...r, label: labelOfSlot(labels, r.slot) } : r))
}

/** The body's fee fields: per slot the sum of its amounts above 0, and its trimmed label (empty when nothing is charged). */
export function feeFields(rows: FeeSlotRow[]): { extra_fee_1: number; extra_fee_2: number; extra_fee_3: number; fee_labels: string[] } {
  const sums = [0, 0, 0]
  const labels = ['', '', '']
  for (const r of rows) {
    if (!(r.amount > 0)) continue
    sums[r.slot - 1] += r.amount
    if (!labels[r.slot - 1]) labels[r.slot - 1] = r.label.trim()
  }
  return { extra_fee_1: sums[0], extra_fee_2: sums[1], extra_fee_3: sums[2], fee_labels: labels }
}

/** Supplier debt after this order: an edited order swaps its stored total for the new one. */
export function projectedDebt(currentDebt: number, total: number, paid: number, storedTotal: number | null): number {
  return storedTotal !== null ? currentDebt - storedTotal + total : currentDebt + Math.max(0, total - paid)
}

/** "MH_" + local yyyymmdd + "_" + hhmmss + "_" + the line's position from 1. */
export function generatedLot(position: number, now: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0')
  return `MH_${now.getFullYear()}${p(now.getMonth() + 1)}${p(now.getDate())}_${p(now.getHours())}${p(now.getMinutes())}${p(now.getSeconds())}_${position}`
}
