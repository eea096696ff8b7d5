import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useLocation, useNavigate } from 'react-router'
import { AlertTriangle, FileSpreadsheet, PackageOpen } from 'lucide-react'
import { showApiError, showNotice } from '../../api/errors'
import { useList } from '../../api/hooks'
import { useProductChoices } from '../../api/pickers'
import { AddButton, Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { confirmAsk } from '../../stores/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { formatDate, formatMoney, formatQuantity } from '../../lib/format'
import { usePageVisible } from '../../lib/pageVisible'
import type { PageEntry } from '../../lib/pageEntry'
import { DocRowActions } from '../../components/document/rowCells'
import type { ProductLite } from '../../components/document/lines'
import { deleteOpeningLine, findOpeningLine } from './api'
import { OpeningLineDialog } from './OpeningLineDialog'
import { lineValue, type OpeningRow } from './model'

export function OpeningStockPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const list = useList<OpeningRow>('/opening-stocks')
  // The list rows carry no unit: quantities are shown in each product's base unit.
  const products = useProductChoices<ProductLite>()
  const baseUnits = useMemo(() => new Map(products.rows.map((p) => [p.id, p.unit ?? ''])), [products.rows])
  const [dialog, setDialog] = useState<{ row: OpeningRow | null; key: number } | null>(null)
  const seq = useRef(0)
  const location = useLocation()
  const navigate = useNavigate()
  const visible = usePageVisible()
  const pagePath = entry?.path ?? '/opening-stock'
  const open = (row: OpeningRow | null) => setDialog({ row, key: ++seq.current })

  // A link to one line: the list has no read by id, so the line is picked out of the whole list.
  useEffect(() => {
    if (!visible || location.pathname !== pagePath) return
    const wanted = new URLSearchParams(location.search).get('open')
    if (!wanted) return
    navigate(location.pathname, { replace: true })
    void findOpeningLine(wanted).then((hit) => {
      if (hit) open(hit)
    })
  }, [visible, location.pathname, location.search, pagePath, navigate])

  const remove = async (r: OpeningRow) => {
    if (
      !(await confirmAsk(t('openingStock.deleteConfirm', { name: r.product_name ?? '' }), {
        title: t('openingStock.deleteTitle'),
        variant: 'destructive',
      }))
    )
      return
    try {
      await deleteOpeningLine(r.id)
    } catch (e) {
      showApiError(e, t('openingStock.errDelete'))
    }
    list.refetch()
  }

  const columns: Column<OpeningRow>[] = [
    {
      key: 'product_code',
      title: t('openingStock.colCode'),
      render: (v) => <span className="font-mono">{String(v ?? '')}</span>,
    },
    { key: 'product_name', title: t('openingStock.colName') },
    { key: 'warehouse_name', title: t('openingStock.colWarehouse') },
    {
      key: 'quantity',
      title: t('openingStock.colQty'),
      align: 'right',
      render: (_v, r) => `${formatQuantity(Number(r.quantity) || 0)} ${baseUnits.get(r.product_id) ?? ''}`.trim(),
    },
    {
      key: 'unit_cost',
      title: t('openingStock.colCost'),
      align: 'right',
      render: (v) => (v === null || v === undefined ? '—' : formatMoney(Number(v))),
    },
    {
      key: 'total_value',
      title: t('openingStock.colValue'),
      align: 'right',
      sortAccessor: lineValue,
      render: (_v, r) => (lineValue(r) === null ? '—' : formatMoney(lineValue(r))),
    },
    { key: 'lot_serial', title: t('openingStock.colLot'), render: (v) => (v ? String(v) : '—') },
    { key: 'expires_at', title: t('openingStock.colExpiry'), render: (v) => formatDate(Number(v)) || '—' },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions name={r.product_name ?? r.id} onEdit={() => open(r)} onDelete={() => void remove(r)} />
      ),
    },
  ]

  const exportRows = async () => {
    if (list.data.length === 0) return showNotice(t('common.noExportData'), 'info')
    const { exportTable } = await import('../../components/export')
    await exportTable(
      'TonDauKy',
      [
        t('openingStock.colCode'),
        t('openingStock.colName'),
        t('openingStock.colWarehouse'),
        t('openingStock.colQty'),
        t('openingStock.colCost'),
        t('openingStock.colValue'),
        t('openingStock.colLot'),
        t('openingStock.colExpiry'),
      ],
      list.data.map((r) => [
        r.product_code ?? '',
        r.product_name ?? '',
        r.warehouse_name ?? '',
        Number(r.quantity) || 0,
        r.unit_cost ?? null,
        lineValue(r),
        r.lot_serial ?? '',
        formatDate(r.expires_at ?? 0),
      ]),
    )
  }

  return (
    <DocumentPage
      icon={entry?.icon ?? PackageOpen}
      title={t('openingStock.title')}
      subtitle={t('openingStock.subtitle')}
      actions={
        <>
          <Button variant="outline" onClick={() => void exportRows()}>
            <FileSpreadsheet className="h-4 w-4" aria-hidden />
            {t('common.exportExcel')}
          </Button>
          <AddButton onClick={() => open(null)}>{t('openingStock.add')}</AddButton>
        </>
      }
      intro={
        <p
          role="note"
          className="mb-3 flex items-start gap-2 rounded-xl border border-warning/50 bg-warning/10 p-3 text-sm"
        >
          <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0 text-warning" aria-hidden />
          {t('openingStock.warning')}
        </p>
      }
      search={{ placeholder: t('openingStock.search'), onChange: list.setSearch }}
      tableId="opening-stock"
      columns={columns}
      list={list}
      onView={(r) => open(r)}
      drawer={
        dialog && (
          <OpeningLineDialog
            key={dialog.key}
            row={dialog.row}
            onClose={() => setDialog(null)}
            onSaved={(close = true) => {
              if (close) setDialog(null)
              list.refetch()
            }}
          />
        )
      }
    />
  )
}
