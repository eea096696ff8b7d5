import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ChartLine, Info } from 'lucide-react'
import { Card } from '../../components/Display'
import { formatMoney, formatNumber } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  ReportObject,
  defaultRange,
  exportReportLayout,
  rangeQuery,
  useReportLoad,
  useReportNotice,
  type ExportRow,
  DatedReportShell,
} from '../../components/report/frame'
import { PNL_PATH } from './api'

export interface Pnl {
  gross_revenue?: number
  sales_returns?: number
  revenue?: number
  cogs?: number
  gross_profit?: number
  gross_margin_pct?: number
  total_other_revenue?: number
  other_revenue?: { name: string; amount: number }[]
  total_expenses?: number
  expenses?: { expense_name: string; amount: number }[]
  count_diff_value?: number
  disposal_value?: number
  purchase_return_loss?: number
  purchase_return_gain?: number
  net_profit?: number
  net_margin_pct?: number
}

export interface PnlLine {
  label: string
  value: number
  tone: 'profit' | 'cost' | 'plain'
  bold?: boolean
  pct?: number
  hint?: string
}

const k = (s: string) => `reports.pnl.${s}`
const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

/** The statement lines in order; lines that only apply when not 0 are left out otherwise. */
export function pnlLines(p: Pnl): PnlLine[] {
  const out: PnlLine[] = []
  if (n(p.sales_returns) !== 0) {
    out.push({ label: tr(k('grossRevenue')), value: n(p.gross_revenue), tone: 'plain' })
    out.push({
      label: tr(k('salesReturns')),
      value: -n(p.sales_returns),
      tone: 'cost',
      hint: tr(k('salesReturnsHint')),
    })
  }
  out.push({ label: tr(k('revenue')), value: n(p.revenue), tone: 'plain', bold: true })
  out.push({ label: tr(k('cogs')), value: -n(p.cogs), tone: 'cost' })
  out.push({
    label: tr(k('grossProfit')),
    value: n(p.gross_profit),
    tone: 'profit',
    bold: true,
    pct: n(p.gross_margin_pct),
  })
  if (n(p.total_other_revenue) > 0)
    out.push({ label: tr(k('otherRevenue')), value: n(p.total_other_revenue), tone: 'plain' })
  out.push({ label: tr(k('totalExpenses')), value: -n(p.total_expenses), tone: 'cost' })
  out.push({ label: tr(k('countDiff')), value: n(p.count_diff_value), tone: 'profit', hint: tr(k('countDiffHint')) })
  out.push({ label: tr(k('disposal')), value: -n(p.disposal_value), tone: 'cost', hint: tr(k('disposalHint')) })
  if (n(p.purchase_return_loss) !== 0)
    out.push({
      label: tr(k('returnLoss')),
      value: -n(p.purchase_return_loss),
      tone: 'cost',
      hint: tr(k('returnLossHint')),
    })
  if (n(p.purchase_return_gain) !== 0)
    out.push({
      label: tr(k('returnGain')),
      value: n(p.purchase_return_gain),
      tone: 'profit',
      hint: tr(k('returnGainHint')),
    })
  out.push({ label: tr(k('netProfit')), value: n(p.net_profit), tone: 'profit', bold: true, pct: n(p.net_margin_pct) })
  return out
}

/** "-" before the currency form of the absolute value when negative. */
export function signedMoney(v: number): string {
  return v < 0 && Math.round(Math.abs(v)) !== 0 ? `-${formatMoney(Math.abs(v))}` : formatMoney(Math.abs(v))
}

export const pctText1 = (v: number) => `${formatNumber(v, 1)}%`

