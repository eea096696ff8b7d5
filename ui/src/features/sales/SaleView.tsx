import { useEffect, useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { showApiError } from '../../api/errors'
import { useWarehouseChoices } from '../../api/pickers'
import { usePermissions } from '../../api/shared-hooks'
import { shownUser, useAuthStore } from '../../stores/auth'
import { AttachmentsPanel } from '../../components/AttachmentsPanel'
import { Button } from '../../components/Button'
import { DocDrawer } from '../../components/document/DocDrawer'
import type { DrawerState } from '../../components/document/frame'
import { DocOutputButtons, OrderViewFooter, PaymentStatusBadge } from '../../components/document/pageParts'
import { formatDate, formatMoney, formatMoneyOff, formatNumber, formatQuantity } from '../../lib/format'
import { saleOrderFigures } from '../../lib/saleFigures'
import { fetchOrderReceipts, setWarehouseConfirmed } from './api'
import { storedLineTotals, type ReceiptRow, type SaleRow, type StoredItem, type Warehouse } from './model'
import { ReceiptDialog } from './ReceiptDialog'
import { useSaleOutputs, type SaleFrame } from './useSaleOutputs'

const ITEM_COLUMNS = [
  'colNo',
  'colProduct',
  'colWarehouse',
  'colLot',
  'colUnit',
  'colQty',
  'colPrice',
  'colDiscountPct',
  'colVatPct',
  'colTotal',
]

function Row({ label, value, strong }: { label: string; value: string; strong?: boolean }) {
  return (
    <p className={`flex justify-between${strong ? ' font-semibold' : ''}`}>
      <span>{label}</span>
      <span>{value}</span>
    </p>
  )
}

function Field({ label, children, mono }: { label: string; children: ReactNode; mono?: boolean }) {
  return (
    <div>
      <dt className="inline text-muted-foreground">{label}</dt>{' '}
      <dd className={mono ? 'code-word inline font-mono' : 'inline'}>{children}</dd>
    </div>
  )
}

function ItemTable({
  d,
  items,
  warehouseName,
}: {
  d: SaleRow
  items: StoredItem[]
  warehouseName: (id?: string | null) => string | undefined
}) {
  const { t } = useTranslation()
  return (
    <div className="tbl-wrap">
      <table className="tbl">
        <thead>
          <tr>
            {ITEM_COLUMNS.map((k) => (
              <th key={k} scope="col">
                {t(`sales.${k}`)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {items.map((it, i) => (
            <tr key={it.id ?? i}>
              <td>{i + 1}</td>
              <td>
                <div className="font-medium">{it.product_name}</div>
                <div className="text-xs text-muted-foreground">{it.product_code}</div>
              </td>
              <td>{it.warehouse_name || warehouseName(it.warehouse_id) || d.warehouse_name || '—'}</td>
              <td>{it.lot_serial || '—'}</td>
              <td>{it.unit}</td>
              <td className="text-right">{formatQuantity(it.quantity)}</td>
              <td className="text-right">{formatNumber(it.unit_price, 0)}</td>
              <td className="text-right">{formatNumber(it.discount_pct ?? 0, 2)}</td>
              <td className="text-right">{formatNumber(it.vat_pct ?? 0, 2)}</td>
              <td className="text-right font-medium">{formatNumber(it.line_total ?? 0, 0)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  )
}

/** The order's figures as sold, what its returns took off, and what is left to receive. */
function SaleViewFigures({ d }: { d: SaleRow }) {
  const { t } = useTranslation()
  const lines = storedLineTotals(d.items ?? [])
  // As sold, then what the returns took off: the same figures as the printed order.
  const figures = saleOrderFigures(d)
  return (
    <section className="ml-auto mt-4 grid max-w-md gap-1 text-sm">
      <Row label={t('sales.subtotal')} value={formatMoney(d.subtotal ?? lines.subtotal)} />
      <Row label={t('sales.discountTotal')} value={formatMoneyOff(d.discount_total ?? lines.discount)} />
      <Row
        label={t('sales.netRevenue')}
        value={formatMoney(d.revenue === undefined ? lines.subtotal - lines.discount : figures.revenue)}
      />
      <Row label={t('sales.vatTotal')} value={formatMoney(d.vat_total === undefined ? lines.vat : figures.vat)} />
      {figures.returned > 0 && <Row label={t('sales.returnedLine')} value={formatMoneyOff(figures.returned)} />}
      <Row label={t('sales.grandTotal')} value={formatMoney(d.total)} strong />
      <Row label={t('sales.alreadyReceived')} value={formatMoney(d.paid)} />
      <Row label={t('sales.remaining')} value={formatMoney(d.remaining)} strong />
      {d.paid - d.total > 0.5 && (
        <p className="text-info">{t('sales.overpaid', { amount: formatMoney(d.paid - d.total) })}</p>
      )}
    </section>
  )
}

/**
 * The receipts of the order, null where the role may not read them; `onReceive`
 * is offered while something is owed and the role may receive it.
 */
function ReceiptHistory({ receipts, onReceive }: { receipts: ReceiptRow[] | null; onReceive?: () => void }) {
  const { t } = useTranslation()
  return (
    <section className="mt-4">
      <div className="mb-2 flex items-center justify-between">
        <h3 className="font-semibold">{t('sales.paymentHistory')}</h3>
        {onReceive && (
          <Button size="sm" onClick={onReceive}>
            {t('sales.receive')}
          </Button>
        )}
      </div>
      {!receipts ? null : receipts.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('sales.noReceipts')}</p>
      ) : (
        <table className="tbl">
          <thead>
            <tr>
              <th scope="col">{t('sales.receiptNo')}</th>
              <th scope="col">{t('sales.viewDateCol')}</th>
              <th scope="col">{t('sales.receiptAccount')}</th>
              <th scope="col">{t('sales.receiptAmountCol')}</th>
            </tr>
          </thead>
          <tbody>
            {receipts.map((r) => (
              <tr key={r.id}>
                <td className="code-word font-mono">{r.receipt_no}</td>
                <td>{formatDate(r.receipt_date)}</td>
                <td>{r.account_name}</td>
                <td className="text-right">{formatMoney(r.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  )
}

/** The view of a stored order: its head, lines, figures as sold and after returns, receipts and files. */
export function SaleView({ state, frame, lookup }: { state: DrawerState; frame: SaleFrame; lookup: boolean }) {
  const { t } = useTranslation()
  const role = useAuthStore((s) => shownUser(s)?.role)
  const perms = usePermissions()
  const mayConfirm = role === 'owner' || role === 'admin' || perms.canAdd('warehouse.confirm')
  // The order's receipts are read from the receipts, which not every role may
  // read or add: what the role may not do is neither offered nor tried.
  const mayReadReceipts = perms.canView('fin.receipts')
  const mayReceive = perms.canAdd('fin.receipts')
  const [doc, setDoc] = useState<SaleRow | null>((state.row as SaleRow | undefined) ?? null)
  const [receipts, setReceipts] = useState<ReceiptRow[]>([])
  const [receiving, setReceiving] = useState(false)
  const [tick, setTick] = useState(0)
  const outputs = useSaleOutputs(frame, state.id)
  const warehouses = useWarehouseChoices<Warehouse>()

  // The receipts are loaded again for another id, a refresh or a change of
  // right; the frame's loader stays one function for the page's address.
  const loadSale = frame.load
  const rowCustomer = (state.row as SaleRow | undefined)?.customer_id
  useEffect(() => {
    if (!state.id) return
    let live = true
    void loadSale<SaleRow>(state.id).then((d) => {
      if (live && d) setDoc(d)
    })
    if (mayReadReceipts)
      fetchOrderReceipts(state.id, rowCustomer).then(
        (rows) => {
          if (live) setReceipts(rows)
        },
        () => undefined,
      )
    return () => {
      live = false
    }
  }, [state.id, tick, mayReadReceipts, loadSale, rowCustomer])

  const toggleConfirm = async () => {
    if (!doc) return
    try {
      await setWarehouseConfirmed(doc.id, !doc.warehouse_confirmed_at)
      setTick((n) => n + 1)
      frame.list.refetch()
    } catch (e) {
      showApiError(e, t('sales.errConfirm'))
    }
  }

  const d = doc
  const footer = <OrderViewFooter ns="sales" state={state} frame={frame} lookup={lookup} />
  const items = d?.items ?? []
  return (
    <DocDrawer onClose={frame.close} title={t('sales.viewTitle', { no: d?.order_no ?? '' })} footer={footer}>
      {d && (
        <>
          <dl className="mb-3 grid gap-x-6 gap-y-1 text-sm sm:grid-cols-2">
            <Field label={t('sales.viewNo')} mono>
              {d.order_no}
            </Field>
            <Field label={t('sales.viewDate')}>{formatDate(d.order_date)}</Field>
            <Field label={t('sales.viewStatus')}>
              <PaymentStatusBadge ns="sales" status={d.status} />
            </Field>
            <Field label={t('sales.viewCustomer')}>{d.customer_name}</Field>
            <Field label={t('sales.viewEmployee')}>{d.employee_name || '—'}</Field>
            <Field label={t('sales.viewWarehouse')}>
              {d.multi_warehouse ? t('sales.multiWarehouse') : d.warehouse_name || '—'}
            </Field>
            {d.note && <Field label={t('sales.viewNote')}>{d.note}</Field>}
          </dl>
          <div className="mb-3 flex flex-wrap items-center gap-2 text-sm">
            <span className="text-muted-foreground">{t('sales.viewIssue')}</span>
            <span>
              {d.warehouse_confirmed_at
                ? t('sales.confirmedAt', { date: formatDate(d.warehouse_confirmed_at) })
                : t('sales.notConfirmed')}
            </span>
            {mayConfirm && (
              <Button variant="outline" size="sm" onClick={() => void toggleConfirm()}>
                {d.warehouse_confirmed_at ? t('sales.unconfirmWarehouse') : t('sales.confirmWarehouse')}
              </Button>
            )}
            <DocOutputButtons outputs={outputs} ns="sales" />
          </div>
          <ItemTable d={d} items={items} warehouseName={(id) => warehouses.rows.find((w) => w.id === id)?.name} />
          <SaleViewFigures d={d} />
          {(mayReadReceipts || mayReceive) && (
            <ReceiptHistory
              receipts={mayReadReceipts ? receipts : null}
              onReceive={d.remaining > 0 && mayReceive ? () => setReceiving(true) : undefined}
            />
          )}
          <div className="mt-4">
            <AttachmentsPanel entityType="sale" entityId={d.id} />
          </div>
          {receiving && (
            <ReceiptDialog
              order={d}
              onClose={() => setReceiving(false)}
              onSaved={() => {
                setReceiving(false)
                setTick((n) => n + 1)
                frame.close()
                frame.list.refetch()
              }}
            />
          )}
        </>
      )}
    </DocDrawer>
  )
}
