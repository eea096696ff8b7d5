import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ClipboardList, RotateCcw } from 'lucide-react'
import { errorText } from '../../api/errors'
import { useProductChoices, useWarehouseChoices } from '../../api/pickers'
import { Button } from '../../components/Button'
import { DataTable, type Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { PageHeader } from '../../components/Display'
import { Input } from '../../components/Input'
import { NumberField } from '../../components/NumberField'
import { SearchBox } from '../../components/SearchBox'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import { todayIso } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import { useLineCaches } from '../../components/document/caches'
import { quickCreate } from '../../components/document/frame'
import { mixedUnits, normUnit, unitFactor, unitOptions, type ProductLite } from '../../components/document/lines'
import { fetchStockOnDay, postCount } from './api'
import {
  EPS,
  breaksWhole,
  buildSheet,
  countBody,
  countable,
  differingRows,
  matchingRows,
  recount,
  rowDiff,
  type SheetRow,
} from './model'

export function StockCountPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const products = useProductChoices<ProductLite>()
  const warehouses = useWarehouseChoices<{ id: string; name: string }>()
  const caches = useLineCaches()
  const productMap = useMemo(() => new Map(products.rows.map((p) => [p.id, p])), [products.rows])
  const [date, setDate] = useState(todayIso())
  const [warehouseId, setWarehouseId] = useState('')
  const [note, setNote] = useState('')
  const [rows, setRows] = useState<SheetRow[]>([])
  const [search, setSearch] = useState('')
  const [loading, setLoading] = useState(false)
  const [loadError, setLoadError] = useState<string | null>(null)
  const [done, setDone] = useState('')
  const [error, setError] = useState('')
  const [busy, setBusy] = useState(false)
  const rowsRef = useRef<SheetRow[]>([])
  rowsRef.current = rows
  const lastWarehouse = useRef('')
  const seq = useRef(0)

  const load = useCallback(
    async (keepCounts: boolean) => {
      if (!warehouseId) {
        setRows([])
        return
      }
      const n = ++seq.current
      setLoading(true)
      setLoadError(null)
      try {
        const stock = await fetchStockOnDay(warehouseId, date)
        if (n !== seq.current) return
        const keep = keepCounts ? new Map(rowsRef.current.map((r) => [r.key, r])) : undefined
        setRows(buildSheet(stock, productMap, keep))
      } catch (e) {
        if (n !== seq.current) return
        setRows([])
        setLoadError(errorText(e, e instanceof Error && e.message ? e.message : t('stockCount.errLoad')))
      } finally {
        if (n === seq.current) setLoading(false)
      }
    },
    [warehouseId, date, productMap, t],
  )

  // A new warehouse starts every row afresh; a new date keeps the counts of rows that remain.
  useEffect(() => {
    if (products.loading) return
    const sameWarehouse = lastWarehouse.current === warehouseId
    lastWarehouse.current = warehouseId
    void load(sameWarehouse)
  }, [load, products.loading, warehouseId])

  const setRow = (key: string, patch: (r: SheetRow) => SheetRow) => {
    setRows((rs) => rs.map((r) => (r.key === key ? patch(r) : r)))
    setDone('')
    setError('')
  }

  const diffs = differingRows(rows, productMap)
  const shown = useMemo(() => matchingRows(rows, search), [rows, search])
  const anyLot = rows.some((r) => r.track_lot)

  const create = async () => {
    const list = differingRows(rowsRef.current, productMap)
    if (
      !(await confirmAsk(t('stockCount.createConfirm', { count: list.length }), { title: t('stockCount.createTitle') }))
    )
      return
    if (list.some((r) => breaksWhole(r, productMap.get(r.product_id), caches.mustRound))) {
      setError(t('docs.lines.mustWhole'))
      return
    }
    setBusy(true)
    setError('')
    try {
      const no = await postCount(countBody(warehouseId, date, note, list))
      setDone(t('stockCount.created', { no, count: list.length }))
      setNote('')
      await load(false)
    } catch (e) {
      setError(errorText(e, e instanceof Error && e.message ? e.message : t('stockCount.errCreate')))
    } finally {
      setBusy(false)
    }
  }

  const reset = async () => {
    if (!(await confirmAsk(t('stockCount.resetConfirm'), { title: t('stockCount.resetTitle') }))) return
    setRows((rs) => rs.map((r) => ({ ...r, actual_qty: r.quantity, count_unit: r.unit })))
  }

  const columns: Column<SheetRow>[] = [
    {
      key: 'product_code',
      title: t('stockCount.colCode'),
      render: (v) => <span className="font-mono">{String(v ?? '')}</span>,
    },
    { key: 'product_name', title: t('stockCount.colName') },
    ...(anyLot
      ? [{ key: 'lot_serial', title: t('stockCount.colLot'), render: (v: unknown) => (v ? String(v) : '—') }]
      : []),
    {
      key: 'count_unit',
      title: t('stockCount.colUnit'),
      sortable: false,
      render: (_v, r) => {
        const p = productMap.get(r.product_id)
        const opts = unitOptions(
          p ?? ({ id: r.product_id, name: r.product_name, unit: r.unit } as ProductLite),
          r.count_unit,
        )
        if (opts.length <= 1) return r.count_unit
        return (
          <SelectField
            ariaLabel={`${t('stockCount.colUnit')} ${r.product_code}${r.lot_serial ? ` ${r.lot_serial}` : ''}`}
            searchable={false}
            options={opts.map((u) => ({ value: u, label: u }))}
            value={r.count_unit}
            disabled={!countable(r)}
            onChange={(u) => setRow(r.key, (x) => recount(x, p, u))}
          />
        )
      },
    },
    {
      key: 'quantity',
      title: t('stockCount.colSystem'),
      align: 'right',
      render: (_v, r) =>
        mixedUnits(r.quantity, unitFactor(productMap.get(r.product_id), r.count_unit), r.count_unit, r.unit),
    },
    {
      key: 'actual_qty',
      title: t('stockCount.colActual'),
      sortable: false,
      render: (_v, r) => {
        if (!countable(r)) return <span className="text-xs text-warning">{t('stockCount.noLot')}</span>
        const p = productMap.get(r.product_id)
        const whole = breaksWhole(r, p, caches.mustRound)
        return (
          <div className="min-w-28">
            <NumberField
              ariaLabel={`${t('stockCount.colActual')} ${r.product_code}${r.lot_serial ? ` ${r.lot_serial}` : ''}`}
              value={r.actual_qty}
              min={0}
              decimals={caches.mustRound.has(normUnit(r.count_unit)) ? 0 : 2}
              onChange={(q) => setRow(r.key, (x) => ({ ...x, actual_qty: q }))}
            />
            {whole && <p className="mt-0.5 text-xs text-destructive">{t('docs.lines.mustWhole')}</p>}
          </div>
        )
      },
    },
    {
      key: 'diff',
      title: t('stockCount.colDiff'),
      align: 'right',
      sortAccessor: (r) => rowDiff(r, productMap),
      render: (_v, r) => {
        if (!countable(r)) return '—'
        const d = rowDiff(r, productMap)
        const text = mixedUnits(d, unitFactor(productMap.get(r.product_id), r.count_unit), r.count_unit, r.unit)
        return (
          <span className={d > EPS ? 'text-success' : d < -EPS ? 'text-destructive' : ''}>
            {d > EPS ? `+${text}` : text}
          </span>
        )
      },
    },
  ]

  return (
    <div>
      <PageHeader
        icon={entry?.icon ?? ClipboardList}
        title={t('stockCount.title')}
        subtitle={t('stockCount.subtitle')}
      />
      <div className="mb-3 grid gap-3 sm:grid-cols-[12rem_16rem_1fr]">
        <DateField label={t('stockCount.date')} required value={date} onChange={(v) => v && setDate(v)} />
        <SelectField
          label={t('stockCount.warehouse')}
          options={warehouses.rows.map((w) => ({ value: w.id, label: w.name }))}
          value={warehouseId}
          placeholder={t('stockCount.chooseWarehouse')}
          onChange={(v) => {
            setWarehouseId(v)
            setDone('')
            setError('')
          }}
          onCreate={(name) => quickCreate('/warehouses', name, warehouses.reload)}
          {...warehouses.select}
        />
        <Input
          label={t('stockCount.note')}
          value={note}
          placeholder={t('stockCount.notePlaceholder')}
          onChange={(e) => setNote(e.target.value)}
        />
      </div>
      {!warehouseId ? (
        <p role="status" className="rounded-2xl border border-dashed p-8 text-center text-muted-foreground">
          {t('stockCount.pickWarehouse')}
        </p>
      ) : (
        <>
          <div className="filter-bar mb-3 flex flex-wrap items-center gap-2">
            <SearchBox value={search} onChange={setSearch} placeholder={t('stockCount.search')} />
            <div className="flex-1" />
            {diffs.length === 0 && !loading && (
              <span className="text-sm text-muted-foreground">{t('stockCount.noDiff')}</span>
            )}
            <Button variant="outline" title={t('stockCount.resetTip')} onClick={() => void reset()}>
              <RotateCcw className="h-4 w-4" aria-hidden />
              {t('stockCount.reset')}
            </Button>
            <Button disabled={diffs.length === 0 || busy} loading={busy} onClick={() => void create()}>
              {t('stockCount.create')}
            </Button>
          </div>
          {done && (
            <p role="status" className="mb-2 rounded-lg bg-success/10 p-2 text-sm text-success">
              {done}
            </p>
          )}
          {error && (
            <p role="alert" className="mb-2 text-sm text-destructive">
              {error}
            </p>
          )}
          {loading && rows.length === 0 ? (
            <p role="status" className="text-muted-foreground">
              {t('stockCount.loading')}
            </p>
          ) : !loadError && rows.length === 0 ? (
            <p role="status" className="rounded-2xl border border-dashed p-8 text-center text-muted-foreground">
              {t('stockCount.empty')}
            </p>
          ) : !loadError && shown.length === 0 ? (
            <p role="status" className="p-6 text-center text-muted-foreground">
              {t('stockCount.noMatch')}
            </p>
          ) : (
            <DataTable
              tableId="stock-count"
              columns={columns}
              rows={shown}
              loading={loading}
              error={loadError}
              onRetry={() => void load(true)}
              rowKey={(r) => r.key}
              hideColumnPicker
            />
          )}
        </>
      )}
    </div>
  )
}
