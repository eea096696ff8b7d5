import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Clock } from 'lucide-react'
import { Modal } from '../../components/Modal'
import { SearchBox } from '../../components/SearchBox'
import { formatDate, formatMoney, formatNumber } from '../../lib/format'
import {
  ReportDocLink,
  ReportShell,
  ReportTable,
  ReportTotals,
  exportReportTable,
  rowsOf,
  sumOf,
  useReportLoad,
  useReportNotice,
  type ReportColumn,
  type TotalItem,
} from '../../components/report/frame'
import { creditDaysText, narrowAging, type AgingRow, type Side } from './model'

export { creditDaysText, narrowAging, type AgingInvoice, type AgingRow } from './model'
import { agingPath } from './api'

export const BUCKETS = ['in_term', 'd_0_30', 'd_30_60', 'd_60_90', 'd_90_plus', 'undated'] as const
export type Bucket = (typeof BUCKETS)[number]
const BUCKET_TEXT: Record<Bucket, string> = {
  in_term: 'inTerm',
  d_0_30: 'd0_30',
  d_30_60: 'd30_60',
  d_60_90: 'd60_90',
  d_90_plus: 'd90',
  undated: 'undated',
}

const A = 'reports.customerAging'

const creditDaysValue = (days: unknown) => {
  const n = typeof days === 'number' ? days : Number(days)
  return Number.isFinite(n) && n > 0 ? n : 30
}

const bucketCell = (v: unknown) => (typeof v === 'number' && v > 0 ? formatMoney(v) : '—')