export function pnlSheet(p: Pnl): ExportRow[] {
  const rows: ExportRow[] = pnlLines(p).map((l) =>
    l.pct !== undefined ? [l.label, l.value, pctText1(l.pct)] : [l.label, l.value],
  )
  rows.push([])
  rows.push([tr(k('expenseDetail'))])
  for (const e of p.expenses ?? []) rows.push([e.expense_name, n(e.amount)])
  rows.push([tr(k('totalExpenses')), n(p.total_expenses)])
  rows.push([])
  rows.push([tr(k('otherDetail'))])
  for (const o of p.other_revenue ?? []) rows.push([o.name, n(o.amount)])
  rows.push([tr(k('otherRevenue')), n(p.total_other_revenue)])
  return rows
}

function toneClass(l: PnlLine): string {
  if (l.tone === 'cost') return 'text-destructive'
  if (l.tone === 'profit') return l.value >= 0 ? 'text-success' : 'text-destructive'
  return ''
}

export function PnlPage() {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const query = useMemo(() => rangeQuery(range), [range])
  const load = useReportLoad<Pnl>(PNL_PATH, query)
  const [notice, notify] = useReportNotice()
  const p = load.data && typeof load.data === 'object' && !Array.isArray(load.data) ? load.data : null
  const detail = (
    title: string,
    items: { label: string; amount: number }[],
    none: string,
    totalLabel: string,
    total: number,
  ) => (
    <Card title={title}>
      {items.length === 0 ? (
        <p className="text-sm text-muted-foreground">{none}</p>
      ) : (
        <dl className="text-sm">
          {items.map((it, i) => (
            <div key={i} className="flex justify-between gap-4 border-b py-1.5">
              <dt>{it.label}</dt>
              <dd className="tabular-nums">{formatMoney(it.amount)}</dd>
            </div>
          ))}
          <div className="flex justify-between gap-4 py-1.5 font-semibold">
            <dt>{totalLabel}</dt>
            <dd className="tabular-nums">{formatMoney(total)}</dd>
          </div>
        </dl>
      )}
    </Card>
  )
  return (
    <DatedReportShell
      range={range}
      onRange={setRange}
      icon={ChartLine}
      title={t(k('title'))}
      subtitle={t(k('subtitle'))}
      notice={notice}
      onExport={() => exportReportLayout('bao-cao-lai-lo', p ? pnlSheet(p) : [], !!p, notify)}
      exportDisabled={!p}
    >
      <ReportObject load={load} empty={!p}>
        {p && (
          <div className="grid gap-4 lg:grid-cols-[2fr_1fr]">
            <Card>
              <dl aria-label={t(k('title'))} className="text-sm">
                {pnlLines(p).map((l) => (
                  <div
                    key={l.label}
                    className={`flex items-center justify-between gap-4 border-b py-2 last:border-0 ${l.bold ? 'font-semibold' : ''}`}
                  >
                    <dt className="flex items-center gap-1">
                      {l.label}
                      {l.hint && (
                        <span title={l.hint} aria-label={l.hint}>
                          <Info className="h-3.5 w-3.5 text-muted-foreground" aria-hidden />
                        </span>
                      )}
                    </dt>
                    <dd className={`tabular-nums ${toneClass(l)}`}>
                      {signedMoney(l.value)}
                      {l.pct !== undefined && (
                        <span className="ml-2 text-xs text-muted-foreground">{pctText1(l.pct)}</span>
                      )}
                    </dd>
                  </div>
                ))}
              </dl>
            </Card>
            <div className="grid content-start gap-4">
              {detail(
                t(k('expenseDetail')),
                (p.expenses ?? []).map((e) => ({ label: e.expense_name, amount: n(e.amount) })),
                t(k('noExpenses')),
                t(k('totalExpenses')),
                n(p.total_expenses),
              )}
              {detail(
                t(k('otherDetail')),
                (p.other_revenue ?? []).map((o) => ({ label: o.name, amount: n(o.amount) })),
                t(k('noOther')),
                t(k('otherRevenue')),
                n(p.total_other_revenue),
              )}
            </div>
          </div>
        )}
      </ReportObject>
    </DatedReportShell>
  )
}
