import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { TrendingUp } from 'lucide-react'
import { type Column } from '../../components/DataTable'
import { MoneyField, NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { formatNumber } from '../../lib/format'
import { RuleDialogFrame, RuleListPage } from './ruleParts'
import { KPI_TIERS_PATH, useTierEmployees } from './api'
import { pctText, tierBody, tierFormOf, validateTier, type KpiTier, type TierForm } from './model'

export { tierBody, validateTier, type KpiTier, type TierForm } from './model'

const k = (s: string) => `master.kpiTiers.${s}`

function TierDialog({
  editing,
  onClose,
  onDone,
}: {
  editing: KpiTier | null
  onClose: () => void
  onDone: () => void
}) {
  const { t } = useTranslation()
  const [form, setForm] = useState<TierForm>(() => tierFormOf(editing))
  const employees = useTierEmployees()
  const set = <K extends keyof TierForm>(key: K, v: TierForm[K]) => setForm((f) => ({ ...f, [key]: v }))

  return (
    <RuleDialogFrame
      k={k}
      path={KPI_TIERS_PATH}
      editingId={editing?.id ?? null}
      form={form}
      setForm={setForm}
      validate={(f) => validateTier(f, t)}
      body={tierBody}
      onClose={onClose}
      onDone={onDone}
    >
      <SelectField
        label={t(k('employee'))}
        placeholder={t(k('employeePlaceholder'))}
        value={form.employee_id}
        {...employees.select}
        onSearchChange={employees.search}
        options={employees.rows.map((e) => ({ value: e.id, label: e.full_name }))}
        onChange={(v) => set('employee_id', v)}
      />
      <MoneyField
        label={t(k('revenueFrom'))}
        min={0}
        value={form.revenue_from}
        onChange={(n) => set('revenue_from', n)}
      />
      <NumberField
        label={t(k('pct'))}
        suffix="%"
        decimals={2}
        min={0}
        value={form.pct}
        onChange={(n) => set('pct', n)}
      />
    </RuleDialogFrame>
  )
}

export function KpiTiersPage() {
  const { t } = useTranslation()
  const name = (r: KpiTier) => r.employee_name || '—'

  const columns: Column<KpiTier>[] = [
    { key: 'employee_name', title: t(k('colEmployee')), render: (_v, r) => name(r) },
    {
      key: 'revenue_from',
      title: t(k('colRevenueFrom')),
      align: 'right',
      render: (v) => formatNumber(Number(v) || 0, 0),
    },
    { key: 'pct', title: t(k('colPct')), align: 'right', render: (v) => pctText(v) },
  ]

  return (
    <RuleListPage<KpiTier>
      k={k}
      path={KPI_TIERS_PATH}
      icon={TrendingUp}
      tableId="kpi-tiers"
      columns={columns}
      label={name}
      dialog={(editing, onClose, onDone) => <TierDialog editing={editing} onClose={onClose} onDone={onDone} />}
    />
  )
}
