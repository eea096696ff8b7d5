// The configuration cards: each reads "/settings/system" on its own and
// writes back only the keys it owns, so two cards never overwrite each other.
import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { AlertTriangle, Check } from 'lucide-react'
import { fetchCompanySettings, useCompanySettings } from '../../api/shared-hooks'
import { Button } from '../../components/Button'
import { Switch } from '../../components/ConfirmDialog'
import { confirmAsk } from '../../stores/dialogs'
import { settingOn } from '../../lib/settingFlags'
import {
  RULE_SWITCHES,
  clampHoldDays,
  commissionModeOf,
  costMethodOf,
  costScopeOf,
  feeCollectChoices,
  feeCollectText,
  holdDaysOf,
  failureText,
  type CommissionMode,
  type CostMethod,
} from './logic'
import { putSystemSettings } from './api'
import { LoadError, SettingsCard, useSavedMark, useSystemSettings, type LoadState, type Notify } from './parts'

function SaveRow({
  state,
  busy,
  saved,
  onSave,
  disabled,
  reload,
}: {
  state: LoadState
  busy: boolean
  saved: boolean
  onSave: () => void
  disabled?: boolean
  reload: () => void
}) {
  const { t } = useTranslation()
  return (
    <div className="mt-4 flex flex-wrap items-center gap-3">
      <Button onClick={onSave} loading={busy} disabled={state !== 'ok' || disabled}>
        {busy ? t('settings.systemConfig.saving') : t('settings.systemConfig.save')}
      </Button>
      {saved && (
        <span role="status" className="inline-flex items-center gap-1 text-sm text-success">
          <Check className="h-4 w-4" aria-hidden />
          {t('settings.systemConfig.saved')}
        </span>
      )}
      {state === 'error' && <LoadError onRetry={reload} text={t('settings.systemConfig.loadFailed')} />}
    </div>
  )
}

function SwitchRow({
  label,
  desc,
  checked,
  onChange,
  disabled,
}: {
  label: string
  desc?: string
  checked: boolean
  onChange: (v: boolean) => void
  disabled?: boolean
}) {
  return (
    <div className="flex items-start justify-between gap-3 py-2">
      <div className="min-w-0">
        <p className="text-sm font-medium">{label}</p>
        {desc && <p className="text-xs text-muted-foreground">{desc}</p>}
      </div>
      <Switch checked={checked} onChange={onChange} label={label} disabled={disabled} />
    </div>
  )
}

function Radio({
  name,
  value,
  checked,
  onChange,
  label,
  desc,
  disabled,
}: {
  name: string
  value: string
  checked: boolean
  onChange: (v: string) => void
  label: string
  desc?: string
  disabled?: boolean
}) {
  const id = useId()
  return (
    <div className="flex items-start gap-2 py-1">
      <input
        id={id}
        type="radio"
        name={name}
        value={value}
        checked={checked}
        disabled={disabled}
        onChange={() => onChange(value)}
        className="mt-1"
      />
      <label htmlFor={id} className="text-sm">
        <span className="font-medium">{label}</span>
        {desc && <span className="block text-xs text-muted-foreground">{desc}</span>}
      </label>
    </div>
  )
}

function Field({ label, children, hint }: { label: string; children: (id: string) => ReactNode; hint?: string }) {
  const id = useId()
  return (
    <div className="py-2">
      <label htmlFor={id} className="mb-1 block text-xs font-medium text-muted-foreground">
        {label}
      </label>
      {children(id)}
      {hint && <p className="mt-1 text-xs text-muted-foreground">{hint}</p>}
    </div>
  )
}

const inputCls =
  'h-9 w-full rounded-lg border bg-transparent px-3 outline-none focus:border-primary disabled:opacity-60'

const SYSTEM_DEFAULTS = {
  gia_von_gom_vat: 'false',
  bh_extra_fee_labels: 'Phí ship|Phí khác',
  mh_extra_fee_labels: 'Phí ship|Phí khác',
  gio_khoa_so_theo_ngay: '17:00',
  thoi_gian_chinh_sua_khi_mo: '60',
}

/** After a save: the shared copy of the settings shows the new keys at once, then is read again. */
function useMergeSaved() {
  const { applyOptimistic } = useCompanySettings()
  return useCallback(
    (keys: Record<string, string>, reread: boolean) => {
      applyOptimistic(keys)
      if (reread) void fetchCompanySettings()
    },
    [applyOptimistic],
  )
}