function AgingDetail({ row, side, onClose }: { row: AgingRow; side: Side; onClose: () => void }) {
  const { t } = useTranslation()
  const k = side === 'customer' ? 'reports.customerAging' : 'reports.supplierAging'
  const navigate = side === 'customer' ? 'sale' : 'purchase'
  const invoices = Array.isArray(row.invoices) ? row.invoices : []
  return (
    <Modal open onClose={onClose} title={t(`${k}.detailTitle`)} size="lg">
      <p className="mb-3 text-sm">
        <span className="code-word font-mono">{String(row[`${side}_code`] ?? '')}</span> —{' '}
        <span className="font-semibold">{String(row[`${side}_name`] ?? '')}</span> · {t(`${A}.creditDays`)}:{' '}
        {creditDaysText(row.credit_days, t)}
      </p>
      <dl className="mb-4 grid grid-cols-2 gap-2 text-sm sm:grid-cols-4">
        {[...BUCKETS, 'total' as const].map((b) => (
          <div key={b} className="rounded-lg border p-2">
            <dt className="text-xs text-muted-foreground">
              {b === 'total' ? t(`${A}.total`) : t(`${A}.${BUCKET_TEXT[b]}`)}
            </dt>
            <dd className="font-semibold tabular-nums">
              {formatMoney(typeof row[b] === 'number' ? (row[b] as number) : 0)}
            </dd>
          </div>
        ))}
      </dl>
      <h3 className="mb-2 font-semibold">{t(`${A}.invoices`)}</h3>
      {invoices.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t(`${A}.noInvoices`)}</p>
      ) : (
        <div className="tbl-wrap">
          <table className="tbl tbl-compact text-sm">
            <thead>
              <tr>
                <th scope="col">{t(`${A}.invNo`)}</th>
                <th scope="col">{t(`${A}.invDate`)}</th>
                <th scope="col">{t(`${A}.invDue`)}</th>
                <th scope="col" className="text-right">
                  {t(`${A}.invOverdue`)}
                </th>
                <th scope="col">{t(`${A}.invBucket`)}</th>
                <th scope="col" className="text-right">
                  {t(`${A}.invRemaining`)}
                </th>
              </tr>
            </thead>
            <tbody>
              {invoices.map((inv, i) => (
                <tr key={inv.order_id ?? i}>
                  <td>
                    <ReportDocLink docType={navigate} id={inv.order_id} no={inv.order_no} />
                  </td>
                  <td>{formatDate(inv.order_date)}</td>
                  <td>{formatDate(inv.due_at)}</td>
                  <td className="text-right">
                    {typeof inv.overdue_days === 'number' && inv.overdue_days > 0
                      ? formatNumber(inv.overdue_days, 0)
                      : ''}
                  </td>
                  <td>
                    {(BUCKETS as readonly string[]).includes(inv.bucket ?? '')
                      ? t(`${A}.${BUCKET_TEXT[inv.bucket as Bucket]}`)
                      : (inv.bucket ?? '')}
                  </td>
                  <td className="text-right">{formatMoney(inv.remaining ?? 0)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Modal>
  )
}

export function AgingPage({ side }: { side: Side }) {
  const { t } = useTranslation()
  const k = side === 'customer' ? 'reports.customerAging' : 'reports.supplierAging'
  const load = useReportLoad<AgingRow[]>(agingPath(side))
  const [search, setSearch] = useState('')
  const [opened, setOpened] = useState<AgingRow | null>(null)
  const [notice, notify] = useReportNotice()
  const rows = narrowAging(rowsOf<AgingRow>(load.data), side, search)

  const columns = useMemo<ReportColumn<AgingRow>[]>(
    () => [
      {
        key: `${side}_name`,
        title: t(`${k}.colParty`),
        render: (_v, r) => (
          <span>
            <span className="block font-medium">{String(r[`${side}_name`] ?? '')}</span>
            <span className="block text-xs text-muted-foreground">
              {String(r[`${side}_code`] ?? '')} · {t(`${A}.creditDays`)}: {creditDaysText(r.credit_days, t)}
            </span>
          </span>
        ),
      },
      ...BUCKETS.map<ReportColumn<AgingRow>>((b) => ({
        key: b,
        title: t(`${A}.${BUCKET_TEXT[b]}`),
        align: 'right',
        render: (v) => (b === 'undated' ? <span title={t(`${A}.undatedHint`)}>{bucketCell(v)}</span> : bucketCell(v)),
      })),
      {
        key: 'total',
        title: t(`${A}.total`),
        align: 'right',
        render: (v) => <span className="font-semibold">{formatMoney(typeof v === 'number' ? v : 0)}</span>,
      },
    ],
    [side, k, t],
  )

  const exportColumns: ReportColumn<AgingRow>[] = [
    {
      key: 'party',
      title: t(`${k}.colParty`),
      exportValue: (r) => [r[`${side}_code`], r[`${side}_name`]].filter(Boolean).join(' '),
    },
    { key: 'credit_days', title: t(`${A}.creditDays`), exportValue: (r) => creditDaysValue(r.credit_days) },
    ...BUCKETS.map<ReportColumn<AgingRow>>((b) => ({
      key: b,
      title: t(`${A}.${BUCKET_TEXT[b]}`),
      format: 'money',
      sum: true,
    })),
    { key: 'total', title: t(`${A}.total`), format: 'money', sum: true },
  ]

  const totals: TotalItem[] = [
    ...BUCKETS.filter((b) => b !== 'undated' || sumOf(rows, 'undated') > 0).map((b) => ({
      label: t(`${A}.${BUCKET_TEXT[b]}`),
      value: sumOf(rows, b),
    })),
    { label: t(`${k}.footer`, { count: rows.length }), value: sumOf(rows, 'total'), className: 'text-warning' },
  ]

  return (
    <ReportShell
      icon={Clock}
      title={t(`${k}.title`)}
      subtitle={t(`${k}.subtitle`)}
      notice={notice}
      filters={
        <div className="w-72">
          <SearchBox value={search} onChange={setSearch} placeholder={t(`${k}.search`)} />
        </div>
      }
      onExport={() =>
        exportReportTable(
          side === 'customer' ? 'cong-no-theo-tuoi-kh' : 'cong-no-theo-tuoi-ncc',
          exportColumns,
          rows,
          notify,
        )
      }
      exportDisabled={rows.length === 0}
    >
      <ReportTable
        columns={columns}
        rows={rows}
        load={load}
        tableId={`${side}-aging`}
        rowKey={(r, i) => String(r[`${side}_id`] ?? i)}
        onRowClick={setOpened}
      />
      {!load.error && load.started && <ReportTotals items={totals} />}
      {opened && <AgingDetail row={opened} side={side} onClose={() => setOpened(null)} />}
    </ReportShell>
  )
}

export function CustomerAgingPage() {
  return <AgingPage side="customer" />
}

export function SupplierAgingPage() {
  return <AgingPage side="supplier" />
}
