import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Pencil, Plus, Trash2, TrendingUp } from 'lucide-react'
import { api } from '../../api/client'
import { errorText, showNotice } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { Button } from '../../components/Button'
import { DataTable, type Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { PageHeader } from '../../components/Display'
import { Modal } from '../../components/Modal'
import { MoneyField, NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk, toast } from '../../components/dialogs'
import { formatDate, formatNumber, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import { pctText, saveReplacing, useRuleRows } from './ruleSave'

export interface KpiTier {
  id: string
  employee_id: string
  employee_name?: string | null
  revenue_from: number
  pct: number
  valid_from?: number | null
  valid_to?: number | null
  [k: string]: unknown
}

export interface TierForm {
  employee_id: string
  revenue_from: number
  pct: number
  valid_from: string
  valid_to: string
}

const k = (s: string) => `master.kpiTiers.${s}`
const PATH = '/kpi-tiers'

export function validateTier(f: TierForm, t: (s: string) => string): string | null {
  if (!f.employee_id || !(f.pct > 0)) return t(k('errRequired'))
  if (f.pct > 100) return t(k('errPctMax'))
  return null
}

export function tierBody(f: TierForm): Record<string, unknown> {
  return {
    employee_id: f.employee_id,
    revenue_from: Math.max(0, Math.round(f.revenue_from)),
    pct: Math.round(f.pct * 100) / 100,
    valid_from: f.valid_from ? toSeconds(f.valid_from) : null,
    valid_to: f.valid_to ? toSeconds(f.valid_to) : null,
  }
}

const formOf = (r: KpiTier | null): TierForm =>
  r
    ? { employee_id: r.employee_id, revenue_from: Number(r.revenue_from) || 0, pct: Number(r.pct) || 0, valid_from: isoDateOf(r.valid_from ?? 0), valid_to: isoDateOf(r.valid_to ?? 0) }
    : { employee_id: '', revenue_from: 0, pct: 0, valid_from: todayIso(), valid_to: '' }

function TierDialog({ editing, onClose, onDone }: { editing: KpiTier | null; onClose: () => void; onDone: () => void }) {
  const { t } = useTranslation()
  const [form, setForm] = useState<TierForm>(() => formOf(editing))
  const [error, setError] = useState('')
  const [hint, setHint] = useState('')
  const [busy, setBusy] = useState(false)
  const employees = usePickerList<{ id: string; full_name: string }>('/employees', {}, 500)
  const set = <K extends keyof TierForm>(key: K, v: TierForm[K]) => setForm((f) => ({ ...f, [key]: v }))

  const save = async () => {
    setHint('')
    const bad = validateTier(form, t)
    if (bad) return setError(bad)
    setError('')
    setBusy(true)
    const result = await saveReplacing(PATH, tierBody(form), editing?.id ?? null, t(k('errGeneric')))
    setBusy(false)
    if (result.kind === 'refused') {
      setError(result.error)
      if (result.overlap) setHint(t(k('overlapHint')))
      return
    }
    if (result.kind === 'oldStays') showNotice(t(k('oldStays'), { error: result.error }), 'error')
    onDone()
  }

  return (
    <Modal
      open
      onClose={onClose}
      title={editing ? t(k('editTitle')) : t(k('newTitle'))}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>{t('common.cancel')}</Button>
          <Button loading={busy} onClick={() => void save()}>{t('common.save')}</Button>
        </>
      }
    >
      <div className="grid gap-3">
        <SelectField
          label={t(k('employee'))}
          placeholder={t(k('employeePlaceholder'))}
          value={form.employee_id}
          loading={employees.loading}
          onSearchChange={employees.search}
          options={employees.rows.map((e) => ({ value: e.id, label: e.full_name }))}
          onChange={(v) => set('employee_id', v)}
        />
        <MoneyField label={t(k('revenueFrom'))} min={0} value={form.revenue_from} onChange={(n) => set('revenue_from', n)} />
        <NumberField label={t(k('pct'))} suffix="%" decimals={2} min={0} value={form.pct} onChange={(n) => set('pct', n)} />
        <div className="grid grid-cols-2 gap-3">
          <DateField label={t(k('validFrom'))} value={form.valid_from} onChange={(v) => set('valid_from', v)} />
          <DateField label={t(k('validTo'))} value={form.valid_to} onChange={(v) => set('valid_to', v)} />
        </div>
        {error && (
          <div role="alert" className="rounded-lg border border-destructive/40 bg-destructive/10 p-2 text-sm text-destructive">
            <p>{error}</p>
            {hint && <p className="mt-1 font-medium">{hint}</p>}
          </div>
        )}
      </div>
    </Modal>
  )
}

export function KpiTiersPage() {
  const { t } = useTranslation()
  const list = useRuleRows<KpiTier>(PATH)
  const [dialog, setDialog] = useState<{ tier: KpiTier | null } | null>(null)

  const remove = async (r: KpiTier) => {
    if (!(await confirmAsk(t(k('deleteConfirm')), { title: t(k('deleteTitle')), variant: 'destructive' }))) return
    try {
      await api.delete(`${PATH}/${encodeURIComponent(r.id)}`)
      list.reload()
    } catch (e) {
      toast(errorText(e, t(k('errGeneric'))), 'error', 3_000)
    }
  }
  const name = (r: KpiTier) => r.employee_name || '—'

  const columns: Column<KpiTier>[] = [
    { key: 'employee_name', title: t(k('colEmployee')), render: (_v, r) => name(r) },
    { key: 'revenue_from', title: t(k('colRevenueFrom')), align: 'right', render: (v) => formatNumber(Number(v) || 0, 0) },
    { key: 'pct', title: t(k('colPct')), align: 'right', render: (v) => pctText(v) },
    { key: 'valid_from', title: t(k('colFrom')), render: (v) => formatDate(Number(v) || 0) || '—' },
    { key: 'valid_to', title: t(k('colTo')), render: (v) => (v ? formatDate(Number(v)) : t(k('noEnd'))) },
    {
      key: 'actions',
      render: (_v, r) => (
        <span className="inline-flex gap-1" onClick={(e) => e.stopPropagation()}>
          <button type="button" aria-label={`${t('actions.edit')}: ${name(r)}`} className="rounded p-1 hover:bg-accent" onClick={() => setDialog({ tier: r })}><Pencil className="h-4 w-4" /></button>
          <button type="button" aria-label={`${t('actions.delete')}: ${name(r)}`} className="rounded p-1 text-destructive hover:bg-accent" onClick={() => void remove(r)}><Trash2 className="h-4 w-4" /></button>
        </span>
      ),
    },
  ]

  return (
    <div>
      <PageHeader icon={TrendingUp} title={t(k('title'))} subtitle={t(k('subtitle'))} actions={<Button onClick={() => setDialog({ tier: null })}><Plus className="h-4 w-4" aria-hidden />{t(k('add'))}</Button>} />
      <DataTable tableId="kpi-tiers" columns={columns} rows={list.rows} loading={list.loading} error={list.error} onRetry={list.reload} rowKey={(r) => r.id} onRowClick={(r) => setDialog({ tier: r })} />
      {dialog && (
        <TierDialog
          editing={dialog.tier}
          onClose={() => setDialog(null)}
          onDone={() => {
            setDialog(null)
            list.reload()
          }}
        />
      )}
    </div>
  )
}
