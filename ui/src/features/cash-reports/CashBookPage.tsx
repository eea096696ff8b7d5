import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { BookOpen } from 'lucide-react'
import { PickFilter } from '../../components/PickFilter'
import { exportTable } from '../../components/export'
import { formatMoney } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  ReportTable,
  ReportTotals,
  defaultRange,
  rangeQuery,
  reportSheet,
  rowsOf,
  useReportLoad,
  useReportNotice,
  type ReportColumn,
  DatedReportShell,
} from '../../components/report/frame'
import type { PageEntry } from '../../lib/pageEntry'
import { CASH_BOOK_PATH, useAccountPicker } from './api'

export interface CashRow {
  id?: string
  txn_date?: number
  doc_no?: string
  txn_type?: string
  description?: string
  account_name?: string
  entity_name?: string
  debit?: number
  credit?: number
  running_balance?: number
  [k: string]: unknown
}

const k = (s: string) => `reports.cashBook.${s}`
const TYPES: Record<string, string> = {
  receipt: 'typeReceipt',
  payment: 'typePayment',
  transfer_in: 'typeTransferIn',
  transfer_out: 'typeTransferOut',
}

export function cashTypeLabel(v: unknown): string {
  const s = typeof v === 'string' ? v : ''
  if (!s) return '—'
  return TYPES[s] ? tr(k(TYPES[s])) : s
}

const positive = (v: unknown) => (Number(v) > 0 ? formatMoney(Number(v)) : '—')

export function cashColumns(): ReportColumn<CashRow>[] {
  return [
    { key: 'txn_date', title: tr(k('colDate')), format: 'date' },
    { key: 'doc_no', title: tr(k('colDocNo')) },
    {
      key: 'txn_type',
      title: tr(k('colType')),
      render: (v) => cashTypeLabel(v),
      sortAccessor: (r) => cashTypeLabel(r.txn_type),
      exportValue: (r) => cashTypeLabel(r.txn_type),
    },
    { key: 'description', title: tr(k('colDescription')) },
    { key: 'account_name', title: tr(k('colAccount')) },
    { key: 'entity_name', title: tr(k('colEntity')) },
    {
      key: 'debit',
      title: tr(k('colDebit')),
      align: 'right',
      format: 'money',
      render: (v) => <span className="text-success">{positive(v)}</span>,
    },
    {
      key: 'credit',
      title: tr(k('colCredit')),
      align: 'right',
      format: 'money',
      render: (v) => <span className="text-destructive">{positive(v)}</span>,
    },
    {
      key: 'running_balance',
      title: tr(k('colBalance')),
      align: 'right',
      format: 'money',
      render: (v) => (
        <span className={Number(v) >= 0 ? 'text-success' : 'text-destructive'}>{formatMoney(Number(v) || 0)}</span>
      ),
    },
  ]
}

/** The sheet: the rows, then the opening balance, the totals under "Thu"/"Chi" and the closing balance. */
export function cashSheet(rows: CashRow[], answer: Record<string, unknown>) {
  const cols = cashColumns()
  const { headers, body } = reportSheet(cols, rows)
  const width = headers.length
  const line = (label: string, at: Record<number, number>) =>
    Array.from({ length: width }, (_, i) => (i === 0 ? label : (at[i] ?? null)))
  const n = (f: string) => Number(answer[f]) || 0
  body.push(line(tr(k('opening')), { [width - 1]: n('opening_balance') }))
  body.push(line(tr('reports.frame.grandTotal'), { [width - 3]: n('total_debit'), [width - 2]: n('total_credit') }))
  body.push(line(tr(k('closing')), { [width - 1]: n('closing_balance') }))
  return { headers, body }
}

export function CashBookPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const [range, setRange] = useState(defaultRange)
  const [account, setAccount] = useState('')
  const accounts = useAccountPicker()
  const query = useMemo(() => ({ ...rangeQuery(range), account_id: account }), [range, account])
  const load = useReportLoad<Record<string, unknown>>(CASH_BOOK_PATH, query, { whole: true })
  const [notice, notify] = useReportNotice()
  const answer = load.data ?? {}
  const rows = rowsOf<CashRow>(answer.data)
  const n = (f: string) => Number(answer[f]) || 0

  const doExport = async () => {
    if (rows.length === 0) return notify(t('common.noExportData'))
    const { headers, body } = cashSheet(rows, answer)
    await exportTable('so-quy', headers, body)
  }

  return (
    <DatedReportShell
      range={range}
      onRange={setRange}
      icon={entry?.icon ?? BookOpen}
      title={t(k('title'))}
      subtitle={t(k('subtitle'))}
      notice={notice}
      onExport={doExport}
      exportDisabled={rows.length === 0}
      onClear={() => setAccount('')}
      filters={
        <>
          <PickFilter
            width="w-56"
            label={t(k('account'))}
            list={accounts}
            all={t(k('allAccounts'))}
            optionOf={(a) => ({ label: a.name })}
            value={account}
            onChange={setAccount}
          />
        </>
      }
    >
      <ReportTable
        columns={cashColumns()}
        rows={rows}
        load={load}
        tableId="cash-book"
        rowKey={(r, i) => String(r.id ?? i)}
      />
      {load.started && !load.error && (
        <ReportTotals
          items={[
            { label: t(k('opening')), value: n('opening_balance') },
            { label: t(k('totalDebit')), value: n('total_debit'), className: 'text-success' },
            { label: t(k('totalCredit')), value: n('total_credit'), className: 'text-destructive' },
            {
              label: t(k('closing')),
              value: n('closing_balance'),
              className: n('closing_balance') >= 0 ? 'text-success' : 'text-destructive',
            },
          ]}
        />
      )}
    </DatedReportShell>
  )
}
