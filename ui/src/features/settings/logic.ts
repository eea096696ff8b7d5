// Pure rules of the settings page: how stored texts read as switches, the
// fee-collection list, sizes and names of backups, money of the VAT panel.
import axios from 'axios'
import { formatDateTime } from '../../lib/format'

/** The 21 rule switches of the business card, in display order. */
export const RULE_SWITCHES: { code: string; key: string; label: string }[] = [
  { code: '2.2', key: 'supplier_fee_is_expense', label: 'settings.businessConfig.supplierFeeIsExpenseLabel' },
  { code: '2.3', key: 'auto_apply_customer_credit', label: 'settings.businessConfig.autoApplyCreditLabel' },
  { code: '2.4', key: 'confirm_supplier_overpay', label: 'settings.businessConfig.confirmSupplierOverpayLabel' },
  { code: '2.5', key: 'block_negative_cash', label: 'settings.businessConfig.blockNegativeCashLabel' },
  { code: '2.6', key: 'require_payment_account', label: 'settings.businessConfig.requirePaymentAccountLabel' },
  { code: '2.8', key: 'block_deactivate_with_debt', label: 'settings.businessConfig.blockDeactivateWithDebtLabel' },
  { code: '2.13', key: 'chan_sua_xoa_don_mua_da_ban', label: 'settings.businessConfig.nv2BlockEditSoldPoLabel' },
  { code: '3.1', key: 'tra_hang_ghi_ky_tra', label: 'settings.businessConfig.nv2ReturnInReturnPeriodLabel' },
  { code: '3.3', key: 'tra_ncc_cho_sua_gia', label: 'settings.businessConfig.nv2SupplierReturnPriceLabel' },
  { code: '4.3', key: 'phi_mua_vao_gia_von', label: 'settings.businessConfig.nv2FeeIntoCostLabel' },
  { code: '4.6', key: 'kiem_ke_thua_gia_nhap_gan_nhat', label: 'settings.businessConfig.nv2SurplusLastPriceLabel' },
  { code: '4.8', key: 'khoa_ton_dau_ky_sau_khoa_so', label: 'settings.businessConfig.nv2LockOpeningStockLabel' },
  { code: '5.3', key: 'sale_fee_in_pnl', label: 'nv3.settings.feeInPnlLabel' },
  { code: '5.4', key: 'price_suggest_by_customer', label: 'nv3.settings.priceByCustomerLabel' },
  { code: '5.5a', key: 'commission_paid_only', label: 'commissionKinds.paidOnlyLabel' },
  { code: '5.5b', key: 'commission_tier_monthly', label: 'nv3.settings.tierMonthlyLabel' },
  { code: '5.5c', key: 'commission_deduct_returns', label: 'nv3.settings.deductReturnsLabel' },
  { code: '5.5d', key: 'commission_single_mode', label: 'nv3.settings.singleModeLabel' },
  { code: '5.6', key: 'quotation_expired_confirm', label: 'nv3.settings.quotationExpiredLabel' },
  { code: '5.7', key: 'sale_expired_lot_confirm', label: 'nv3.settings.expiredLotLabel' },
  { code: '2.12', key: 'credit_limit_owner_override', label: 'nv3.settings.creditOverrideLabel' },
]

/** Only the non-empty text values of a settings answer. */
export function storedTexts(raw: unknown): Record<string, string> {
  const out: Record<string, string> = {}
  if (!raw || typeof raw !== 'object') return out
  for (const [k, v] of Object.entries(raw as Record<string, unknown>)) if (typeof v === 'string' && v !== '') out[k] = v
  return out
}

export type CommissionMode = 'revenue_tier' | 'group_pct' | 'product'

/** The stored commission mode; anything outside the three is the older "product". */
export function commissionModeOf(stored: string | undefined): CommissionMode {
  return stored === 'revenue_tier' || stored === 'group_pct' ? stored : 'product'
}

export type CostMethod = 'moving' | 'monthly' | 'specific'
export function costMethodOf(stored: string | undefined): CostMethod {
  return stored === 'monthly' || stored === 'specific' ? stored : 'moving'
}
export function costScopeOf(stored: string | undefined): 'warehouse' | 'company' {
  return stored === 'company' ? 'company' : 'warehouse'
}

/** The hold period of deposits: stored whole days of at least 1, else 60. */
export function holdDaysOf(stored: string | undefined): number {
  const n = Number(stored)
  return stored !== undefined && stored.trim() !== '' && Number.isFinite(n) && n >= 1 ? Math.round(n) : 60
}

