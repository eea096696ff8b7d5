// The commission rules as the pages hold, check, send and show them.
import { formatNumber, isoDateOf, todayIso, toSeconds } from '../../lib/format'

const ruleK = (s: string) => `master.productCommissions.${s}`
const tierK = (s: string) => `master.kpiTiers.${s}`
const EPS = 1e-9

/** A percentage as the lists show it: Vietnamese decimals and "%". */
export function pctText(n: unknown): string {
  return `${formatNumber(Number(n) || 0, 2)}%`
}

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

/** The browser's checks; null when the rule may be sent. */
export function validateRule(f: RuleForm, t: (s: string) => string): string | null {
  if (!f.target_id || !(f.value > 0)) return t(ruleK('errRequired'))
  if (f.commission_type === 'pct' && f.value > 100) return t(ruleK('errPctMax'))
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

/** The dialog's form for a stored rule, or for a new one from today. */
export const ruleFormOf = (r: CommissionRule | null): RuleForm =>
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

export function validateTier(f: TierForm, t: (s: string) => string): string | null {
  if (!f.employee_id || !(f.pct > 0)) return t(tierK('errRequired'))
  if (f.pct > 100) return t(tierK('errPctMax'))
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

/** The dialog's form for a stored tier, or for a new one from today. */
export const tierFormOf = (r: KpiTier | null): TierForm =>
  r
    ? {
        employee_id: r.employee_id,
        revenue_from: Number(r.revenue_from) || 0,
        pct: Number(r.pct) || 0,
        valid_from: isoDateOf(r.valid_from ?? 0),
        valid_to: isoDateOf(r.valid_to ?? 0),
      }
    : { employee_id: '', revenue_from: 0, pct: 0, valid_from: todayIso(), valid_to: '' }

export interface GroupRate {
  group_id: string
  group_code?: string | null
  group_name: string
  product_count?: number
  pct: number | null
  valid_from?: number | null
  [k: string]: unknown
}

/** Only the groups whose percentage moved; 0 means "no rate" and goes as null. */
export function changedRates(
  rows: GroupRate[],
  edited: Record<string, number>,
): { group_id: string; pct: number | null }[] {
  const out: { group_id: string; pct: number | null }[] = []
  for (const r of rows) {
    const now = edited[r.group_id]
    if (now === undefined) continue
    if (Math.abs(now - (r.pct ?? 0)) > EPS) out.push({ group_id: r.group_id, pct: now === 0 ? null : now })
  }
  return out
}
