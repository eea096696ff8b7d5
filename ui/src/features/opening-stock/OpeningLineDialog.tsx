import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { errorText, isBlockedError, showNotice } from '../../api/errors'
import { useWarehouseChoices } from '../../api/pickers'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField, NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { formatMoney } from '../../lib/format'
import { useFormProducts, useLineCaches } from '../../components/document/caches'
import { ConsumptionPanel, type ConsumptionRef } from '../../components/document/ConsumptionPanel'
import { QuickProductDialog } from '../../components/document/quickDialogs'
import { quickCreate } from '../../components/document/frame'
import { consumedText, normUnit, unitFactor, unitOptions } from '../../components/document/lines'
import { useDocForm } from '../../components/document/useDocForm'
import { fetchLineConsumption, fetchLotConsumed, saveOpeningLine, type SaveOutcome } from './api'
import {
  autoLotName,
  convertUnit,
  formFromRow,
  openingBody,
  validateOpening,
  type OpeningForm,
  type OpeningRow,
} from './model'

const lineName = (product: string, warehouse: string, lot: string) =>
  [product, warehouse, lot.trim()].filter(Boolean).join(' · ')

/** The form of one opening line: a new one, or a stored one with what already left it. */
export function OpeningLineDialog({
  row,
  onClose,
  onSaved,
}: {
  row: OpeningRow | null
  onClose: () => void
  onSaved: (close?: boolean) => void
}) {
  const { t } = useTranslation()
  const { products, productMap, addCreated } = useFormProducts()
  const warehouses = useWarehouseChoices<{ id: string; name: string }>()
  const caches = useLineCaches()
  // A stored line is its own document: it is shown from the row once the products (its base unit) are in.
  const doc = useDocForm<OpeningForm, OpeningRow>({
    mode: row ? 'edit' : 'new',
    blank: () => ({
      product_id: '',
      warehouse_id: '',
      unit: '',
      quantity: 0,
      unit_cost: 0,
      lot_serial: '',
      expires_at: '',
    }),
    load: async () => null,
    toForm: (d) => formFromRow(d, '').form,
  })
  const { form, errors: errs } = doc
  const setForm = doc.setForm
  // The factor of the stored unit as it was saved; the product's own list decides for any other unit.
  const storedUnit = useRef<{ unit: string; factor: number } | null>(null)
  const [ready, setReady] = useState(!row)
  const [lotLocked, setLotLocked] = useState(false)
  const [consumption, setConsumption] = useState<{ refs: ConsumptionRef[]; base: number }>({ refs: [], base: 0 })
  const [status, setStatus] = useState('')
  const [quick, setQuick] = useState<string | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  useEffect(() => () => clearTimeout(timer.current), [])

  useEffect(() => {
    if (!row || products.loading) return
    if (ready) return
    const p = productMap.get(row.product_id)
    const built = formFromRow(row, p?.unit ?? row.unit ?? '')
    storedUnit.current = { unit: built.form.unit, factor: built.factor }
    setForm(built.form)
    setReady(true)
    // setForm is the form's own setter, one function for its life.
  }, [row, products.loading, productMap, ready, setForm])

  useEffect(() => {
    if (!row) return
    let live = true
    if ((row.lot_serial ?? '').trim()) {
      void fetchLotConsumed(row.product_id, row.lot_serial ?? '').then((locked) => {
        if (live) setLotLocked(locked)
      })
    }
    void fetchLineConsumption(row.id).then((c) => {
      if (live && c) setConsumption(c)
    })
    return () => {
      live = false
    }
  }, [row])

  const p = productMap.get(form.product_id)
  const baseUnit = p?.unit ?? ''
  const factorOf = (unit: string) => {
    if (!unit || unit === baseUnit) return 1
    if (storedUnit.current && storedUnit.current.unit === unit) return storedUnit.current.factor
    return unitFactor(p, unit)
  }
  const consumed = consumption.base > 1e-9
  const minQty = consumed ? consumption.base / factorOf(form.unit) : 0
  const units = unitOptions(p, form.unit)
  const hasExpiry = !!(p as { has_expiry?: boolean } | undefined)?.has_expiry

  const flash = (text: string) => {
    setStatus(text)
    clearTimeout(timer.current)
    timer.current = setTimeout(() => setStatus(''), 3000)
  }

  const save = async () => {
    if (doc.saving || !ready) return
    if (
      doc.refuse({ ...validateOpening(form, !!p?.track_lot_serial, t) }, [
        'product_id',
        'warehouse_id',
        'quantity',
        'lot_serial',
      ])
    )
      return
    const done = await doc.save(
      async () => {
        const out = await saveOpeningLine(row, form, openingBody(form, baseUnit))
        if (!out.ok) throw out
      },
      {
        fallback: t('openingStock.errSave'),
        onFailure: (failed) => {
          const out = failed as Exclude<SaveOutcome, { ok: true }>
          if (out.stage === 'delete-old' && row) {
            const whName = (id: string) => warehouses.rows.find((w) => w.id === id)?.name ?? ''
            showNotice(
              t('openingStock.oldLineKept', {
                newLine: lineName(p?.name ?? '', whName(form.warehouse_id), form.lot_serial),
                oldLine: lineName(row.product_name ?? '', row.warehouse_name ?? '', row.lot_serial ?? ''),
                error: errorText(out.error, t('openingStock.errDelete')),
              }),
              'error',
            )
            onSaved()
            return true
          }
          if (!isBlockedError(out.error)) flash(errorText(out.error, t('openingStock.errSave')))
          // A rename that went through before the post failed changed what is stored.
          if (out.stage === 'post' && row) onSaved(false)
          return true
        },
      },
    )
    if (done.ok) onSaved()
  }

  const setUnit = (unit: string) => setForm((f) => convertUnit(f, factorOf(f.unit), factorOf(unit), unit))

  return (
    <Modal
      open
      size="sm"
      onClose={onClose}
      title={row ? t('openingStock.editTitle') : t('openingStock.newTitle')}
      onSave={ready ? () => void save() : undefined}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('openingStock.cancel')}
          </Button>
          <Button loading={doc.saving} disabled={!ready} onClick={() => void save()}>
            {t('openingStock.save')}
          </Button>
        </>
      }
    >
      <div ref={doc.root}>
        <ConsumptionPanel kind="opening" refs={consumption.refs} />
        <div className="grid gap-3">
          <SelectField
            label={t('openingStock.product')}
            required
            options={[...productMap.values()].map((x) => ({
              value: x.id,
              label: x.code ? `${x.code} - ${x.name}` : x.name,
            }))}
            value={form.product_id}
            disabled={consumed}
            placeholder={t('openingStock.chooseProduct')}
            error={errs.product_id}
            onChange={(v) => {
              const np = productMap.get(v)
              storedUnit.current = null
              setForm((f) => ({ ...f, product_id: v, unit: np?.unit ?? '' }), ['product_id', 'lot_serial'])
              caches.ensureUnits(v)
            }}
            onCreate={(text) => setQuick(text)}
            createLabel={(text) => t('docs.quickProduct.option', { name: text })}
            onSearchChange={products.search}
            {...products.select}
          />
          <SelectField
            label={t('openingStock.warehouse')}
            required
            options={warehouses.rows.map((w) => ({ value: w.id, label: w.name }))}
            value={form.warehouse_id}
            disabled={consumed}
            placeholder={t('openingStock.chooseWarehouse')}
            error={errs.warehouse_id}
            onChange={(v) => setForm((f) => ({ ...f, warehouse_id: v }), ['warehouse_id'])}
            onCreate={(name) => quickCreate('/warehouses', name, warehouses.reload)}
            {...warehouses.select}
          />
          <div className="grid grid-cols-2 gap-3">
            <div title={consumed ? t('docs.lock.tooltip') : undefined}>
              <NumberField
                label={t('openingStock.quantity')}
                required
                value={form.quantity}
                min={minQty}
                decimals={caches.mustRound.has(normUnit(form.unit || baseUnit)) ? 0 : 2}
                error={errs.quantity}
                onChange={(q) => setForm((f) => ({ ...f, quantity: q }), ['quantity'])}
              />
              {consumed && <p className="mt-0.5 text-xs text-warning">{consumedText(minQty)}</p>}
            </div>
            {units.length > 1 ? (
              <SelectField
                label={t('openingStock.unit')}
                searchable={false}
                options={units.map((u) => ({ value: u, label: u }))}
                value={form.unit}
                disabled={consumed}
                onChange={setUnit}
              />
            ) : (
              <Input label={t('openingStock.unit')} value={baseUnit} disabled readOnly />
            )}
          </div>
          <MoneyField
            label={`${t('openingStock.cost')} (₫)`}
            value={form.unit_cost}
            min={0}
            onChange={(c) => setForm((f) => ({ ...f, unit_cost: c }))}
          />
          {hasExpiry && (
            <DateField
              label={t('openingStock.expiry')}
              value={form.expires_at}
              onChange={(v) => setForm((f) => ({ ...f, expires_at: v }))}
            />
          )}
          <div className="flex items-end gap-2" title={lotLocked ? t('openingStock.lotConsumed') : undefined}>
            <Input
              className="flex-1"
              label={t('openingStock.lot')}
              value={form.lot_serial}
              placeholder={t('openingStock.lotPlaceholder')}
              disabled={lotLocked || consumed}
              error={errs.lot_serial}
              onChange={(e) => setForm((f) => ({ ...f, lot_serial: e.target.value }), ['lot_serial'])}
            />
            <Button
              variant="outline"
              disabled={lotLocked || consumed}
              onClick={() => setForm((f) => ({ ...f, lot_serial: autoLotName() }), ['lot_serial'])}
            >
              {t('openingStock.autoLot')}
            </Button>
          </div>
          {form.quantity > 0 && form.unit_cost > 0 && (
            <p className="text-sm">
              {t('openingStock.totalValue')} <b>{formatMoney(form.quantity * form.unit_cost)}</b>
            </p>
          )}
          {status && (
            <p role="alert" data-refusal="" className="text-sm text-destructive">
              {status}
            </p>
          )}
        </div>
      </div>
      {quick !== null && (
        <QuickProductDialog
          initialName={quick}
          onClose={() => setQuick(null)}
          onCreated={(np) => {
            addCreated(np)
            setForm((f) => ({ ...f, product_id: np.id, unit: np.unit ?? '' }))
            setQuick(null)
            void products.reload()
          }}
        />
      )}
    </Modal>
  )
}
