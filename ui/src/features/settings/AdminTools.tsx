// The administration card: cost recomputation with its preview, the stock
// rebuild, the per-order VAT recompute, the VAT repair panel and backups.
// The three writes rewrite the whole ledger and can outlast any client
// time-out: they are sent without one, and an answer that never arrives is
// reported as an unknown outcome (the server may well have finished), never
// as a failure that invites running the work twice.
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { payload } from '../../api/payload'
import { errorText } from '../../api/errors'
import { Button } from '../../components/Button'
import { confirmAsk } from '../../stores/dialogs'
import { formatNumber } from '../../lib/format'
import { fetchCostRecalcPreview, recalculateCost, runRepair } from './api'
import { BackupPanel } from './BackupPanel'
import { VatRepairPanel } from './VatRepairPanel'
import { answerLost, countText, moneyText } from './logic'
import { SettingsCard, useCardToast, type Notify } from './parts'

interface CostChange {
  product_id: string
  warehouse_id: string
  product_code?: string
  product_name?: string
  lot_serial?: string | null
  old_quantity: number
  new_quantity: number
  old_avg_cost: number
  new_avg_cost: number
}
interface CostPreview {
  updated_lines: number
  movements_updated: number
  inventory_rows_updated: number
  changes: CostChange[]
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

function previewOf(body: unknown): CostPreview {
  const d = (payload<Record<string, unknown>>(body) ?? {}) as Record<string, unknown>
  return {
    updated_lines: num(d.updated_lines),
    movements_updated: num(d.movements_updated),
    inventory_rows_updated: num(d.inventory_rows_updated),
    changes: Array.isArray(d.changes) ? (d.changes as CostChange[]) : [],
  }
}

const n4 = (v: number) => formatNumber(v, 4)

function Tool({ title, desc, children }: { title: string; desc: string; children: React.ReactNode }) {
  return (
    <section aria-label={title} className="rounded-xl border p-3">
      <h3 className="text-sm font-semibold">{title}</h3>
      <p className="mt-0.5 text-xs text-muted-foreground">{desc}</p>
      <div className="mt-2">{children}</div>
    </section>
  )
}

function Unknown({ text }: { text: string | null }) {
  if (!text) return null
  return (
    <p role="alert" className="mt-2 text-sm text-amber-700 dark:text-amber-300">
      {text}
    </p>
  )
}

/** The preview's changed rows: quantity and average cost, before and after. */
function CostChangeTable({ changes }: { changes: CostChange[] }) {
  const { t } = useTranslation()
  return (
    <div className="mt-2 max-h-64 overflow-auto rounded-lg border">
      <table className="w-full text-xs">
        <thead className="sticky top-0 bg-muted">
          <tr>
            <th scope="col" className="px-2 py-1 text-left">
              {t('settings.admin.recalcColProduct')}
            </th>
            <th scope="col" className="px-2 py-1 text-left">
              {t('settings.admin.recalcColLot')}
            </th>
            <th scope="col" className="px-2 py-1 text-right">
              {t('settings.admin.recalcColQty')}
            </th>
            <th scope="col" className="px-2 py-1 text-right">
              {t('settings.admin.recalcColCost')}
            </th>
          </tr>
        </thead>
        <tbody>
          {changes.map((c, i) => (
            <tr key={`${c.product_id}:${c.warehouse_id}:${c.lot_serial ?? ''}:${i}`} className="border-t">
              <td className="px-2 py-1">
                <span className="code-word font-mono font-semibold">{c.product_code}</span> {c.product_name}
              </td>
              <td className="px-2 py-1">{c.lot_serial || '—'}</td>
              <td className="px-2 py-1 text-right tabular-nums">
                {n4(c.old_quantity)} → {n4(c.new_quantity)}
              </td>
              <td className="px-2 py-1 text-right tabular-nums">
                {n4(c.old_avg_cost)} → <strong>{n4(c.new_avg_cost)}</strong>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  )
}

function RecalcTool({ notify }: { notify: Notify }) {
  const { t } = useTranslation()
  const [preview, setPreview] = useState<CostPreview | null>(null)
  const [previewing, setPreviewing] = useState(false)
  const [applying, setApplying] = useState(false)
  const [applied, setApplied] = useState<string | null>(null)
  const [unknown, setUnknown] = useState<string | null>(null)

  const runPreview = async (afterLostAnswer = false) => {
    setPreview(null)
    setApplied(null)
    if (!afterLostAnswer) setUnknown(null)
    setPreviewing(true)
    try {
      setPreview(previewOf(await fetchCostRecalcPreview()))
    } catch (e) {
      notify(errorText(e, t('settings.admin.recalcError')), true)
    } finally {
      setPreviewing(false)
    }
  }
  const apply = async () => {
    if (!preview) return
    const yes = await confirmAsk(
      t('settings.admin.recalcApplyConfirm', {
        rows: countText(preview.inventory_rows_updated),
        lines: countText(preview.updated_lines),
      }),
    )
    if (!yes) return
    setApplying(true)
    setUnknown(null)
    try {
      const d = previewOf(await recalculateCost())
      setApplied(
        t('settings.admin.recalcApplied', {
          lines: countText(d.updated_lines),
          rows: countText(d.inventory_rows_updated),
        }),
      )
      setPreview(null)
    } catch (e) {
      if (answerLost(e)) {
        setUnknown(t('settings.admin.outcomeUnknown'))
        setApplying(false)
        await runPreview(true)
        return
      }
      notify(errorText(e, t('settings.admin.recalcError')), true)
    } finally {
      setApplying(false)
    }
  }

  const total = preview ? preview.updated_lines + preview.movements_updated + preview.inventory_rows_updated : 0
  return (
    <Tool title={t('settings.admin.recalcCostTitle')} desc={t('settings.admin.recalcCostDesc')}>
      <Button
        variant="outline"
        size="sm"
        loading={previewing}
        disabled={applying || previewing}
        onClick={() => void runPreview()}
      >
        {t('settings.admin.recalcPreviewBtn')}
      </Button>
      {previewing && <p className="mt-2 text-sm text-muted-foreground">{t('settings.admin.recalcPreviewing')}</p>}
      <Unknown text={unknown} />
      {preview && total === 0 && <p className="mt-2 text-sm text-success">{t('settings.admin.recalcNoChange')}</p>}
      {preview && total > 0 && (
        <div className="mt-2">
          <p className="text-sm text-amber-700 dark:text-amber-300">
            {t('settings.admin.recalcPreviewSummary', {
              lines: countText(preview.updated_lines),
              moves: countText(preview.movements_updated),
              rows: countText(preview.inventory_rows_updated),
            })}
          </p>
          {preview.changes.length > 0 && <CostChangeTable changes={preview.changes} />}
          {preview.changes.length < preview.inventory_rows_updated && (
            <p className="mt-1 text-xs text-muted-foreground">
              {t('settings.admin.recalcMoreRows', { shown: countText(preview.changes.length) })}
            </p>
          )}
          <div className="mt-2 flex gap-2">
            <Button size="sm" loading={applying} onClick={() => void apply()}>
              {t('settings.admin.recalcApply')}
            </Button>
            <Button size="sm" variant="outline" disabled={applying} onClick={() => setPreview(null)}>
              {t('settings.admin.cancel')}
            </Button>
          </div>
        </div>
      )}
      {applied && <p className="mt-2 text-sm text-success">{applied}</p>}
    </Tool>
  )
}

/** A one-button ledger write with its own busy flag and result line. */
function WriteTool({
  title,
  desc,
  button,
  path,
  done,
  failure,
  notify,
}: {
  title: string
  desc: string
  button: string
  path: string
  done: (d: Record<string, unknown>) => string
  failure: string
  notify: Notify
}) {
  const { t } = useTranslation()
  const [busy, setBusy] = useState(false)
  const [line, setLine] = useState<string | null>(null)
  const [unknown, setUnknown] = useState<string | null>(null)
  const run = async () => {
    setBusy(true)
    setUnknown(null)
    try {
      const data = await runRepair(path)
      setLine(done((payload<Record<string, unknown>>(data) ?? {}) as Record<string, unknown>))
    } catch (e) {
      setLine(null)
      if (answerLost(e)) setUnknown(t('settings.admin.outcomeUnknownNoPreview'))
      else notify(errorText(e, failure), true)
    } finally {
      setBusy(false)
    }
  }
  return (
    <Tool title={title} desc={desc}>
      <Button variant="outline" size="sm" loading={busy} onClick={() => void run()}>
        {button}
      </Button>
      <Unknown text={unknown} />
      {line && <p className="mt-2 text-sm text-success">{line}</p>}
    </Tool>
  )
}

export function AdminToolsCard({
  mayRecalc,
  mayBackup,
  ownerOrAdmin,
}: {
  mayRecalc: boolean
  mayBackup: boolean
  ownerOrAdmin: boolean
}) {
  const { t } = useTranslation()
  const toast = useCardToast()
  if (!mayRecalc && !mayBackup && !ownerOrAdmin) return null
  return (
    <SettingsCard
      title={t('settings.admin.title')}
      description={t('settings.admin.description')}
      label={t('settings.admin.title')}
    >
      <div className="flex flex-col gap-3">
        {mayRecalc && (
          <>
            <RecalcTool notify={toast.notify} />
            <WriteTool
              title={t('settings.admin.recomputeInvTitle')}
              desc={t('settings.admin.recomputeInvDesc')}
              button={t('settings.admin.recomputeInvBtn')}
              path="/admin/recompute-inventory-cost"
              failure={t('settings.admin.recomputeInvError')}
              notify={toast.notify}
              done={(d) =>
                t('settings.admin.recomputeInvDone', {
                  count: countText(d.rows_changed),
                  scanned: countText(d.keys_scanned),
                  diff: moneyText(num(d.total_abs_cost_diff)),
                })
              }
            />
            <WriteTool
              title={t('settings.admin.recomputeVatTitle')}
              desc={t('settings.admin.recomputeVatDesc')}
              button={t('settings.admin.recomputeVatBtn')}
              path="/admin/recompute-cost-vat-flag"
              failure={t('settings.admin.recomputeVatError')}
              notify={toast.notify}
              done={(d) =>
                t('settings.admin.recomputeVatDone', {
                  moves: countText(d.purchase_movements_updated),
                  count: countText(d.rows_changed),
                })
              }
            />
          </>
        )}
        {ownerOrAdmin && <VatRepairPanel notify={toast.notify} />}
        {mayBackup && <BackupPanel notify={toast.notify} />}
      </div>
      {toast.node}
    </SettingsCard>
  )
}
