import { useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useWarehouseChoices } from '../../api/pickers'
import { DocDrawer } from '../../components/document/DocDrawer'
import { formatDate, formatMoney, formatMoneyOff, formatNumber, formatQuantity } from '../../lib/format'
import type { DrawerState, useDocFrame } from '../../components/document/frame'
import { DocOutputButtons, OrderViewFooter, savedDocumentOutputs } from '../../components/document/pageParts'
import { purchasePrintRecord } from './api'
import { storedFigures, viewFees, type PurchaseRow } from './model'

export type PurchaseFrame = ReturnType<typeof useDocFrame<PurchaseRow>>

/** Print, PDF, Word and workbook of the stored order, each read afresh from the server. */
export function usePurchaseOutputs(frame: PurchaseFrame, id: string | undefined) {
  const { t } = useTranslation()
  return useMemo(() => {
    const build = async () => {
      const d = id ? await frame.load<PurchaseRow>(id) : null
      if (!d) throw new Error(t('docs.frame.errLoad'))
      return {
        kind: 'purchase' as const,
        record: await purchasePrintRecord(d, t),
        title: d.order_no,
        fileStem: `DonMua_${d.order_no}`,
      }
    }
    return savedDocumentOutputs(build)
  }, [frame, id, t])
}

const LINE_COLUMNS = [
  'colNo',
  'colProduct',
  'colWarehouse',
  'colUnit',
  'colQty',
  'colPrice',
  'colDiscountPct',
  'colVatPct',
  'colTotal',
]

export function PurchaseView({ state, frame, lookup }: { state: DrawerState; frame: PurchaseFrame; lookup: boolean }) {
  const { t } = useTranslation()
  const [doc, setDoc] = useState<PurchaseRow | null>((state.row as PurchaseRow | undefined) ?? null)
  const outputs = usePurchaseOutputs(frame, state.id)
  const warehouses = useWarehouseChoices<{ id: string; name: string }>()
  // A new object each render: the document is loaded again only for another id.
  const frameNow = useRef(frame)
  frameNow.current = frame
  useEffect(() => {
    if (!state.id) return
    let live = true
    void frameNow.current.load<PurchaseRow>(state.id).then((d) => {
      if (live && d) setDoc(d)
    })
    return () => {
      live = false
    }
  }, [state.id])
  const d = doc
  const items = d?.items ?? []
  const hasLot = items.some((it) => (it.lot_serial ?? '').trim())
  const figures = d ? storedFigures(d) : { subtotal: 0, discounts: [], discountTotal: 0 }
  const footer = (
    <OrderViewFooter ns="purchases" state={state} frame={frame} lookup={lookup}>
      <DocOutputButtons outputs={outputs} ns="purchases" />
    </OrderViewFooter>
  )
  const kv = (k: string, v: string) => (
    <div>
      <dt className="inline text-muted-foreground">{k}:</dt> <dd className="inline">{v}</dd>
    </div>
  )
  const sum = (label: string, value: string, strong = false) => (
    <p className={`flex justify-between ${strong ? 'font-semibold' : ''}`}>
      <span>{label}</span>
      <span>{value}</span>
    </p>
  )
  return (
    <DocDrawer onClose={frame.close} title={t('purchases.viewTitle', { no: d?.order_no ?? '' })} footer={footer}>
      {d && (
        <>
          <dl className="mb-3 grid gap-x-6 gap-y-1 text-sm sm:grid-cols-2">
            {kv(t('purchases.colOrderNo'), d.order_no)}
            {kv(t('purchases.colDate'), formatDate(d.order_date))}
            {kv(t('purchases.colStatus'), t(`purchases.status_${d.status}`, { defaultValue: d.status }))}
            {kv(t('purchases.supplier'), d.supplier_name ?? '')}
            {kv(t('purchases.colInvoiceNo'), d.supplier_invoice_no || '—')}
            {kv(t('purchases.colInvoiceDate'), d.supplier_invoice_date ? formatDate(d.supplier_invoice_date) : '—')}
            {kv(t('purchases.vatMethod'), d.cost_includes_vat ? t('purchases.vatDirect') : t('purchases.vatDeduct'))}
          </dl>
          {d.note && <p className="mb-3 text-sm">{d.note}</p>}
          <div className="tbl-wrap">
            <table className="tbl">
              <thead>
                <tr>
                  {LINE_COLUMNS.map((k) => (
                    <th key={k} scope="col">
                      {t(`purchases.${k}`)}
                    </th>
                  ))}
                  {hasLot && <th scope="col">{t('purchases.colLot')}</th>}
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
                    <td>
                      {it.warehouse_name ||
                        warehouses.rows.find((w) => w.id === it.warehouse_id)?.name ||
                        d.warehouse_name ||
                        '—'}
                    </td>
                    <td>{it.unit}</td>
                    <td className="text-right">{formatQuantity(it.quantity)}</td>
                    <td className="text-right">{formatNumber(it.unit_price, 0)}</td>
                    <td className="text-right">{formatNumber(figures.discounts[i].discount_pct, 2)}</td>
                    <td className="text-right">{formatNumber(it.vat_pct ?? 0, 2)}</td>
                    <td className="text-right font-medium">{formatNumber(it.line_total ?? 0, 0)}</td>
                    {hasLot && <td>{it.lot_serial || '—'}</td>}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <section className="ml-auto mt-4 grid max-w-md gap-1 text-sm">
            {sum(t('purchases.subtotal'), formatMoney(figures.subtotal))}
            {sum(t('purchases.discountTotal'), formatMoneyOff(figures.discountTotal))}
            {sum(t('purchases.vatTotal'), formatMoney(d.vat_total))}
            {viewFees(d, t).map((f, i) => (
              <p key={i} className="flex justify-between">
                <span>{f.label}</span>
                <span>{formatMoney(f.amount)}</span>
              </p>
            ))}
            {sum(t('purchases.grandTotal'), formatMoney(d.total), true)}
            {sum(t('purchases.paidView'), formatMoney(d.paid))}
            {sum(t('purchases.remaining'), formatMoney(d.remaining), true)}
          </section>
        </>
      )}
    </DocDrawer>
  )
}
