// Check and repair of the stored figures of orders with returns. A shop with
// a long history can list thousands of orders, so the table draws only the
// rows in view.
import { useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { observeElementRect, useVirtualizer } from '@tanstack/react-virtual'
import { payload } from '../../api/payload'
import { errorText } from '../../api/errors'
import { Button } from '../../components/Button'
import { ConfirmDialog } from '../../components/ConfirmDialog'
import { formatDate } from '../../lib/format'
import { applyVatRepair, fetchVatRepairPreview } from './api'
import { answerLost, moneyText } from './logic'
import type { Notify } from './parts'

export interface VatRepairRow {
  kind: 'sale' | 'purchase'
  id: string
  doc_no: string
  partner_name?: string | null
  order_date: number
  locked: boolean
  vat_stored: number
  vat_correct: number
  total_stored: number
  total_correct: number
  remaining_stored: number
  remaining_correct: number
  debt_delta: number
}

const keyOf = (r: VatRepairRow) => `${r.kind}:${r.id}`
const ROW_PX = 44
const VIEW_PX = 320

function Change({ stored, correct }: { stored: number; correct: number }) {
  if (Math.abs(stored - correct) <= 0.5) return <>{moneyText(correct)}</>
  return (
    <>
      <s className="text-muted-foreground">{moneyText(stored)}</s>
      <br />
      <span className="font-medium">{moneyText(correct)}</span>
    </>
  )
}

type RepairText = (key: string, v?: Record<string, unknown>) => string

function useRepairText(): RepairText {
  const { t } = useTranslation()
  return (key, v) => t(`settings.admin.vatRepair.${key}`, v ?? {})
}

/** One order: its pick (none for a locked one), stored and correct figures, and the debt change. */
function RepairRow({
  r,
  index,
  checked,
  onToggle,
}: {
  r: VatRepairRow
  index: number
  checked: boolean
  onToggle: () => void
}) {
  const k = useRepairText()
  const delta = Number(r.debt_delta) || 0
  return (
    <tr data-index={index} className="border-t" style={{ height: ROW_PX }}>
      <td className="px-2 py-1 text-center">
        <input
          type="checkbox"
          aria-label={k('selectRow', { doc: r.doc_no })}
          title={r.locked ? k('lockedHint') : undefined}
          disabled={r.locked}
          checked={checked}
          onChange={onToggle}
        />
      </td>
      <td className="px-2 py-1">
        <span className="font-medium">{r.doc_no}</span>
        <span className="block text-[10px] text-muted-foreground">
          {r.kind === 'sale' ? k('kindSale') : k('kindPurchase')} · {formatDate(r.order_date)}
          {r.locked && (
            <>
              {' · '}
              <span className="text-amber-600 dark:text-amber-400">{k('locked')}</span>
            </>
          )}
        </span>
      </td>
      <td className="px-2 py-1">{r.partner_name}</td>
      <td className="px-2 py-1 text-right tabular-nums">
        <Change stored={r.vat_stored} correct={r.vat_correct} />
      </td>
      <td className="px-2 py-1 text-right tabular-nums">
        <Change stored={r.total_stored} correct={r.total_correct} />
      </td>
      <td className="px-2 py-1 text-right tabular-nums">
        <Change stored={r.remaining_stored} correct={r.remaining_correct} />
      </td>
      <td
        className={`px-2 py-1 text-right font-medium tabular-nums ${delta < 0 ? 'text-success' : 'text-destructive'}`}
      >
        {delta > 0 ? '+' : ''}
        {moneyText(delta)}
      </td>
    </tr>
  )
}

/** The orders to repair, drawn only as far as they are in view. */
function RepairTable({
  list,
  selected,
  allSelected,
  onSelectAll,
  onToggle,
}: {
  list: VatRepairRow[]
  selected: Set<string>
  allSelected: boolean
  onSelectAll: () => void
  onToggle: (key: string) => void
}) {
  const k = useRepairText()
  const scroller = useRef<HTMLDivElement>(null)
  const virt = useVirtualizer({
    count: list.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_PX,
    overscan: 8,
    // Before layout (and in a page without layout) the box has no height yet: assume its full height.
    observeElementRect: (instance, cb) =>
      observeElementRect(instance, (r) => cb(r.height > 0 ? r : { width: r.width, height: VIEW_PX })),
  })
  const items = virt.getVirtualItems()
  const padTop = items.length ? items[0].start : 0
  const padBottom = items.length ? virt.getTotalSize() - items[items.length - 1].end : 0
  const heads = ['colVat', 'colTotal', 'colRemaining', 'colDebtDelta']

  return (
    <div ref={scroller} className="mt-2 max-h-80 overflow-auto rounded-lg border" style={{ maxHeight: VIEW_PX }}>
      <table className="w-full text-xs">
        <thead className="sticky top-0 z-10 bg-muted">
          <tr>
            <th scope="col" className="w-8 px-2 py-1">
              <input type="checkbox" aria-label={k('selectAll')} checked={allSelected} onChange={onSelectAll} />
            </th>
            <th scope="col" className="px-2 py-1 text-left">
              {k('colDoc')}
            </th>
            <th scope="col" className="px-2 py-1 text-left">
              {k('colPartner')}
            </th>
            {heads.map((h) => (
              <th key={h} scope="col" className="px-2 py-1 text-right">
                {k(h)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {padTop > 0 && (
            <tr aria-hidden style={{ height: padTop }}>
              <td colSpan={7} />
            </tr>
          )}
          {items.map((it) => {
            const r = list[it.index]
            const key = keyOf(r)
            return (
              <RepairRow key={key} r={r} index={it.index} checked={selected.has(key)} onToggle={() => onToggle(key)} />
            )
          })}
          {padBottom > 0 && (
            <tr aria-hidden style={{ height: padBottom }}>
              <td colSpan={7} />
            </tr>
          )}
        </tbody>
      </table>
    </div>
  )
}

/** How many orders were repaired, and which were left because a lock closed them meanwhile. */
function repairDoneText(k: RepairText, data: unknown): string {
  const d = (payload<{ fixed_count?: number; skipped_locked?: string[] }>(data) ?? {}) as {
    fixed_count?: number
    skipped_locked?: string[]
  }
  const skipped = Array.isArray(d.skipped_locked) ? d.skipped_locked : []
  let line = k('done', { count: d.fixed_count ?? 0 })
  if (skipped.length) line += ` ${k('skippedLocked', { list: skipped.join(', ') })}`
  return line
}

export function VatRepairPanel({ notify }: { notify: Notify }) {
  const { t } = useTranslation()
  const k = useRepairText()
  const [rows, setRows] = useState<VatRepairRow[] | null>(null)
  const [selected, setSelected] = useState<Set<string>>(new Set())
  const [checking, setChecking] = useState(false)
  const [applying, setApplying] = useState(false)
  const [confirming, setConfirming] = useState(false)
  const [result, setResult] = useState<string | null>(null)
  const [unknown, setUnknown] = useState(false)

  const check = async (afterRepair = false) => {
    setChecking(true)
    if (!afterRepair) {
      setResult(null)
      setUnknown(false)
    }
    try {
      const data = payload<unknown>(await fetchVatRepairPreview())
      const list = Array.isArray(data) ? (data as VatRepairRow[]) : []
      setRows(list)
      setSelected(new Set(list.filter((r) => !r.locked).map(keyOf)))
    } catch (e) {
      notify(errorText(e, k('error')), true)
    } finally {
      setChecking(false)
    }
  }

  const selectable = useMemo(() => (rows ?? []).filter((r) => !r.locked), [rows])
  const allSelected = selectable.length > 0 && selectable.every((r) => selected.has(keyOf(r)))
  const chosen = useMemo(() => (rows ?? []).filter((r) => selected.has(keyOf(r))), [rows, selected])
  const deltaSum = chosen.reduce((s, r) => s + (Number(r.debt_delta) || 0), 0)

  const repair = async () => {
    if (!rows) return
    setApplying(true)
    setUnknown(false)
    try {
      const data = await applyVatRepair(
        chosen.filter((r) => r.kind === 'sale').map((r) => r.id),
        chosen.filter((r) => r.kind === 'purchase').map((r) => r.id),
      )
      setResult(repairDoneText(k, data))
      setConfirming(false)
      setApplying(false)
      await check(true)
    } catch (e) {
      if (answerLost(e)) {
        // The server may have committed the repair: show the real state, never resend.
        setResult(null)
        setUnknown(true)
        setConfirming(false)
        setApplying(false)
        await check(true)
        return
      }
      notify(errorText(e, k('error')), true)
    } finally {
      setApplying(false)
    }
  }

  const toggle = (key: string) =>
    setSelected((o) => {
      const n = new Set(o)
      if (n.has(key)) n.delete(key)
      else n.add(key)
      return n
    })
  const list = rows ?? []

  return (
    <section aria-label={k('title')} className="rounded-xl border p-3">
      <h3 className="text-sm font-semibold">{k('title')}</h3>
      <p className="mt-0.5 text-[11px] text-muted-foreground">{k('desc')}</p>
      <div className="mt-2 flex flex-wrap gap-2">
        <Button variant="outline" size="sm" loading={checking} onClick={() => void check()}>
          {k('checkBtn')}
        </Button>
        {list.length > 0 && (
          <Button size="sm" disabled={chosen.length === 0 || applying} onClick={() => setConfirming(true)}>
            {k('applyBtn', { count: chosen.length })}
          </Button>
        )}
      </div>
      {unknown && (
        <p role="alert" className="mt-2 text-sm text-amber-700 dark:text-amber-300">
          {t('settings.admin.outcomeUnknown')}
        </p>
      )}
      {result && <p className="mt-2 text-sm text-success">{result}</p>}
      {rows && rows.length === 0 && <p className="mt-2 text-sm text-success">{k('none')}</p>}
      {list.length > 0 && (
        <RepairTable
          list={list}
          selected={selected}
          allSelected={allSelected}
          onSelectAll={() => setSelected(allSelected ? new Set() : new Set(selectable.map(keyOf)))}
          onToggle={toggle}
        />
      )}
      <ConfirmDialog
        open={confirming}
        variant="default"
        title={k('confirmTitle')}
        message={k('confirmMsg', { count: chosen.length, delta: moneyText(deltaSum) })}
        loading={applying}
        onCancel={() => setConfirming(false)}
        onConfirm={() => void repair()}
      />
    </section>
  )
}
