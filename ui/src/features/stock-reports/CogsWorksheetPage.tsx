import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Calculator } from 'lucide-react'
import { Button } from '../../components/Button'
import { SelectField } from '../../components/SelectField'
import { exportTable } from '../../components/export'
import { formatMoney, formatQuantity } from '../../lib/format'
import { t as tr } from '../../i18n'
import {
  ReportShell,
  ReportTable,
  ReportTotals,
  reportSheet,
  rowsOf,
  useReportLoad,
  useReportNotice,
  type ReportColumn,
} from '../../components/report/frame'
import { kindLabel, num } from './common'
import { COGS_WORKSHEET_PATH, useProductPicker, useWarehouseOptions } from './api'

export interface CogsRow {
  doc_date?: number
  ref_type?: string
  ref_no?: string
  warehouse_name?: string
  lot_serial?: string
  qty_in?: number
  unit_cost?: number
  qty_out?: number
  cogs_unit?: number
  line_cogs?: number
  balance_qty?: number
  balance_avg?: number
  [k: string]: unknown
}

interface Worksheet {
  product_code?: string
  product_name?: string
  rows?: CogsRow[]
}

const k = (s: string) => `reports.cogsWorksheet.${s}`

/** Cost issued: sales at their line cost, less customer returns at their receiving cost. */
export function cogsIssued(rows: CogsRow[]): number {
  let s = 0
  for (const r of rows) {
    if (r.ref_type === 'sale') s += num(r.line_cogs)
    else if (r.ref_type === 'sale_return') s -= num(r.qty_in) * num(r.unit_cost)
  }
  return s
}

const positiveQty = (v: unknown) => (num(v) > 0 ? formatQuantity(num(v)) : '')

function columns(): ReportColumn<CogsRow>[] {
  return [
    { key: 'doc_date', title: tr(k('colDate')), format: 'date' },
    {
      key: 'ref_no',
      title: tr(k('colDoc')),
      render: (_v, r) => [kindLabel(r.ref_type, 'cogsKinds'), r.ref_no].filter(Boolean).join(' '),
      exportValue: (r) => [kindLabel(r.ref_type, 'cogsKinds'), r.ref_no].filter(Boolean).join(' '),
    },
    { key: 'warehouse_name', title: tr(k('colWarehouse')) },
    { key: 'lot_serial', title: tr(k('colLot')) },
    {
      key: 'qty_in',
      title: tr(k('colQtyIn')),
      align: 'right',
      render: positiveQty,
      exportValue: (r) => (num(r.qty_in) > 0 ? num(r.qty_in) : null),
    },
    { key: 'unit_cost', title: tr(k('colCostIn')), format: 'money' },
    {
      key: 'qty_out',
      title: tr(k('colQtyOut')),
      align: 'right',
      render: positiveQty,
      exportValue: (r) => (num(r.qty_out) > 0 ? num(r.qty_out) : null),
    },
    { key: 'cogs_unit', title: tr(k('colCogsUnit')), format: 'money' },
    {
      key: 'line_cogs',
      title: tr(k('colLineCogs')),
      align: 'right',
      render: (v) => (num(v) > 0 ? formatMoney(num(v)) : ''),
      exportValue: (r) => (num(r.line_cogs) > 0 ? num(r.line_cogs) : null),
    },
    {
      key: 'balance_qty',
      title: tr(k('colBalance')),
      align: 'right',
      render: (v) => <span className={num(v) < 0 ? 'text-destructive' : ''}>{formatQuantity(num(v))}</span>,
      exportValue: (r) => num(r.balance_qty),
    },
    { key: 'balance_avg', title: tr(k('colAvg')), format: 'money' },
  ]
}

/** The sheet: every row, then "Tổng cộng" with the cost issued under "Giá vốn dòng". */
export function cogsSheet(rows: CogsRow[]) {
  const cols = columns()
  const { headers, body } = reportSheet(cols, rows)
  const at = cols.findIndex((c) => c.key === 'line_cogs')
  body.push(headers.map((_h, i) => (i === 0 ? tr('reports.frame.grandTotal') : i === at ? cogsIssued(rows) : null)))
  return { headers, body }
}

export function CogsWorksheetPage() {
  const { t } = useTranslation()
  const [product, setProduct] = useState('')
  const [warehouse, setWarehouse] = useState('')
  const [asked, setAsked] = useState<{ product_id: string; warehouse_id: string } | null>(null)
  const products = useProductPicker()
  const warehouses = useWarehouseOptions()
  const load = useReportLoad<Worksheet>(asked ? COGS_WORKSHEET_PATH : null, asked ?? {})
  const [notice, notify] = useReportNotice()
  const sheet = load.data && typeof load.data === 'object' ? load.data : null
  const rows = useMemo(() => rowsOf<CogsRow>(sheet?.rows), [sheet])
  const build = () => {
    const next = { product_id: product, warehouse_id: warehouse }
    if (asked && asked.product_id === next.product_id && asked.warehouse_id === next.warehouse_id) load.reload()
    else setAsked(next)
  }
  const doExport = async () => {
    if (rows.length === 0) return notify(t('common.noExportData'))
    const { headers, body } = cogsSheet(rows)
    await exportTable(`bang-tinh-gia-von-${sheet?.product_code || 'sp'}`, headers, body)
  }
  return (
    <ReportShell
      icon={Calculator}
      title={t(k('title'))}
      subtitle={t(k('subtitle'))}
      notice={notice}
      onExport={doExport}
      exportDisabled={rows.length === 0}
      filters={
        <>
          <div className="w-72">
            <SelectField
              label={t(k('product'))}
              placeholder={t(k('productPlaceholder'))}
              value={product}
              onChange={setProduct}
              onSearchChange={products.search}
              options={products.rows.map((p) => ({ value: p.id, label: `${p.code ?? ''} — ${p.name}` }))}
            />
          </div>
          <div className="w-52">
            <SelectField
              label={t('reports.stock.warehouse')}
              value={warehouse}
              onChange={setWarehouse}
              options={warehouses.options}
              {...warehouses.select}
            />
          </div>
          <Button disabled={!product} onClick={build}>
            <Calculator className="h-4 w-4" aria-hidden />
            {t(k('build'))}
          </Button>
        </>
      }
    >
      {sheet && (sheet.product_code || sheet.product_name) && (
        <p className="mb-2 font-semibold">{[sheet.product_code, sheet.product_name].filter(Boolean).join(' — ')}</p>
      )}
      <ReportTable columns={columns()} rows={rows} load={load} tableId="cogs-worksheet" />
      {load.started && !load.error && <ReportTotals items={[{ label: t(k('totalCogs')), value: cogsIssued(rows) }]} />}
    </ReportShell>
  )
}
