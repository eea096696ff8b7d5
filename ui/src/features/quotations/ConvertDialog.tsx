import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Plus } from 'lucide-react'
import { Button } from '../../components/Button'
import { Modal } from '../../components/Modal'
import { NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { formatDate, formatQuantity } from '../../lib/format'
import type { LineCaches } from '../../components/document/caches'
import { lotExpired, lotLabel, unitFactor, type ProductLite } from '../../components/document/lines'
import { runConversion } from './api'
import {
  canConvert,
  convertBody,
  initialSplits,
  lotLineKeys,
  splitAddsUp,
  sumOf,
  type ConvertLine,
  type LotSplit,
  type Splits,
} from './model'

// Converting a quotation into a sale order: the warehouse, and each
// lot-tracked line split into lots whose quantities add up to the line's.

type Lot = ReturnType<LineCaches['lotsOf']>[number]

/** One lot of a line's split: the lot, its quantity, and the warnings of a short or expired lot. */
function SplitRow({
  line,
  p,
  lots,
  factor,
  warehouseId,
  rows,
  i,
  setRows,
}: {
  line: ConvertLine
  p: ProductLite | undefined
  lots: Lot[]
  factor: number
  warehouseId: string
  rows: LotSplit[]
  i: number
  setRows: (rows: LotSplit[]) => void
}) {
  const { t } = useTranslation()
  const r = rows[i]
  const lot = lots.find((l) => l.lot_serial === r.lot_serial)
  const expired = lot ? lotExpired(lot.expires_at) : false
  const stock = lot ? lot.quantity / factor : 0
  return (
    <div className="mb-2">
      <div className="flex items-start gap-2">
        <div className="flex-1">
          <SelectField
            ariaLabel={`${t('quotations.lot')} ${line.product_code ?? ''} ${i + 1}`.trim()}
            options={lots.map((l) => ({
              value: l.lot_serial ?? '',
              label: lotLabel(l, factor, line.unit, p?.unit ?? ''),
            }))}
            value={r.lot_serial}
            disabled={!warehouseId}
            placeholder={t('quotations.chooseLot')}
            className={expired ? 'rounded-lg ring-2 ring-destructive' : ''}
            onChange={(v) => setRows(rows.map((x, j) => (j === i ? { ...x, lot_serial: v } : x)))}
          />
        </div>
        <div className="w-32">
          <NumberField
            ariaLabel={`${t('quotations.lotQty')} ${line.product_code ?? ''} ${i + 1}`.trim()}
            value={r.quantity}
            min={0}
            decimals={2}
            placeholder={t('quotations.lotQty')}
            onChange={(q) => setRows(rows.map((x, j) => (j === i ? { ...x, quantity: q } : x)))}
          />
        </div>
        {rows.length > 1 && (
          <Button variant="ghost" size="sm" onClick={() => setRows(rows.filter((_x, j) => j !== i))}>
            {t('quotations.removeLot')}
          </Button>
        )}
      </div>
      {lot && stock < r.quantity && (
        <p className="mt-0.5 text-xs text-warning">
          {t('quotations.lotShort', {
            stock: formatQuantity(stock),
            unit: line.unit,
            need: formatQuantity(r.quantity),
          })}
        </p>
      )}
      {lot && expired && (
        <p className="mt-0.5 text-xs text-destructive">
          {t('docs.lines.lotExpiredSale', { lot: lot.lot_serial, date: formatDate(lot.expires_at ?? 0) })}
        </p>
      )}
    </div>
  )
}

/** A lot-tracked line split into lots, with whether the split adds up to the line's quantity. */
function LotLineSplit({
  line,
  products,
  lots,
  warehouseId,
  rows,
  setRows,
}: {
  line: ConvertLine
  products: Map<string, ProductLite>
  lots: Lot[]
  warehouseId: string
  rows: LotSplit[]
  setRows: (rows: LotSplit[]) => void
}) {
  const { t } = useTranslation()
  const p = products.get(line.product_id)
  const factor = unitFactor(p, line.unit)
  const sum = sumOf(rows)
  return (
    <section
      aria-label={`${line.product_code ?? ''} ${line.product_name ?? ''}`.trim()}
      className="mt-3 rounded-lg border p-3"
    >
      <h3 className="mb-2 font-medium">
        {line.product_code} — {line.product_name} · {formatQuantity(line.quantity)} {line.unit}
      </h3>
      {rows.map((_r, i) => (
        <SplitRow
          key={i}
          line={line}
          p={p}
          lots={lots}
          factor={factor}
          warehouseId={warehouseId}
          rows={rows}
          i={i}
          setRows={setRows}
        />
      ))}
      <div className="flex items-center justify-between">
        <Button
          variant="outline"
          size="sm"
          onClick={() => setRows([...rows, { lot_serial: '', quantity: Math.max(0, line.quantity - sum) }])}
        >
          <Plus className="h-4 w-4" aria-hidden />
          {t('quotations.addLot')}
        </Button>
        {splitAddsUp(rows, line.quantity) ? (
          <span className="text-sm text-muted-foreground">
            {t('quotations.splitDone', {
              sum: formatQuantity(sum),
              need: formatQuantity(line.quantity),
              unit: line.unit,
            })}
          </span>
        ) : (
          <span className="text-sm text-destructive">
            {t('quotations.splitMismatch', { need: formatQuantity(line.quantity), unit: line.unit })}
          </span>
        )}
      </div>
    </section>
  )
}

export function ConvertDialog({
  id,
  no,
  warehouseId: initialWarehouse,
  lines,
  products,
  warehouses,
  caches,
  onClose,
  onDone,
}: {
  id: string
  no: string
  warehouseId: string
  lines: ConvertLine[]
  products: Map<string, ProductLite>
  warehouses: { id: string; name: string }[]
  caches: LineCaches
  onClose: () => void
  onDone: (orderNo: string) => void
}) {
  const { t } = useTranslation()
  const [warehouseId, setWarehouseId] = useState(initialWarehouse)
  const [splits, setSplits] = useState<Splits>(() => initialSplits(lines, products))
  const [busy, setBusy] = useState(false)
  const lotLines = useMemo(() => lotLineKeys(lines, products), [lines, products])

  const { ensureLots } = caches
  useEffect(() => {
    if (!warehouseId) return
    for (const { line } of lotLines) ensureLots(line.product_id, warehouseId)
  }, [warehouseId, lotLines, ensureLots])

  const setRows = (key: string, rows: LotSplit[]) => setSplits((s) => ({ ...s, [key]: rows }))
  const go = async () => {
    setBusy(true)
    const body = lotLines.length === 0 ? { warehouse_id: warehouseId } : convertBody(warehouseId, splits)
    const orderNo = await runConversion(id, body, t('quotations.errConvert'))
    setBusy(false)
    if (orderNo !== null) onDone(orderNo)
  }

  return (
    <Modal
      open
      size="lg"
      z={60}
      onClose={onClose}
      title={t('quotations.convertTitle', { no })}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('quotations.cancel')}
          </Button>
          <Button loading={busy} disabled={!canConvert(warehouseId, splits, lines, products)} onClick={() => void go()}>
            {t('quotations.convert')}
          </Button>
        </>
      }
    >
      <SelectField
        label={t('quotations.warehouse')}
        required
        options={warehouses.map((w) => ({ value: w.id, label: w.name }))}
        value={warehouseId}
        placeholder={t('quotations.choose')}
        onChange={(v) => {
          setWarehouseId(v)
          setSplits(initialSplits(lines, products))
        }}
      />
      {lotLines.length > 0 && (
        <p className="mt-3 rounded-lg bg-info/10 p-2 text-sm text-info">{t('quotations.convertLotHint')}</p>
      )}
      {lotLines.map(({ key, line }) => (
        <LotLineSplit
          key={key}
          line={line}
          products={products}
          lots={warehouseId ? caches.lotsOf(line.product_id, warehouseId).filter((l) => l.quantity > 0) : []}
          warehouseId={warehouseId}
          rows={splits[key] ?? []}
          setRows={(rows) => setRows(key, rows)}
        />
      ))}
    </Modal>
  )
}
