import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Percent } from 'lucide-react'
import { type Column } from '../../components/DataTable'
import { NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { RuleDialogFrame, RuleListPage } from './ruleParts'
import { PRODUCT_COMMISSIONS_PATH, useGroupTargets, useProductTargets } from './api'
import { ruleBody, ruleFormOf, ruleValueText, validateRule, type CommissionRule, type RuleForm } from './model'

export { ruleBody, validateRule, type CommissionRule, type RuleForm } from './model'

const k = (s: string) => `master.productCommissions.${s}`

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
  const [form, setForm] = useState<RuleForm>(() => ruleFormOf(editing))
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