/**
 * The system card's form over the stored keys: filled from each good read,
 * and a save writes only this card's keys. A changed VAT method says the
 * server recomputed the costs.
 */
function useSystemForm(notify: Notify) {
  const { t } = useTranslation()
  const { state, values, reload } = useSystemSettings()
  const merge = useMergeSaved()
  const [vat, setVat] = useState('false')
  const [negative, setNegative] = useState(false)
  const [bhFees, setBhFees] = useState(SYSTEM_DEFAULTS.bh_extra_fee_labels)
  const [mhFees, setMhFees] = useState(SYSTEM_DEFAULTS.mh_extra_fee_labels)
  const [dailyLock, setDailyLock] = useState(false)
  const [lockHour, setLockHour] = useState(SYSTEM_DEFAULTS.gio_khoa_so_theo_ngay)
  const [editWindow, setEditWindow] = useState(SYSTEM_DEFAULTS.thoi_gian_chinh_sua_khi_mo)
  const [manualCodes, setManualCodes] = useState(false)
  const storedVat = useRef('false')
  const [busy, setBusy] = useState(false)
  const [saved, showSaved] = useSavedMark()

  useEffect(() => {
    if (state !== 'ok') return
    const v = values.gia_von_gom_vat === 'true' ? 'true' : 'false'
    setVat(v)
    storedVat.current = v
    setNegative(settingOn(values.allow_negative_stock, false))
    setBhFees(values.bh_extra_fee_labels ?? SYSTEM_DEFAULTS.bh_extra_fee_labels)
    setMhFees(values.mh_extra_fee_labels ?? SYSTEM_DEFAULTS.mh_extra_fee_labels)
    setDailyLock(settingOn(values.ap_dung_khoa_theo_ngay, false))
    setLockHour(values.gio_khoa_so_theo_ngay ?? SYSTEM_DEFAULTS.gio_khoa_so_theo_ngay)
    setEditWindow(values.thoi_gian_chinh_sua_khi_mo ?? SYSTEM_DEFAULTS.thoi_gian_chinh_sua_khi_mo)
    setManualCodes(settingOn(values.allow_manual_master_codes, false))
    merge(values, false)
  }, [state, values, merge])

  const save = async () => {
    const minutes = Math.max(1, Math.round(Number(editWindow) || 0))
    const body = {
      gia_von_gom_vat: vat,
      allow_negative_stock: String(negative),
      bh_extra_fee_labels: bhFees,
      mh_extra_fee_labels: mhFees,
      ap_dung_khoa_theo_ngay: String(dailyLock),
      gio_khoa_so_theo_ngay: lockHour,
      thoi_gian_chinh_sua_khi_mo: String(minutes),
      allow_manual_master_codes: String(manualCodes),
    }
    setBusy(true)
    try {
      await putSystemSettings(body)
      setEditWindow(String(minutes))
      showSaved()
      if (vat !== storedVat.current) {
        storedVat.current = vat
        notify(t('settings.systemConfig.vatMethodRecomputed'))
      }
      merge(body, true)
    } catch (e) {
      notify(t('settings.systemConfig.errSave', { message: failureText(e, t('errors.generic')) }), true)
    } finally {
      setBusy(false)
    }
  }
  return {
    load: { state, reload, busy, saved, save },
    vat: [vat, setVat] as const,
    negative: [negative, setNegative] as const,
    bhFees: [bhFees, setBhFees] as const,
    mhFees: [mhFees, setMhFees] as const,
    dailyLock: [dailyLock, setDailyLock] as const,
    lockHour: [lockHour, setLockHour] as const,
    editWindow: [editWindow, setEditWindow] as const,
    manualCodes: [manualCodes, setManualCodes] as const,
  }
}

type Pair<T> = readonly [T, (v: T) => void]

