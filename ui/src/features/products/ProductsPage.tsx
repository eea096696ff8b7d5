import { useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Package, Plus, Trash2 } from 'lucide-react'
import { errorText, isBlockedError } from '../../api/errors'
import type { PickerSelectState } from '../../api/pickers'
import { useManualCodesAllowed } from '../../api/shared-hooks'
import type { Column } from '../../components/DataTable'
import { Button } from '../../components/Button'
import { Input } from '../../components/Input'
import { MoneyField, NumberField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { Switch } from '../../components/ConfirmDialog'
import { CodeChip } from '../../components/CodeChip'
import { ProductThumb } from '../../components/ProductThumb'
import { formatMoney, formatNumber } from '../../lib/format'
import { DocRowActions } from '../../components/document/rowCells'
import { ImportExcelDialog } from '../../components/import/ImportExcelDialog'
import { createGroup, useStatusLine } from '../../components/master/parts'
import {
  ActiveSwitchLine,
  GroupedMasterView,
  MasterFormDrawer,
  useGroupedMaster,
} from '../../components/master/masterList'
import { checkUnitRows, unitsSummary, unitsToSend, type UnitRow } from './units'
import {
  createUnit,
  fetchProduct,
  PRODUCT_GROUPS_PATH,
  PRODUCTS_PATH,
  productDeletedNotice,
  saveProduct,
  uploadProductImage,
  useUnits,
  type Product,
  type UnitItem,
} from './api'

const blank: Product = {
  code: '',
  name: '',
  unit: '',
  default_price: 0,
  color: '',
  product_group_id: null,
  track_lot_serial: false,
  has_expiry: false,
  min_stock: 0,
  note: '',
  is_active: true,
  units: [],
}

/** The colour swatch: the free text reaches the page only as one React style value, never as class or style text. */
export function ColorSwatch({ color }: { color?: string | null }) {
  const text = String(color ?? '')
  if (!text) return <>—</>
  return (
    <span className="inline-flex items-center gap-1.5">
      <span aria-hidden className="inline-block h-3 w-3 rounded-full border" style={{ backgroundColor: text }} />
      <span>{text}</span>
    </span>
  )
}

type ProductText = (x: string, o?: Record<string, unknown>) => string

function useProductText(): ProductText {
  const { t } = useTranslation()
  return (x, o) => t(`md.products.${x}`, o ?? {})
}

/**
 * The form over the product and its conversion units: the row at once, then
 * the stored product as the server reads it. A field's error leaves as soon
 * as that field changes.
 */
function useProductForm(row: Product | null) {
  const [form, setForm] = useState<Product>(() => (row ? { ...blank, ...row } : { ...blank }))
  const [rows, setRows] = useState<UnitRow[]>(() => (row?.units ?? []).filter((u) => !u.is_base))
  const [errors, setErrors] = useState<{ name?: string; unit?: string }>({})
  const set = (patch: Partial<Product>) => {
    setForm((f) => ({ ...f, ...patch }))
    setErrors((e) =>
      Object.keys(patch).some((k) => k in e) ? Object.fromEntries(Object.entries(e).filter(([k]) => !(k in patch))) : e,
    )
  }

  useEffect(() => {
    if (!row?.id) return
    let live = true
    fetchProduct(row.id).then(
      (d) => {
        if (!live || !d) return
        if (d.product) setForm({ ...blank, ...d.product })
        if (Array.isArray(d.units)) setRows(d.units.filter((u) => !u.is_base))
      },
      () => undefined,
    )
    return () => {
      live = false
    }
  }, [row?.id])
  return { form, set, rows, setRows, errors, setErrors }
}

/** The chosen picture shown before it is uploaded; its address is let go with it. */
function useFilePreview(file: File | null): string | null {
  const [filePreview, setFilePreview] = useState<string | null>(null)
  useEffect(() => {
    if (!file) return setFilePreview(null)
    const url = URL.createObjectURL(file)
    setFilePreview(url)
    return () => URL.revokeObjectURL(url)
  }, [file])
  return filePreview
}

interface Pickers {
  groups: { id: string; name: string }[]
  reloadGroups: () => Promise<void>
  groupsSelect: PickerSelectState
  units: UnitItem[]
  unitsSelect: PickerSelectState
  /** A unit typed in a select: its stored name, or null when it could not be made. */
  ensureUnit: (name: string) => Promise<string | null>
  showStatus: (text: string) => void
}

/** Code, name, group, unit, price, colour and minimum stock. */
function ProductMainFields({
  form,
  set,
  errors,
  pickers,
}: {
  form: Product
  set: (patch: Partial<Product>) => void
  errors: { name?: string; unit?: string }
  pickers: Pickers
}) {
  const { t } = useTranslation()
  const k = useProductText()
  const manual = useManualCodesAllowed()
  const { groups, reloadGroups, groupsSelect, units, unitsSelect, ensureUnit, showStatus } = pickers
  return (
    <>
      <div>
        <Input
          label={k('fCode')}
          disabled={!manual}
          placeholder={t('md.common.auto')}
          value={String(form.code ?? '')}
          onChange={(e) => set({ code: e.target.value })}
        />
        {!manual && <p className="mt-1 text-xs text-muted-foreground">{t('md.common.codeHint')}</p>}
      </div>
      <Input
        label={k('fName')}
        required
        value={form.name}
        error={errors.name}
        onChange={(e) => set({ name: e.target.value })}
      />
      <SelectField
        label={k('fGroup')}
        value={String(form.product_group_id ?? '')}
        onChange={(v) => set({ product_group_id: v || null })}
        options={[{ value: '', label: t('md.common.none') }, ...groups.map((g) => ({ value: g.id, label: g.name }))]}
        onCreate={(name) => createGroup(PRODUCT_GROUPS_PATH, name, reloadGroups, showStatus, k('errSave'))}
        createLabel={(name) => t('md.common.addQuoted', { name })}
        {...groupsSelect}
      />
      <SelectField
        label={k('fUnit')}
        required
        error={errors.unit}
        placeholder={k('fUnitPlaceholder')}
        value={form.unit}
        onChange={(v) => set({ unit: v })}
        options={units.map((u) => ({ value: u.name, label: u.name }))}
        onCreate={(name) => ensureUnit(name)}
        createLabel={(name) => t('md.common.addQuoted', { name })}
        {...unitsSelect}
      />
      <MoneyField
        label={k('fPrice')}
        min={0}
        value={Number(form.default_price ?? 0)}
        onChange={(n) => set({ default_price: n })}
      />
      <Input
        label={k('fColor')}
        placeholder={k('fColorPlaceholder')}
        value={String(form.color ?? '')}
        onChange={(e) => set({ color: e.target.value })}
      />
      <NumberField
        label={k('fMinStock')}
        decimals={2}
        min={0}
        value={Number(form.min_stock ?? 0)}
        onChange={(n) => set({ min_stock: n })}
      />
    </>
  )
}

/** The picture, the lot and expiry ticks, the note and (when editing) the active switch. */
function ProductMoreFields({
  form,
  set,
  editing,
  filePreview,
  onFile,
}: {
  form: Product
  set: (patch: Partial<Product>) => void
  editing: boolean
  filePreview: string | null
  onFile: (file: File | null) => void
}) {
  const k = useProductText()
  return (
    <>
      <div>
        <span className="mb-1 block text-xs font-medium text-muted-foreground">{k('fImage')}</span>
        <div className="flex items-center gap-3">
          {filePreview ? (
            <img src={filePreview} alt={k('fImage')} className="h-16 w-16 rounded object-cover" />
          ) : (
            <ProductThumb filename={form.image_filename} size={64} alt={k('fImage')} />
          )}
          <input
            type="file"
            accept="image/*"
            aria-label={k('fImage')}
            onChange={(e) => onFile(e.target.files?.[0] ?? null)}
            className="text-xs"
          />
        </div>
        <p className="mt-1 text-xs text-muted-foreground">{k('imageHint')}</p>
      </div>
      <div className="flex flex-wrap gap-4 text-sm sm:col-span-2">
        <label className="inline-flex items-center gap-2">
          <input
            type="checkbox"
            checked={!!form.track_lot_serial}
            onChange={(e) => set({ track_lot_serial: e.target.checked })}
          />
          {k('fLot')}
        </label>
        <label className="inline-flex items-center gap-2">
          <input type="checkbox" checked={!!form.has_expiry} onChange={(e) => set({ has_expiry: e.target.checked })} />
          {k('fExpiry')}
        </label>
      </div>
      <p className="text-xs text-muted-foreground sm:col-span-2">{k('costNote')}</p>
      <Input
        className="sm:col-span-2"
        label={k('fNote')}
        value={String(form.note ?? '')}
        onChange={(e) => set({ note: e.target.value })}
      />
      {editing && (
        <ActiveSwitchLine
          active={form.is_active !== false}
          activeText={k('active')}
          inactiveText={k('inactive')}
          onChange={(v) => set({ is_active: v })}
        />
      )}
    </>
  )
}

const factorText = (f: number) => (f > 0 ? formatNumber(f, 3) : '?')

/** One conversion unit: its name, how many base units it holds, its price, and the sentence that reads them back. */
function UnitRowEditor({
  r,
  i,
  base,
  mark,
  options,
  unitsSelect,
  ensureUnit,
  onName,
  onChange,
  onRemove,
}: {
  r: UnitRow
  i: number
  base: string
  mark?: string
  options: { value: string; label: string }[]
  unitsSelect: PickerSelectState
  ensureUnit: (name: string) => Promise<string | null>
  onName: (name: string) => void
  onChange: (patch: Partial<UnitRow>) => void
  onRemove: () => void
}) {
  const k = useProductText()
  const name = r.unit_name.trim()
  const baseName = base || k('baseFallback')
  const preview = r.is_base
    ? k('previewBase')
    : name && r.conversion_factor > 0
      ? k('preview', {
          unit: name,
          factor: factorText(r.conversion_factor),
          base: baseName,
          price: formatMoney(r.unit_price),
        })
      : k('previewEmpty')
  return (
    <div className="rounded-lg border p-2">
      <div className="flex flex-wrap items-center gap-2">
        <SelectField
          className="w-48"
          ariaLabel={`${k('unitName')} ${i + 1}`}
          placeholder={k('unitName')}
          error={mark}
          value={r.unit_name}
          onChange={onName}
          options={options}
          onCreate={(typed) => ensureUnit(typed)}
          createLabel={(typed) => k('createUnit', { name: typed })}
          {...unitsSelect}
        />
        <span>=</span>
        <NumberField
          ariaLabel={`${k('factor')} ${i + 1}`}
          decimals={3}
          min={0}
          autoWidth
          value={r.conversion_factor}
          onChange={(n) => onChange({ conversion_factor: n })}
        />
        <span>{baseName}</span>
        <span>· {k('priceWord')}</span>
        <MoneyField
          ariaLabel={`${k('unitPrice')} ${i + 1}`}
          min={0}
          autoWidth
          value={r.unit_price}
          onChange={(n) => onChange({ unit_price: n })}
        />
        <button
          type="button"
          aria-label={`${k('deleteUnit')} ${i + 1}`}
          className="rounded p-1 text-destructive hover:bg-accent"
          onClick={onRemove}
        >
          <Trash2 className="h-4 w-4" aria-hidden />
        </button>
      </div>
      <p className="mt-1 text-xs text-muted-foreground">
        {k('direction')}:{' '}
        {k('directionText', { unit: name || '?', factor: factorText(r.conversion_factor), base: baseName })}
      </p>
      <p className="text-xs">{preview}</p>
    </div>
  )
}

/** The conversion units section: the base unit, one editor per unit, the section's refusal and "add a unit". */
function ConversionUnits({
  form,
  rows,
  setRows,
  marks,
  setMarks,
  unitsMsg,
  pickers,
}: {
  form: Product
  rows: UnitRow[]
  setRows: (change: (rows: UnitRow[]) => UnitRow[]) => void
  marks: Record<number, string>
  setMarks: (change: Record<number, string> | ((m: Record<number, string>) => Record<number, string>)) => void
  unitsMsg: string
  pickers: Pickers
}) {
  const k = useProductText()
  const { units, unitsSelect, ensureUnit } = pickers
  const base = form.unit.trim()
  const setRow = (i: number, patch: Partial<UnitRow>) =>
    setRows((rs) => rs.map((r, j) => (j === i ? { ...r, ...patch } : r)))
  const unitOptions = (i: number) => {
    const usedElsewhere = new Set(
      rows
        .filter((_, j) => j !== i)
        .map((r) => r.unit_name.trim().toLowerCase())
        .filter(Boolean),
    )
    return units
      .filter((u) => u.name.toLowerCase() !== base.toLowerCase() && !usedElsewhere.has(u.name.toLowerCase()))
      .map((u) => ({ value: u.name, label: u.name }))
  }
  return (
    <section aria-label={k('unitsTitle')} className="mt-5 max-w-4xl rounded-xl border p-3">
      <h3 className="font-semibold">{k('unitsTitle')}</h3>
      <p className="text-xs text-muted-foreground">{k('unitsHint')}</p>
      <p className="mt-2 rounded-lg bg-muted px-3 py-2 text-sm">
        <span className="font-medium">{k('baseLabel')}</span>{' '}
        {base ? k('baseInfo', { unit: base, price: formatMoney(form.default_price) }) : k('baseMissing')}
      </p>
      {rows.length === 0 && <p className="mt-2 text-sm text-muted-foreground">{k('noUnits')}</p>}
      <div className="mt-2 grid gap-3">
        {rows.map((r, i) => (
          <UnitRowEditor
            key={i}
            r={r}
            i={i}
            base={base}
            mark={marks[i]}
            options={unitOptions(i)}
            unitsSelect={unitsSelect}
            ensureUnit={ensureUnit}
            onName={(v) => {
              setRow(i, { unit_name: v })
              setMarks((m) => {
                const next = { ...m }
                delete next[i]
                return next
              })
            }}
            onChange={(patch) => setRow(i, patch)}
            onRemove={() => {
              setRows((rs) => rs.filter((_, j) => j !== i))
              setMarks({})
            }}
          />
        ))}
      </div>
      {unitsMsg && (
        <p role="alert" className="mt-2 text-sm text-destructive">
          {unitsMsg}
        </p>
      )}
      <Button
        variant="outline"
        size="sm"
        className="mt-2"
        onClick={() => setRows((rs) => [...rs, { unit_name: '', conversion_factor: 1, unit_price: 0 }])}
      >
        <Plus className="h-4 w-4" aria-hidden />
        {k('addUnit')}
      </Button>
    </section>
  )
}

function ProductForm({
  row,
  groups,
  reloadGroups,
  groupsSelect,
  units,
  reloadUnits,
  unitsSelect,
  onClose,
  onSaved,
}: {
  row: Product | null
  groups: { id: string; name: string }[]
  reloadGroups: () => Promise<void>
  groupsSelect: PickerSelectState
  units: UnitItem[]
  reloadUnits: () => Promise<void>
  unitsSelect: PickerSelectState
  onClose: () => void
  onSaved: (imageError?: string) => void
}) {
  const { t } = useTranslation()
  const k = useProductText()
  const manual = useManualCodesAllowed()
  const status = useStatusLine()
  const { form, set, rows, setRows, errors, setErrors } = useProductForm(row)
  const [marks, setMarks] = useState<Record<number, string>>({})
  const [unitsMsg, setUnitsMsg] = useState('')
  const [saving, setSaving] = useState(false)
  const [file, setFile] = useState<File | null>(null)
  const filePreview = useFilePreview(file)
  const editing = !!row?.id

  /** A unit typed in a select: the catalogue's spelling when it exists in another case, else a new unit. */
  const ensureUnit = async (name: string): Promise<string | null> => {
    const typed = name.trim()
    const same = units.find((u) => u.name.toLowerCase() === typed.toLowerCase())
    if (same) return same.name
    try {
      await createUnit(typed)
      await reloadUnits()
      return typed
    } catch (e) {
      if (!isBlockedError(e)) status.show(errorText(e, k('errSave')))
      return null
    }
  }

  const save = async () => {
    const errs: { name?: string; unit?: string } = {}
    if (!form.name.trim()) errs.name = k('errName')
    if (!form.unit.trim()) errs.unit = k('errUnit')
    setErrors(errs)
    if (Object.keys(errs).length) return
    const check = checkUnitRows(rows, form.unit, t)
    setMarks(check.marks)
    setUnitsMsg(check.message)
    if (check.message) return
    setSaving(true)
    let id = row?.id
    try {
      const body: Record<string, unknown> = { ...form, units: unitsToSend(rows) }
      if (!manual || !String(body.code ?? '').trim()) delete body.code
      id = await saveProduct(editing ? id : undefined, body)
    } catch (e) {
      setSaving(false)
      if (!isBlockedError(e)) status.show(errorText(e, k('errSave')))
      return
    }
    let imageError: string | undefined
    if (file && id) {
      try {
        await uploadProductImage(id, file)
      } catch (e) {
        imageError = errorText(e, k('errImage'))
      }
    }
    setSaving(false)
    onSaved(imageError)
  }

  const pickers: Pickers = {
    groups,
    reloadGroups,
    groupsSelect,
    units,
    unitsSelect,
    ensureUnit,
    showStatus: status.show,
  }
  return (
    <MasterFormDrawer
      title={editing ? k('editTitle') : k('addTitle')}
      statusNode={status.node}
      saving={saving}
      onClose={onClose}
      onSave={() => void save()}
    >
      <div className="grid max-w-4xl gap-3 sm:grid-cols-2">
        <ProductMainFields form={form} set={set} errors={errors} pickers={pickers} />
        <ProductMoreFields form={form} set={set} editing={editing} filePreview={filePreview} onFile={setFile} />
      </div>
      <ConversionUnits
        form={form}
        rows={rows}
        setRows={setRows}
        marks={marks}
        setMarks={setMarks}
        unitsMsg={unitsMsg}
        pickers={pickers}
      />
    </MasterFormDrawer>
  )
}

export function ProductsPage() {
  const { t } = useTranslation()
  const k = (x: string, o?: Record<string, unknown>) => t(`md.products.${x}`, o ?? {})
  const manual = useManualCodesAllowed()
  const m = useGroupedMaster<Product>({
    path: PRODUCTS_PATH,
    groupsPath: PRODUCT_GROUPS_PATH,
    entity: 'products',
    k,
    deletedNotice: productDeletedNotice,
  })
  const { units, reload: reloadUnits, select: unitsSelect } = useUnits()
  const { status, list, groups, reloadGroups, editing, open, toggle, rename, remove } = m

  const dash = (v: unknown) => (v === null || v === undefined || v === '' ? '—' : String(v))
  const columns: Column<Product>[] = [
    {
      key: 'image_filename',
      title: k('colImage'),
      sortable: false,
      render: (v, r) => (v ? <ProductThumb filename={String(v)} alt={r.name} /> : '—'),
    },
    {
      key: 'code',
      title: k('colCode'),
      render: (v, r) => (
        <CodeChip
          code={v as string}
          canRename={manual}
          promptTitle={k('renamePrompt', { code: String(v ?? '') })}
          onRename={(c) => rename(r, c)}
        />
      ),
    },
    { key: 'name', title: k('colName') },
    { key: 'unit', title: k('colUnit') },
    { key: 'product_group_name', title: k('colGroup'), render: dash },
    { key: 'default_price', title: k('colPrice'), align: 'right', render: (v) => formatMoney(Number(v ?? 0)) },
    { key: 'track_lot_serial', title: k('colLot'), render: (v) => (v ? t('md.common.yes') : t('md.common.no')) },
    { key: 'color', title: k('colColor'), defaultHidden: true, render: (v) => <ColorSwatch color={v as string} /> },
    {
      key: 'min_stock',
      title: k('colMinStock'),
      defaultHidden: true,
      align: 'right',
      render: (v) => formatNumber(Number(v ?? 0), 2),
    },
    { key: 'units', title: k('colUnits'), defaultHidden: true, sortable: false, render: (v) => unitsSummary(v) || '—' },
    { key: 'has_expiry', title: k('colExpiry'), defaultHidden: true, render: (v) => (v ? '✓' : '—') },
    { key: 'note', title: k('colNote'), defaultHidden: true, render: dash },
    {
      key: 'is_active',
      title: t('md.common.status'),
      render: (v, r) => (
        <Switch checked={v !== false} label={`${t('md.common.status')}: ${r.name}`} onChange={() => void toggle(r)} />
      ),
    },
    {
      key: 'actions',
      render: (_v, r) => <DocRowActions name={r.name} onEdit={() => open(r)} onDelete={() => void remove(r)} />,
    },
  ]

  return (
    <GroupedMasterView m={m} icon={Package} k={k} tableId="products" columns={columns}>
      {editing && (
        <ProductForm
          key={editing.key}
          row={editing.row}
          groups={groups}
          reloadGroups={reloadGroups}
          groupsSelect={m.groupsSelect}
          units={units}
          reloadUnits={reloadUnits}
          unitsSelect={unitsSelect}
          onClose={m.close}
          onSaved={(imageError) => {
            m.close()
            list.refetch()
            if (imageError) status.show(imageError)
          }}
        />
      )}
      <ImportExcelDialog
        open={m.importing}
        kind="products"
        onClose={() => m.setImporting(false)}
        onDone={() => {
          list.refetch()
          void reloadGroups()
          void reloadUnits()
        }}
      />
    </GroupedMasterView>
  )
}
