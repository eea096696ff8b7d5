import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Percent } from 'lucide-react'
import { type Column } from '../../components/DataTable'
import { NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { formatNumber, isoDateOf, todayIso, toSeconds } from '../../lib/format'
import { RuleDialogFrame, RuleListPage } from './ruleParts'
import { PRODUCT_COMMISSIONS_PATH, useGroupTargets, useProductTargets } from './api'
import { pctText } from './model'

export interface CommissionRule {
  id: string
  target_type: 'product' | 'group'
  target_id: string
  target_code?: string | null
  target_name?: string | null
  commission_type: 'pct' | 'fixed'
  value: number
  valid_from?: number | null
  valid_to?: number | null
  [k: string]: unknown
}

export interface RuleForm {
  target_type: 'product' | 'group'
  target_id: string
  commission_type: 'pct' | 'fixed'
  value: number
  valid_from: string
  valid_to: string
}

const k = (s: string) => `master.productCommissions.${s}`

/** The browser's checks; null when the rule may be sent. */
export function validateRule(f: RuleForm, t: (s: string) => string): string | null {
  if (!f.target_id || !(f.value > 0)) return t(k('errRequired'))
  if (f.commission_type === 'pct' && f.value > 100) return t(k('errPctMax'))
  return null
}

export function ruleBody(f: RuleForm): Record<string, unknown> {
  return {
    target_type: f.target_type,
    target_id: f.target_id,
    commission_type: f.commission_type,
    // A fixed commission is whole dong per base unit.
    value: f.commission_type === 'fixed' ? Math.round(f.value) : Math.round(f.value * 100) / 100,
    valid_from: f.valid_from ? toSeconds(f.valid_from) : null,
    valid_to: f.valid_to ? toSeconds(f.valid_to) : null,
  }
}

export function ruleValueText(r: Pick<CommissionRule, 'commission_type' | 'value'>): string {
  return r.commission_type === 'pct' ? pctText(r.value) : formatNumber(Number(r.value) || 0, 0)
}

const formOf = (r: CommissionRule | null): RuleForm =>
  r
    ? {
        target_type: r.target_type,
        target_id: r.target_id,
        commission_type: r.commission_type,
        value: Number(r.value) || 0,
        valid_from: isoDateOf(r.valid_from ?? 0),
        valid_to: isoDateOf(r.valid_to ?? 0),
      }
    : { target_type: 'product', target_id: '', commission_type: 'pct', value: 0, valid_from: todayIso(), valid_to: '' }

function RuleDialog({
  editing,
  onClose,
  onDone,
}: {
  editing: CommissionRule | null
  onClose: () => void
  onDone: () => void
}) {
  const { t } = useTranslation()
  const [form, setForm] = useState<RuleForm>(() => formOf(editing))
  const products = useProductTargets()
  const groups = useGroupTargets()
  const set = <K extends keyof RuleForm>(key: K, v: RuleForm[K]) => setForm((f) => ({ ...f, [key]: v }))

  const productOptions = products.rows.map((p) => ({ value: p.id, label: `${p.code ?? ''} - ${p.name}` }))
  const groupOptions = groups.rows.map((g) => ({ value: g.id, label: g.name }))
  const pct = form.commission_type === 'pct'
  return (
    <RuleDialogFrame
      k={k}
      path={PRODUCT_COMMISSIONS_PATH}
      editingId={editing?.id ?? null}
      form={form}
      setForm={setForm}
      validate={(f) => validateRule(f, t)}
      body={ruleBody}
      onClose={onClose}
      onDone={onDone}
    >
      <SelectField
        label={t(k('targetType'))}
        searchable={false}
        value={form.target_type}
        onChange={(v) => setForm((f) => ({ ...f, target_type: v as RuleForm['target_type'], target_id: '' }))}
        options={[
          { value: 'product', label: t(k('targetProduct')) },
          { value: 'group', label: t(k('targetGroup')) },
        ]}
      />
      {form.target_type === 'product' ? (
        <SelectField
          label={t(k('product'))}
          placeholder={t(k('productPlaceholder'))}
          value={form.target_id}
          options={productOptions}
          loading={products.loading}
          onSearchChange={products.search}
          onChange={(v) => set('target_id', v)}
        />
      ) : (
        <SelectField
          label={t(k('group'))}
          placeholder={t(k('groupPlaceholder'))}
          value={form.target_id}
          options={groupOptions}
          loading={groups.loading}
          onChange={(v) => set('target_id', v)}
        />
      )}
      <SelectField
        label={t(k('commissionType'))}
        searchable={false}
        value={form.commission_type}
        onChange={(v) => set('commission_type', v as RuleForm['commission_type'])}
        options={[
          { value: 'pct', label: t(k('typePct')) },
          { value: 'fixed', label: t(k('typeFixed')) },
        ]}
      />
      <NumberField
        label={pct ? t(k('valuePct')) : t(k('valueFixed'))}
        suffix={pct ? '%' : '₫'}
        decimals={pct ? 2 : 0}
        min={0}
        value={form.value}
        onChange={(n) => set('value', n)}
      />
      {!pct && <p className="text-xs text-muted-foreground">{t(k('fixedHint'))}</p>}
    </RuleDialogFrame>
  )
}

export function ProductCommissionsPage() {
  const { t } = useTranslation()
  const targetText = (r: CommissionRule) =>
    r.target_name ? [r.target_code, r.target_name].filter(Boolean).join(' ') : '—'

  const columns: Column<CommissionRule>[] = [
    {
      key: 'target_type',
      title: t(k('colTargetType')),
      render: (v) => (v === 'group' ? t(k('targetGroup')) : t(k('targetProduct'))),
    },
    { key: 'target_name', title: t(k('colTarget')), render: (_v, r) => targetText(r), sortAccessor: targetText },
    {
      key: 'commission_type',
      title: t(k('colType')),
      render: (v) => (v === 'fixed' ? t(k('typeFixed')) : t(k('typePct'))),
    },
    { key: 'value', title: t(k('colValue')), align: 'right', render: (_v, r) => ruleValueText(r) },
  ]

  return (
    <RuleListPage<CommissionRule>
      k={k}
      path={PRODUCT_COMMISSIONS_PATH}
      icon={Percent}
      tableId="product-commissions"
      columns={columns}
      label={targetText}
      dialog={(editing, onClose, onDone) => <RuleDialog editing={editing} onClose={onClose} onDone={onDone} />}
    />
  )
}