/** The daily lock switch and, when on, its hour and the minutes a reopened document stays editable. */
function DailyLockBlock({
  dailyLock: [on, setOn],
  lockHour: [lockHour, setLockHour],
  editWindow: [editWindow, setEditWindow],
  off,
}: {
  dailyLock: Pair<boolean>
  lockHour: Pair<string>
  editWindow: Pair<string>
  off: boolean
}) {
  const { t } = useTranslation()
  return (
    <div className="my-2 rounded-xl border px-3">
      <SwitchRow label={t('settings.systemConfig.dailyLockLabel')} checked={on} onChange={setOn} disabled={off} />
      {on && (
        <div className="grid gap-3 pb-2 sm:grid-cols-2">
          <Field label={t('settings.systemConfig.lockHourLabel')}>
            {(id) => (
              <input
                id={id}
                type="time"
                className={inputCls}
                value={lockHour}
                disabled={off}
                onChange={(e) => setLockHour(e.target.value)}
              />
            )}
          </Field>
          <Field label={t('settings.systemConfig.editWindowLabel')}>
            {(id) => (
              <input
                id={id}
                type="number"
                min={1}
                step={1}
                className={inputCls}
                value={editWindow}
                disabled={off}
                onChange={(e) => setEditWindow(e.target.value)}
                onBlur={() => setEditWindow(String(Math.max(1, Math.round(Number(editWindow) || 0))))}
              />
            )}
          </Field>
        </div>
      )}
    </div>
  )
}

export function SystemCard({ notify }: { notify: Notify }) {
  const { t } = useTranslation()
  const form = useSystemForm(notify)
  const { state, reload, busy, saved, save } = form.load
  const [vat, setVat] = form.vat
  const [negative, setNegative] = form.negative
  const [bhFees, setBhFees] = form.bhFees
  const [mhFees, setMhFees] = form.mhFees
  const [manualCodes, setManualCodes] = form.manualCodes
  const off = state !== 'ok'
  return (
    <SettingsCard
      title={t('settings.systemConfig.title')}
      description={t('settings.systemConfig.description')}
      label={t('settings.systemConfig.title')}
    >
      <Field label={t('settings.systemConfig.vatMethodLabel')}>
        {(id) => (
          <select
            id={id}
            className={inputCls}
            value={vat === 'true' ? 'truc_tiep' : 'khau_tru'}
            disabled={off}
            onChange={(e) => setVat(e.target.value === 'truc_tiep' ? 'true' : 'false')}
          >
            <option value="khau_tru">{t('settings.systemConfig.vatMethodDeduction')}</option>
            <option value="truc_tiep">{t('settings.systemConfig.vatMethodDirect')}</option>
          </select>
        )}
      </Field>
      <SwitchRow
        label={t('settings.systemConfig.negativeStockLabel')}
        checked={negative}
        onChange={setNegative}
        disabled={off}
      />
      <Field label={t('settings.systemConfig.extraFeeLabel')} hint={t('settings.systemConfig.extraFeeDesc')}>
        {(id) => (
          <input
            id={id}
            className={inputCls}
            value={bhFees}
            disabled={off}
            onChange={(e) => setBhFees(e.target.value)}
          />
        )}
      </Field>
      <Field label={t('settings.systemConfig.mhExtraFeeLabel')} hint={t('settings.systemConfig.mhExtraFeeDesc')}>
        {(id) => (
          <input
            id={id}
            className={inputCls}
            value={mhFees}
            disabled={off}
            onChange={(e) => setMhFees(e.target.value)}
          />
        )}
      </Field>
      <DailyLockBlock dailyLock={form.dailyLock} lockHour={form.lockHour} editWindow={form.editWindow} off={off} />
      <SwitchRow
        label={t('settings.systemConfig.manualMasterCodesLabel')}
        checked={manualCodes}
        onChange={setManualCodes}
        disabled={off}
      />
      <SaveRow state={state} busy={busy} saved={saved} onSave={() => void save()} reload={reload} />
    </SettingsCard>
  )
}