/** A typed hold period kept within 1 to 3,650 whole days. */
export function clampHoldDays(n: number): number {
  if (!Number.isFinite(n)) return 1
  return Math.min(3650, Math.max(1, Math.round(n)))
}

const splitLabels = (text: string | undefined) =>
  (text ?? '')
    .split('|')
    .map((s) => s.trim())
    .filter((s) => s !== '')

/**
 * The labels offered by the fee-collection card: the sale fee labels (the two
 * standard ones when none are set), then any collected label not among them;
 * a label is ticked when the collect list holds it in any case.
 */
export function feeCollectChoices(
  saleLabels: string | undefined,
  collected: string | undefined,
): { labels: string[]; ticked: string[] } {
  const labels = splitLabels(saleLabels)
  if (labels.length === 0) labels.push('Phí ship', 'Phí khác')
  const fold = (s: string) => s.toLocaleLowerCase('vi')
  const collect = splitLabels(collected)
  for (const c of collect) if (!labels.some((l) => fold(l) === fold(c))) labels.push(c)
  const folded = new Set(collect.map(fold))
  return { labels, ticked: labels.filter((l) => folded.has(fold(l))) }
}

/** The collect list to save: the ticked labels in list order, joined with "|". */
export function feeCollectText(labels: string[], ticked: Set<string>): string {
  return labels.filter((l) => ticked.has(l)).join('|')
}

/** "512 B", "1.5 KB", "2.25 MB". */
export function sizeText(bytes: number): string {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0
  if (b < 1024) return `${Math.round(b)} B`
  if (b < 1024 * 1024) return `${(b / 1024).toFixed(1)} KB`
  return `${(b / 1024 / 1024).toFixed(2)} MB`
}

/** A backup time: the shop's date and hour, "—" for none. */
export function backupTimeText(seconds: number | null | undefined): string {
  return seconds ? formatDateTime(seconds) : '—'
}

const p2 = (n: number) => String(n).padStart(2, '0')

/** The export's name when the server names none: "mervane-backup-YYYYMMDD_HHMMSS.zip" in local time. */
export function defaultExportName(now: Date = new Date()): string {
  const stamp = `${now.getFullYear()}${p2(now.getMonth() + 1)}${p2(now.getDate())}_${p2(now.getHours())}${p2(now.getMinutes())}${p2(now.getSeconds())}`
  return `mervane-backup-${stamp}.zip`
}

/** Whole number, halves upward, grouped with "." and no currency sign. */
export function moneyText(n: number | null | undefined): string {
  const v = typeof n === 'number' && Number.isFinite(n) ? Math.round(n) : 0
  const sign = v < 0 ? '-' : ''
  return sign + String(Math.abs(v)).replace(/\B(?=(\d{3})+(?!\d))/g, '.')
}

/** A count grouped the Vietnamese way. */
export function countText(n: unknown): string {
  return moneyText(typeof n === 'number' ? n : Number(n) || 0)
}

/**
 * True when a write got no answer at all (a dropped connection, a server
 * restart): the server may have finished it, so it must not be reported as a
 * failure nor sent again.
 */
export function answerLost(err: unknown): boolean {
  return axios.isAxiosError(err) && !axios.isCancel(err) && !err.response
}

/** The text of a failure: the answer's `error`, else the failure's own message, else the fallback. */
export function failureText(err: unknown, fallback: string): string {
  const data = axios.isAxiosError(err) ? err.response?.data : undefined
  if (data && typeof data === 'object') {
    const e = (data as { error?: unknown }).error
    if (typeof e === 'string' && e) return e
  }
  if (err instanceof Error && err.message) return err.message
  return fallback
}

/**
 * The local address and the served port of a GET /system/local-ip answer
 * (at the top or under `data`); "127.0.0.1" without an address, `fallbackPort`
 * without a valid port (an older server that does not send it).
 */
export function readLocalAddress(body: unknown, fallbackPort: number): { ip: string; port: number } {
  const top = body && typeof body === 'object' ? (body as Record<string, unknown>) : {}
  const inner = top.data && typeof top.data === 'object' ? (top.data as Record<string, unknown>) : {}
  const ip = typeof top.local_ip === 'string' ? top.local_ip : typeof inner.local_ip === 'string' ? inner.local_ip : ''
  const validPort = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v > 0 && v < 65536
  const port = validPort(top.port) ? top.port : validPort(inner.port) ? inner.port : fallbackPort
  return { ip: ip || '127.0.0.1', port }
}
