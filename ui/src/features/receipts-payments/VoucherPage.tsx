import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ArrowDownCircle, ArrowUpCircle, FileSpreadsheet } from 'lucide-react'
import {
  NO_DEBT,
  useCustomerChoices,
  useSupplierChoices,
  useAccountChoices,
  useExpenseCodeChoices,
} from '../../api/pickers'
import { AddButton, Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { deleteWithBalanceQuestion } from '../../components/document/money'
import { useDocFrame } from '../../components/document/frame'
import { exportDocList } from '../../components/document/pageParts'
import { dayEndSeconds, dayStartSeconds } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import { VoucherDialog, type VoucherChoices } from './VoucherDialog'
import { exportCells, exportHeaders, voucherColumns } from './voucherColumns'
import {
  SIDE,
  TYPES,
  listQuery,
  pageKey,
  rowNo,
  typeText,
  type VoucherFilters,
  type VoucherKind,
  type VoucherRow,
} from './model'

export type { VoucherRow } from './model'

// The receipts page and the payments page: one page over the voucher kind.

const L = 'operations.voucherLines'

export function VoucherPage({ kind, entry }: { kind: VoucherKind; entry?: PageEntry }) {
  const { t } = useTranslation()
  const side = SIDE[kind]
  const P = pageKey(kind)
  const frame = useDocFrame<VoucherRow>({ path: side.path, pagePath: entry?.path ?? side.path })
  const { list, drawer, open } = frame
  const [filters, setFilters] = useState<VoucherFilters>({ from: '', to: '', type: '', account: '' })
  const choices: VoucherChoices = {
    customers: useCustomerChoices(NO_DEBT),
    suppliers: useSupplierChoices(NO_DEBT),
    accounts: useAccountChoices(),
    codes: useExpenseCodeChoices(),
  }

  const setFilter = (next: Partial<VoucherFilters>) => {
    const f = { ...filters, ...next }
    setFilters(f)
    list.setFilters(listQuery(kind, f, dayStartSeconds, dayEndSeconds))
  }

  const remove = async (r: VoucherRow) => {
    const no = rowNo(kind, r)
    if (!(await confirmAsk(t(`${P}.deleteConfirm`, { no }), { title: t(`${P}.deleteTitle`), variant: 'destructive' })))
      return
    // Taking back a receipt takes its money out of the account again: the server may ask first.
    if (await deleteWithBalanceQuestion(`${side.path}/${encodeURIComponent(r.id)}`)) {
      frame.close()
      list.refetch()
    }
  }

  const columns = voucherColumns(kind, t, {
    open: (mode, r) => open(mode, r.id, r),
    remove: (r) => void remove(r),
    renamed: list.refetch,
  })
  const exportRows = () =>
    exportDocList(list.data, t(`${P}.exportStem`), exportHeaders(kind, t), (r) => exportCells(kind, r, t))

  return (
    <DocumentPage
      icon={kind === 'receipt' ? ArrowDownCircle : ArrowUpCircle}
      title={t(`${P}.title`)}
      subtitle={t(`${P}.subtitle`)}
      actions={<AddButton onClick={() => open('new')}>{t(`${P}.add`)}</AddButton>}
      search={{ placeholder: t(`${P}.search`), onChange: list.setSearch }}
      filters={
        <>
          <div className="w-40">
            <DateField label={t('common.fromDate')} value={filters.from} onChange={(v) => setFilter({ from: v })} />
          </div>
          <div className="w-40">
            <DateField label={t('common.toDate')} value={filters.to} onChange={(v) => setFilter({ to: v })} />
          </div>
          <div className="w-44">
            <SelectField
              ariaLabel={t(`${P}.colType`)}
              searchable={false}
              options={[
                { value: '', label: t(`${L}.allTypes`) },
                ...TYPES[kind].map((ty) => ({ value: ty, label: typeText(kind, ty, t) })),
              ]}
              value={filters.type}
              onChange={(v) => setFilter({ type: v })}
            />
          </div>
          <div className="w-52">
            <SelectField
              ariaLabel={t(`${L}.colAccount`)}
              options={[
                { value: '', label: t(`${L}.allAccounts`) },
                ...choices.accounts.rows.map((a) => ({ value: a.id, label: a.name })),
              ]}
              value={filters.account}
              onChange={(v) => setFilter({ account: v })}
            />
          </div>
          <Button variant="outline" onClick={() => void exportRows()}>
            <FileSpreadsheet className="h-4 w-4" aria-hidden />
            {t('common.exportExcel')}
          </Button>
        </>
      }
      tableId={`${kind}s`}
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && <VoucherDialog key={drawer.key} kind={kind} state={drawer} frame={frame} choices={choices} />}
    />
  )
}

export function ReceiptsPage({ entry }: { entry?: PageEntry }) {
  return <VoucherPage kind="receipt" entry={entry} />
}

export function PaymentsPage({ entry }: { entry?: PageEntry }) {
  return <VoucherPage kind="payment" entry={entry} />
}