export function DepositCard() {
  const { t } = useTranslation()
  const { state, values, reload } = useSystemSettings()
  const [days, setDays] = useState('60')
  const [busy, setBusy] = useState(false)
  const [line, setLine] = useState<{ text: string; error: boolean } | null>(null)
  useEffect(() => {
    if (state === 'ok') setDays(String(holdDaysOf(values.deposit_price_hold_days)))
  }, [state, values])
  const save = async () => {
    const n = clampHoldDays(Number(days))
    setDays(String(n))
    setBusy(true)
    setLine(null)
    try {
      await putSystemSettings({ deposit_price_hold_days: String(n) })
      setLine({ text: t('settings.deposit.saved'), error: false })
    } catch (e) {
      setLine({ text: failureText(e, t('errors.generic')), error: true })
    } finally {
      setBusy(false)
    }
  }
  const off = state !== 'ok'
  return (
    <SettingsCard
      title={t('settings.deposit.title')}
      description={t('settings.deposit.description')}
      label={t('settings.deposit.title')}
    >
      <Field label={t('settings.deposit.holdDaysLabel')}>
        {(id) => (
          <div className="flex items-center gap-2">
            <input
              id={id}
              type="number"
              min={1}
              max={3650}
              step={1}
              className={`${inputCls} max-w-[10rem]`}
              value={days}
              disabled={off}
              onChange={(e) => setDays(e.target.value)}
              onBlur={() => setDays(String(clampHoldDays(Number(days))))}
            />
            <span className="text-sm text-muted-foreground">{t('settings.deposit.days')}</span>
          </div>
        )}
      </Field>
      <div className="mt-2 flex flex-wrap items-center gap-3">
        <Button onClick={() => void save()} loading={busy} disabled={off}>
          {busy ? t('settings.systemConfig.saving') : t('settings.systemConfig.save')}
        </Button>
        {line && (
          <span
            role={line.error ? 'alert' : 'status'}
            className={`text-sm ${line.error ? 'text-destructive' : 'text-success'}`}
          >
            {line.text}
          </span>
        )}
        {state === 'error' && <LoadError onRetry={reload} text={t('settings.systemConfig.loadFailed')} />}
      </div>
    </SettingsCard>
  )
}

/** How commission is counted: by revenue tier, by group percentage, or (only where stored) the legacy per-product way. */
function CommissionFields({
  mode: [mode, setMode],
  legacyOffered,
  pct: [pct, setPct],
  priority: [priority, setPriority],
  off,
}: {
  mode: Pair<CommissionMode>
  legacyOffered: boolean
  pct: Pair<string>
  priority: Pair<'product' | 'group'>
  off: boolean
}) {
  const { t } = useTranslation()
  return (
    <fieldset className="py-3">
      <legend className="text-sm font-semibold">{t('commissionKinds.label')}</legend>
      <Radio
        name="commission_mode"
        value="revenue_tier"
        checked={mode === 'revenue_tier'}
        onChange={() => setMode('revenue_tier')}
        label={t('commissionKinds.kind1')}
        desc={t('commissionKinds.kind1Desc')}
        disabled={off}
      />
      <Radio
        name="commission_mode"
        value="group_pct"
        checked={mode === 'group_pct'}
        onChange={() => setMode('group_pct')}
        label={t('commissionKinds.kind2')}
        desc={t('commissionKinds.kind2Desc')}
        disabled={off}
      />
      {legacyOffered && (
        <Radio
          name="commission_mode"
          value="product"
          checked={mode === 'product'}
          onChange={() => setMode('product')}
          label={t('commissionKinds.legacy')}
          desc={t('commissionKinds.legacyNote')}
          disabled={off}
        />
      )}
      {mode === 'revenue_tier' && (
        <Field label={t('commissionKinds.defaultPctLabel')} hint={t('commissionKinds.defaultPctDesc')}>
          {(id) => (
            <div className="flex items-center gap-2">
              <input
                id={id}
                type="number"
                min={0}
                max={100}
                step={0.01}
                className={`${inputCls} max-w-[10rem]`}
                value={pct}
                disabled={off}
                onChange={(e) => setPct(e.target.value)}
              />
              <span className="text-sm text-muted-foreground">%</span>
            </div>
          )}
        </Field>
      )}
      {mode === 'product' && (
        <Field
          label={t('settings.systemConfig.commissionPriorityLabel')}
          hint={t('settings.systemConfig.commissionPriorityDesc')}
        >
          {(id) => (
            <select
              id={id}
              className={inputCls}
              value={priority}
              disabled={off}
              onChange={(e) => setPriority(e.target.value === 'group' ? 'group' : 'product')}
            >
              <option value="product">{t('settings.systemConfig.commissionPriorityProduct')}</option>
              <option value="group">{t('settings.systemConfig.commissionPriorityGroup')}</option>
            </select>
          )}
        </Field>
      )}
    </fieldset>
  )
}

/** The rules that always hold, listed so the owner knows they are not switches. */
function FixedRules() {
  const { t } = useTranslation()
  return (
    <div className="mt-3 rounded-xl border p-3">
      <h3 className="text-sm font-semibold">{t('afix.fixedRulesTitle')}</h3>
      <ul className="mt-1 space-y-1 text-sm">
        {(['34', '66', '67'] as const).map((n) => (
          <li key={n}>
            <span className="mr-1 rounded bg-muted px-1.5 py-0.5 font-mono text-xs">{`${n[0]}.${n[1]}`}</span>
            <span className="font-medium">{t(`afix.rule${n}Label`)}</span>
            {' — '}
            <span className="text-muted-foreground">{t(`afix.rule${n}Desc`)}</span>
          </li>
        ))}
      </ul>
    </div>
  )
}

