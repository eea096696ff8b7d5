import { useEffect } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router'
import { FileSpreadsheet, Scale, Wallet } from 'lucide-react'
import { showNotice } from '../../api/errors'
import { NO_DEBT, useCustomerChoices, useSupplierChoices } from '../../api/pickers'
import { AddButton, Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { confirmAsk } from '../../stores/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { formatDate, formatMoney } from '../../lib/format'
import { usePageVisible } from '../../lib/pageVisible'
import type { PageEntry } from '../../lib/pageEntry'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { useDocFrame } from '../../components/document/frame'
import { deleteNetting } from './api'
import { adjustmentFromStored, type NettingMode, type NettingRow } from './model'
import { AdjustmentDialog } from './AdjustmentDialog'
import { NettingDialog } from './NettingDialog'
import { formKind, type Parties, type Party } from './dialogParts'

const K = 'operations.debtNettings'

export {
  adjustmentFromStored,
  clampNetting,
  dateToSend,
  nettingMax,
  validateAdjustment,
  type AdjustmentForm,
  type Balances,
  type NettingMode,
  type NettingRow,
} from './model'

export function DebtNettingPage({ mode, entry }: { mode: NettingMode; entry?: PageEntry }) {
  const { t } = useTranslation()
  const pagePath = entry?.path ?? (mode === 'netting' ? '/debt-netting' : '/debt-adjustments')
  const frame = useDocFrame<NettingRow>({ path: '/debt-nettings', pagePath, filters: { kind: mode } })
  const { list, drawer, open } = frame
  const parties: Parties = {
    customers: useCustomerChoices<Party>(NO_DEBT),
    suppliers: useSupplierChoices<Party>(NO_DEBT),
  }
  const location = useLocation()
  const navigate = useNavigate()
  const visible = usePageVisible()

  // "?adjust=1" (from a party's page) starts an adjustment at once.
  useEffect(() => {
    if (!visible || location.pathname !== pagePath) return
    if (new URLSearchParams(location.search).get('adjust') !== '1') return
    navigate(location.pathname, { replace: true })
    open('new', undefined, { __adjust: true })
  }, [visible, location.pathname, location.search, pagePath, navigate, open])

  const remove = async (r: NettingRow) => {
    if (
      !(await confirmAsk(t(`${K}.deleteConfirm`, { no: r.netting_no }), {
        title: t(`${K}.deleteTitle`),
        variant: 'destructive',
      }))
    )
      return
    if (await deleteNetting(r.id)) {
      frame.close()
      list.refetch()
    }
  }

  // Duplicating a netting starts a new one from the row; an adjustment copies its whole form.
  const duplicate = (r: NettingRow) => {
    if (r.kind === 'adjustment') open('duplicate', r.id, r)
    else
      open('duplicate', undefined, {
        kind: 'netting',
        customer_id: r.customer_id,
        supplier_id: r.supplier_id,
        netted_amount: r.netted_amount,
        note: r.note,
      })
  }

  const nettedText = (r: NettingRow) =>
    r.kind === 'adjustment'
      ? `${adjustmentFromStored(r).direction === 'increase' ? t(`${K}.increaseShort`) : t(`${K}.decreaseShort`)} ${formatMoney(adjustmentFromStored(r).amount)}`
      : formatMoney(Number(r.netted_amount) || 0)

  const columns: Column<NettingRow>[] = [
    {
      key: 'netting_no',
      title: t(`${K}.colNo`),
      render: (_v, r) => <DocNumberCell docType="debt_netting" id={r.id} no={r.netting_no} onRenamed={list.refetch} />,
    },
    { key: 'netting_date', title: t(`${K}.colDate`), render: (v) => formatDate(Number(v)) },
    { key: 'customer_name', title: t(`${K}.colCustomer`), render: (v) => (v ? String(v) : '—') },
    { key: 'supplier_name', title: t(`${K}.colSupplier`), render: (v) => (v ? String(v) : '—') },
    ...(mode === 'netting'
      ? ([
          {
            key: 'receivable_amount',
            title: t(`${K}.colReceivable`),
            align: 'right',
            render: (v: unknown) => formatMoney(Number(v) || 0),
          },
          {
            key: 'payable_amount',
            title: t(`${K}.colPayable`),
            align: 'right',
            render: (v: unknown) => formatMoney(Number(v) || 0),
          },
        ] as Column<NettingRow>[])
      : []),
    {
      key: 'netted_amount',
      title: t(`${K}.colNetted`),
      align: 'right',
      render: (_v, r) => <span className="font-semibold">{nettedText(r)}</span>,
    },
    { key: 'note', title: t(`${K}.colNote`), render: (v) => (v ? String(v) : '—') },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.netting_no}
          onView={() => open('view', r.id, r)}
          onEdit={() => open('edit', r.id, r)}
          onDuplicate={() => duplicate(r)}
          onDelete={() => void remove(r)}
        />
      ),
    },
  ]

  const exportRows = async () => {
    if (list.data.length === 0) return showNotice(t('common.noExportData'), 'info')
    const { exportTable } = await import('../../components/export')
    await exportTable(
      t(`${K}.exportStem`),
      [
        t(`${K}.colNo`),
        t(`${K}.colDate`),
        t(`${K}.colCustomer`),
        t(`${K}.colSupplier`),
        t(`${K}.colReceivable`),
        t(`${K}.colPayable`),
        t(`${K}.colNetted`),
        t(`${K}.colNote`),
      ],
      list.data.map((r) => [
        r.netting_no,
        formatDate(r.netting_date),
        r.customer_name ?? '',
        r.supplier_name ?? '',
        Number(r.receivable_amount) || 0,
        Number(r.payable_amount) || 0,
        r.kind === 'adjustment' ? nettedText(r) : Number(r.netted_amount) || 0,
        r.note ?? '',
      ]),
    )
  }

  return (
    <DocumentPage
      icon={mode === 'netting' ? Scale : Wallet}
      title={mode === 'netting' ? t(`${K}.title`) : t(`${K}.adjustTitle`)}
      subtitle={mode === 'netting' ? t(`${K}.subtitle`) : t(`${K}.adjustSubtitle`)}
      actions={
        <AddButton onClick={() => open('new', undefined, mode === 'adjustment' ? { __adjust: true } : undefined)}>
          {mode === 'netting' ? t(`${K}.addNetting`) : t(`${K}.addAdjustment`)}
        </AddButton>
      }
      search={{ placeholder: t(`${K}.search`), onChange: list.setSearch }}
      filters={
        <>
          <Button variant="outline" onClick={() => void exportRows()}>
            <FileSpreadsheet className="h-4 w-4" aria-hidden />
            {t('common.exportExcel')}
          </Button>
        </>
      }
      tableId={`debt-${mode}`}
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={
        drawer &&
        (formKind(drawer, mode) === 'adjustment' ? (
          <AdjustmentDialog key={drawer.key} state={drawer} frame={frame} parties={parties} />
        ) : (
          <NettingDialog key={drawer.key} state={drawer} frame={frame} parties={parties} />
        ))
      }
    />
  )
}

export function DebtNettingListPage({ entry }: { entry?: PageEntry }) {
  return <DebtNettingPage mode="netting" entry={entry} />
}

export function DebtAdjustmentsPage({ entry }: { entry?: PageEntry }) {
  return <DebtNettingPage mode="adjustment" entry={entry} />
}
