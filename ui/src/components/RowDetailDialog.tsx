import { useEffect, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { formatDate, formatMoney, formatNumber } from '../lib/format'
import { Modal } from './Modal'
import type { Column } from './DataTable'
import { fetchRecord } from './api'

const LABELS: Record<string, string> = {
  code: 'Mã',
  name: 'Tên',
  full_name: 'Họ tên',
  username: 'Tài khoản',
  address: 'Địa chỉ',
  phone: 'Điện thoại',
  email: 'Email',
  tax_code: 'Mã số thuế',
  note: 'Ghi chú',
  description: 'Diễn giải',
  is_active: 'Đang dùng',
  status: 'Trạng thái',
  role: 'Vai trò',
  kpi_target: 'Chỉ tiêu KPI',
  unit: 'Đơn vị',
  default_price: 'Giá bán',
  credit_limit: 'Hạn mức nợ',
  credit_days: 'Số ngày cho phép nợ',
  opening_balance: 'Dư nợ đầu kỳ',
  opening_remaining: 'Dư nợ đầu kỳ còn lại',
  created_at: 'Ngày tạo',
  updated_at: 'Cập nhật',
  bank_account: 'Số tài khoản NH',
  type: 'Loại',
  customer_group_name: 'Nhóm khách hàng',
  supplier_group_name: 'Nhóm nhà cung cấp',
  sales_employee_name: 'NV Sales',
  employee_name: 'NV phụ trách',
  manager_name: 'Người quản lý',
  customer_name: 'Khách hàng',
  supplier_name: 'Nhà cung cấp',
  product_name: 'Sản phẩm',
  product_code: 'Mã SP',
  warehouse_name: 'Kho',
  warehouse_from: 'Kho xuất',
  warehouse_to: 'Kho nhập',
  from_warehouse_name: 'Kho xuất',
  to_warehouse_name: 'Kho nhập',
  quantity: 'Số lượng',
  unit_cost: 'Đơn giá vốn',
  unit_price: 'Đơn giá',
  line_total: 'Thành tiền',
  discount_pct: '% Chiết khấu',
  vat_pct: '% VAT',
  amount: 'Số tiền',
  total: 'Tổng tiền',
  subtotal: 'Tiền hàng',
  discount: 'Chiết khấu',
  discount_total: 'Chiết khấu',
  vat_total: 'VAT',
  tax: 'Thuế',
  remaining: 'Còn lại',
  paid: 'Đã trả',
  lot_serial: 'Lô/Serial',
  gap: 'Chênh lệch',
  period_netting: 'Đối trừ trong kỳ',
  total_vat: 'Tổng thuế',
  order_count: 'Số đơn',
  total_qty: 'Tổng số lượng',
  tier_pct: '% bậc',
  tier_commission: 'Hoa hồng theo bậc',
  reference_id: 'Chứng từ',
  due_at: 'Đến hạn',
  overdue_days: 'Số ngày quá hạn',
  bucket: 'Nhóm tuổi nợ',
  year: 'Năm',
  month: 'Tháng',
  entity_name: 'Đối tượng',
  account_name: 'Tài khoản',
  expense_code_name: 'Mã chi phí',
  order_no: 'Số phiếu',
  order_date: 'Ngày phiếu',
  receipt_no: 'Số phiếu',
  receipt_date: 'Ngày',
  payment_no: 'Số phiếu',
  payment_date: 'Ngày',
  transfer_no: 'Số phiếu',
  transfer_date: 'Ngày',
  return_no: 'Số phiếu',
  return_date: 'Ngày',
  netting_no: 'Số phiếu',
  netting_date: 'Ngày',
  quote_no: 'Số phiếu',
  quote_date: 'Ngày',
  valid_until: 'Hạn báo giá',
  from_account_name: 'Từ tài khoản',
  to_account_name: 'Đến tài khoản',
}

export function fieldLabel(name: string): string {
  if (LABELS[name]) return LABELS[name]
  const s = name.replace(/_/g, ' ')
  return s.charAt(0).toUpperCase() + s.slice(1)
}

const MONEY =
  /price|amount|total|cost|balance|limit|remaining|debt|value|paid|receivable|payable|netted|netting|commission|subtotal|discount_total|vat_total|line_total/
const QTY = /qty|quantity|count|_days|stock/

export function fieldValue(name: string, v: unknown): string {
  if (v === undefined || v === null || v === '') return '—'
  if (v === true) return 'Có'
  if (v === false) return 'Không'
  if (typeof v === 'number') {
    if (/(_at|_date|valid_until)$/.test(name) && v > 1_000_000_000) return formatDate(v)
    if (name.endsWith('_pct')) return `${formatNumber(v)}%`
    if (QTY.test(name)) return formatNumber(v, 3)
    if (MONEY.test(name)) return formatMoney(v)
    return formatNumber(v, 3)
  }
  return String(v)
}

/** The further fields worth showing: no ids, secrets, objects, nor ids that have a readable twin. */
export function extraFields(record: Record<string, unknown>, tableKeys: string[]): string[] {
  return Object.keys(record).filter((k) => {
    if (tableKeys.includes(k) || k === 'id' || k === 'actions') return false
    if (/password|hash|token/i.test(k)) return false
    const v = record[k]
    if (Array.isArray(v)) return v.length > 0 && typeof v[0] === 'object' && v[0] !== null
    if (v !== null && typeof v === 'object') return false
    if (k.endsWith('_id')) {
      const stem = k.slice(0, -3)
      if ([`${stem}_name`, `${stem}_code`, `${stem}_no`].some((x) => x in record)) return false
    }
    return true
  })
}

function SubTable({ rows }: { rows: Record<string, unknown>[] }) {
  const keys = Object.keys(rows[0]).filter(
    (k) => k !== 'id' && !k.endsWith('_id') && (rows[0][k] === null || typeof rows[0][k] !== 'object'),
  )
  return (
    <table className="tbl tbl-compact mt-1 text-xs">
      <thead>
        <tr>
          {keys.map((k) => (
            <th key={k} scope="col">
              {fieldLabel(k)}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((r, i) => (
          <tr key={i}>
            {keys.map((k) => (
              <td key={k}>{fieldValue(k, r[k])}</td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  )
}

export function RowDetailDialog<Row extends Record<string, unknown>>({
  row,
  columns,
  title,
  detailPath,
  onClose,
}: {
  row: Row | null
  columns: Column<Row>[]
  title?: string
  detailPath?: string
  onClose: () => void
}) {
  const { t } = useTranslation()
  const [merged, setMerged] = useState<Record<string, unknown> | null>(row)
  useEffect(() => {
    setMerged(row)
    if (!row || !detailPath) return
    let live = true
    fetchRecord(detailPath).then(
      (d) => {
        if (live && d) setMerged({ ...row, ...d })
      },
      () => undefined, // the row itself stays shown
    )
    return () => {
      live = false
    }
  }, [row, detailPath])
  if (!row || !merged) return null
  const titled = columns.filter((c) => c.title && c.key !== 'actions')
  const extra = extraFields(
    merged,
    columns.map((c) => c.key),
  )
  const line = (label: string, value: ReactNode, key: string) => (
    <div key={key} className="grid grid-cols-[12rem_1fr] gap-3 border-b py-1.5 last:border-0">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="break-words">{value}</dd>
    </div>
  )
  return (
    <Modal open onClose={onClose} title={title ?? t('actions.view')} size="md">
      <dl>
        {titled.map((c) =>
          line(c.title!, c.render ? c.render(merged[c.key], merged as Row) : fieldValue(c.key, merged[c.key]), c.key),
        )}
        {extra.map((k) => {
          const v = merged[k]
          return Array.isArray(v) ? (
            <div key={k} className="py-2">
              <p className="text-muted-foreground">{fieldLabel(k)}</p>
              <SubTable rows={v as Record<string, unknown>[]} />
            </div>
          ) : (
            line(fieldLabel(k), fieldValue(k, v), k)
          )
        })}
      </dl>
    </Modal>
  )
}