export function BusinessCard({ notify }: { notify: Notify }) {
  const { t } = useTranslation()
  const { state, values, reload } = useSystemSettings()
  const merge = useMergeSaved()
  const [rules, setRules] = useState<Record<string, boolean>>(() =>
    Object.fromEntries(RULE_SWITCHES.map((r) => [r.key, true])),
  )
  const [mode, setMode] = useState<CommissionMode>('product')
  const [legacyOffered, setLegacyOffered] = useState(true)
  const [pct, setPct] = useState('0')
  const [priority, setPriority] = useState<'product' | 'group'>('product')
  const [busy, setBusy] = useState(false)
  const [saved, showSaved] = useSavedMark()
  useEffect(() => {
    if (state !== 'ok') return
    setRules(Object.fromEntries(RULE_SWITCHES.map((r) => [r.key, settingOn(values[r.key], true)])))
    const m = commissionModeOf(values.commission_mode)
    setMode(m)
    setLegacyOffered(m === 'product')
    setPct(values.commission_revenue_pct ?? '0')
    setPriority(values.commission_priority === 'group' ? 'group' : 'product')
  }, [state, values])

  const save = async () => {
    const n = Number(String(pct).replace(',', '.'))
    const pctText = String(Math.min(100, Math.max(0, Number.isFinite(n) ? Math.round(n * 100) / 100 : 0)))
    const body: Record<string, string> = {}
    for (const r of RULE_SWITCHES) body[r.key] = rules[r.key] ? 'true' : 'false'
    body.commission_mode = mode
    body.commission_revenue_pct = pctText
    body.commission_priority = priority
    setBusy(true)
    try {
      await putSystemSettings(body)
      setPct(pctText)
      showSaved()
      merge(body, true)
    } catch (e) {
      notify(t('settings.systemConfig.errSave', { message: failureText(e, t('errors.generic')) }), true)
    } finally {
      setBusy(false)
    }
  }
  const off = state !== 'ok'
  const ruleRow = (r: (typeof RULE_SWITCHES)[number]) => (
    <SwitchRow
      key={r.key}
      label={`[${r.code}] ${t(r.label)}`}
      desc={t(r.label.replace(/Label$/, 'Desc'))}
      checked={rules[r.key]}
      disabled={off}
      onChange={(v) => setRules((o) => ({ ...o, [r.key]: v }))}
    />
  )
  const paidOnlyAt = RULE_SWITCHES.findIndex((r) => r.key === 'commission_paid_only')
  return (
    <SettingsCard
      title={t('settings.businessConfig.title')}
      description={t('settings.businessConfig.description')}
      label={t('settings.businessConfig.title')}
    >
      <div className="divide-y">
        {RULE_SWITCHES.slice(0, paidOnlyAt).map(ruleRow)}
        <CommissionFields
          mode={[mode, setMode]}
          legacyOffered={legacyOffered}
          pct={[pct, setPct]}
          priority={[priority, setPriority]}
          off={off}
        />
        {RULE_SWITCHES.slice(paidOnlyAt).map(ruleRow)}
      </div>
      <FixedRules />
      <SaveRow state={state} busy={busy} saved={saved} onSave={() => void save()} reload={reload} />
    </SettingsCard>
  )
}

export function CostCard({ notify }: { notify: Notify }) {
  const { t } = useTranslation()
  const { state, values, reload } = useSystemSettings()
  const { applyOptimistic } = useCompanySettings()
  const [method, setMethod] = useState<CostMethod>('moving')
  const [scope, setScope] = useState<'warehouse' | 'company'>('warehouse')
  const [stored, setStored] = useState<{ method: CostMethod; scope: 'warehouse' | 'company' }>({
    method: 'moving',
    scope: 'warehouse',
  })
  const [busy, setBusy] = useState(false)
  const [saved, showSaved] = useSavedMark()
  useEffect(() => {
    if (state !== 'ok') return
    const pair = { method: costMethodOf(values.cost_method), scope: costScopeOf(values.cost_scope) }
    setMethod(pair.method)
    setScope(pair.scope)
    setStored(pair)
  }, [state, values])
  const changed = method !== stored.method || scope !== stored.scope
  const save = async () => {
    const yes = await confirmAsk(t('costMode.confirmBody'), { title: t('costMode.confirmTitle') })
    if (!yes) return
    setBusy(true)
    try {
      // A scope change rebuilds every stock average on the server.
      await putSystemSettings({ cost_method: method, cost_scope: scope }, true)
      setStored({ method, scope })
      applyOptimistic({ cost_method: method, cost_scope: scope })
      showSaved()
    } catch (e) {
      notify(t('settings.systemConfig.errSave', { message: failureText(e, t('errors.generic')) }), true)
    } finally {
      setBusy(false)
    }
  }
  const off = state !== 'ok'
  const methods: CostMethod[] = ['moving', 'monthly', 'specific']
  const cap = (m: string) => m[0].toUpperCase() + m.slice(1)
  return (
    <SettingsCard title={t('costMode.title')} description={t('costMode.description')} label={t('costMode.title')}>
      <fieldset className="py-1">
        <legend className="text-sm font-semibold">{t('costMode.methodLabel')}</legend>
        {methods.map((m) => (
          <Radio
            key={m}
            name="cost_method"
            value={m}
            checked={method === m}
            onChange={() => setMethod(m)}
            label={t(`costMode.method${cap(m)}`)}
            desc={t(`costMode.method${cap(m)}Desc`)}
            disabled={off}
          />
        ))}
      </fieldset>
      <fieldset className="py-1">
        <legend className="text-sm font-semibold">{t('costMode.scopeLabel')}</legend>
        {(['warehouse', 'company'] as const).map((s) => (
          <Radio
            key={s}
            name="cost_scope"
            value={s}
            checked={scope === s}
            onChange={() => setScope(s)}
            label={t(`costMode.scope${cap(s)}`)}
            desc={t(`costMode.scope${cap(s)}Desc`)}
            disabled={off}
          />
        ))}
      </fieldset>
      <p className="mt-2 flex items-start gap-2 rounded-lg bg-amber-500/10 p-2 text-xs text-amber-700 dark:text-amber-300">
        <AlertTriangle className="mt-0.5 h-3.5 w-3.5 shrink-0" aria-hidden />
        {t('costMode.warning')}
      </p>
      <SaveRow state={state} busy={busy} saved={saved} onSave={() => void save()} disabled={!changed} reload={reload} />
    </SettingsCard>
  )
}

export function FeeCollectCard({ notify }: { notify: Notify }) {
  const { t } = useTranslation()
  const { state, values, reload } = useSystemSettings()
  const [labels, setLabels] = useState<string[]>([])
  const [ticked, setTicked] = useState<Set<string>>(new Set())
  const [busy, setBusy] = useState(false)
  const [saved, showSaved] = useSavedMark()
  useEffect(() => {
    if (state !== 'ok') return
    const c = feeCollectChoices(values.bh_extra_fee_labels, values.bh_fee_collect_labels)
    setLabels(c.labels)
    setTicked(new Set(c.ticked))
  }, [state, values])
  const save = async () => {
    setBusy(true)
    try {
      await putSystemSettings({ bh_fee_collect_labels: feeCollectText(labels, ticked) })
      showSaved()
    } catch (e) {
      notify(t('settings.systemConfig.errSave', { message: failureText(e, t('errors.generic')) }), true)
    } finally {
      setBusy(false)
    }
  }
  return (
    <SettingsCard
      title={t('nv3.settings.feeCollectLabel')}
      description={t('afix.feeCollectPickDesc')}
      label={t('nv3.settings.feeCollectLabel')}
    >
      {state === 'ok' && (
        <div className="flex flex-wrap gap-3">
          {labels.map((l) => (
            <label key={l} className="inline-flex items-center gap-2 rounded-lg border px-3 py-1.5 text-sm">
              <input
                type="checkbox"
                checked={ticked.has(l)}
                onChange={(e) =>
                  setTicked((o) => {
                    const n = new Set(o)
                    if (e.target.checked) n.add(l)
                    else n.delete(l)
                    return n
                  })
                }
              />
              {l}
            </label>
          ))}
        </div>
      )}
      <SaveRow state={state} busy={busy} saved={saved} onSave={() => void save()} reload={reload} />
    </SettingsCard>
  )
}
