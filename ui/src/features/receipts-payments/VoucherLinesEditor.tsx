import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import { Plus, Trash2 } from 'lucide-react'
import { Button } from '../../components/Button'
import { MoneyField } from '../../components/NumberField'
import { SelectField, type SelectOption } from '../../components/SelectField'
import { focusLastLine, LineGrid, type LineColumn } from '../../components/document/LineGrid'
import { formatDate, formatMoney } from '../../lib/format'
import {
  codeLabel,
  kindOptions,
  newLine,
  switchKind,
  tickedSumNote,
  type ExpenseCode,
  type LineKind,
  type OpenOrder,
  type VoucherForm,
  type VoucherKind,
  type VoucherLine,
} from './model'

const L = 'operations.voucherLines'
const NEW_CODE = '__new_code__'

function NewCodeBox({ onCreate, onCancel }: { onCreate: (name: string) => Promise<void>; onCancel: () => void }) {
  const { t } = useTranslation()
  const [name, setName] = useState('')
  const [busy, setBusy] = useState(false)
  const run = async () => {
    if (!name.trim() || busy) return
    setBusy(true)
    try {
      await onCreate(name.trim())
    } finally {
      setBusy(false)
    }
  }
  return (
    <div className="mt-1 flex items-center gap-1">
      <input
        autoFocus
        aria-label={t(`${L}.newCodePlaceholder`)}
        placeholder={t(`${L}.newCodePlaceholder`)}
        value={name}
        disabled={busy}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          // The box answers Enter and Escape itself: neither may walk the grid or close the drawer.
          e.stopPropagation()
          if (e.key === 'Enter') {
            e.preventDefault()
            void run()
          } else if (e.key === 'Escape') {
            e.preventDefault()
            onCancel()
          }
        }}
        className="h-8 min-w-0 flex-1 rounded border px-2 text-sm"
      />
      <Button size="sm" disabled={busy} onClick={() => void run()}>
        {t(`${L}.create`)}
      </Button>
      <Button size="sm" variant="outline" disabled={busy} onClick={onCancel}>
        {t(`${L}.cancel`)}
      </Button>
    </div>
  )
}

export interface LinesEditorProps {
  kind: VoucherKind
  form: VoucherForm
  readOnly: boolean
  showOrders: boolean
  offered: OpenOrder[]
  orderNos: Record<string, string>
  codes: ExpenseCode[]
  lineErrors: Record<number, string>
  general?: string
  /** The line at fault and its cell, for the focus after a refused save. */
  invalid?: { line: number; column: string } | null
  onLines: (lines: VoucherLine[]) => void
  onCreateCode: (name: string) => Promise<string | null>
  onOrderSearch: (text: string) => void
}

// Widths that hold the whole choice or amount ("BH-202612-0001 — còn
// 800.000 ₫") at 1366 px with the open-order picker beside the table; the
// note takes what is left and goes under the line when even that is short.
const W = { kind: 170, code: 200, order: 330, amount: 150, note: 160, remove: 40 }

type SetLine = (key: number, patch: Partial<VoucherLine> | ((l: VoucherLine) => VoucherLine)) => void

/** A line's expense code, with "new code" opening a name box under the picker. */
function CodeCell({
  l,
  name,
  options,
  readOnly,
  newCodeFor,
  setNewCodeFor,
  set,
  onCreateCode,
}: {
  l: VoucherLine
  name: string
  options: SelectOption[]
  readOnly: boolean
  newCodeFor: number | null
  setNewCodeFor: (key: number | null) => void
  set: SetLine
  onCreateCode: (name: string) => Promise<string | null>
}) {
  const enabled = !readOnly && l.line_kind !== 'debt'
  return (
    <div>
      <SelectField
        compact
        ariaLabel={name}
        options={options}
        value={l.expense_code_id}
        placeholder={enabled ? undefined : '—'}
        disabled={!enabled}
        onChange={(v) => (v === NEW_CODE ? setNewCodeFor(l.key) : set(l.key, { expense_code_id: v }))}
      />
      {newCodeFor === l.key && (
        <NewCodeBox
          onCancel={() => setNewCodeFor(null)}
          onCreate={async (name) => {
            const id = await onCreateCode(name)
            if (id) {
              set(l.key, { expense_code_id: id })
              setNewCodeFor(null)
            }
          }}
        />
      )}
    </div>
  )
}

/** A debt line's order; picking one fills an amount still at zero with what the order has left. */
function OrderCell({
  l,
  name,
  options,
  readOnly,
  offered,
  set,
  onOrderSearch,
}: {
  l: VoucherLine
  name: string
  options: SelectOption[]
  readOnly: boolean
  offered: OpenOrder[]
  set: SetLine
  onOrderSearch: (text: string) => void
}) {
  const { t } = useTranslation()
  if (readOnly && l.line_kind === 'debt' && !l.order_id)
    return <span className="block text-sm leading-9 text-muted-foreground">{t(`${L}.autoOrder`)}</span>
  return (
    <SelectField
      compact
      ariaLabel={name}
      options={options}
      value={l.order_id}
      placeholder={l.line_kind === 'debt' ? t(`${L}.autoOrder`) : '—'}
      disabled={readOnly || l.line_kind !== 'debt'}
      onSearchChange={onOrderSearch}
      onChange={(v) => {
        const o = offered.find((x) => x.id === v)
        set(l.key, (x) => ({
          ...x,
          order_id: v,
          allocate_to_orders: undefined,
          amount: x.amount === 0 && o ? o.remaining : x.amount,
        }))
      }}
    />
  )
}

function AmountCell({
  l,
  name,
  readOnly,
  error,
  set,
}: {
  l: VoucherLine
  name: string
  readOnly: boolean
  error?: string
  set: SetLine
}) {
  return (
    <div>
      <MoneyField
        ariaLabel={name}
        value={l.amount}
        min={0}
        autoWidth
        minChars={10}
        disabled={readOnly}
        onChange={(v) => set(l.key, { amount: v })}
      />
      {error && (
        <p data-refusal="" className="mt-1 text-left text-xs text-destructive">
          {error}
        </p>
      )}
    </div>
  )
}

/** The choices of a line's order picker: automatic, the offered orders, and the line's own when no longer offered. */
function orderOptionsOf(l: VoucherLine, offered: OpenOrder[], orderNos: Record<string, string>, t: TFunction) {
  const opts: SelectOption[] = [{ value: '', label: t(`${L}.autoOrder`) }]
  for (const o of offered)
    opts.push({ value: o.id, label: `${o.order_no} — ${t(`${L}.orderLeft`, { amount: formatMoney(o.remaining) })}` })
  if (l.order_id && !offered.some((o) => o.id === l.order_id))
    opts.push({ value: l.order_id, label: orderNos[l.order_id] ?? l.order_id })
  return opts
}

interface ColumnsContext extends LinesEditorProps {
  t: TFunction
  kinds: ReturnType<typeof kindOptions>
  codeOptions: (l: VoucherLine) => SelectOption[]
  newCodeFor: number | null
  setNewCodeFor: (key: number | null) => void
  set: SetLine
  remove: (key: number) => void
}

function lineColumns(x: ColumnsContext): (LineColumn<VoucherLine> | false)[] {
  const { t, kinds, readOnly, set } = x
  return [
    {
      key: 'kind',
      label: t(`${L}.colKind`),
      width: W.kind,
      render: (l, c) => (
        <SelectField
          compact
          ariaLabel={c.name}
          searchable={false}
          options={kinds.map((k) => ({ value: k.value, label: t(`${L}.${k.text}`) }))}
          value={l.line_kind}
          disabled={readOnly}
          onChange={(v) => set(l.key, (x) => switchKind(x, v as LineKind))}
        />
      ),
    },
    {
      key: 'code',
      label: t(`${L}.colCode`),
      width: W.code,
      render: (l, c) => (
        <CodeCell
          l={l}
          name={c.name}
          options={x.codeOptions(l)}
          readOnly={readOnly}
          newCodeFor={x.newCodeFor}
          setNewCodeFor={x.setNewCodeFor}
          set={set}
          onCreateCode={x.onCreateCode}
        />
      ),
    },
    x.showOrders && {
      key: 'order',
      label: t(`${L}.colOrder`),
      width: W.order,
      render: (l, c) => (
        <OrderCell
          l={l}
          name={c.name}
          options={orderOptionsOf(l, x.offered, x.orderNos, t)}
          readOnly={readOnly}
          offered={x.offered}
          set={set}
          onOrderSearch={x.onOrderSearch}
        />
      ),
    },
    {
      key: 'amount',
      label: t(`${L}.colAmount`),
      width: W.amount,
      align: 'right',
      render: (l, c) => <AmountCell l={l} name={c.name} readOnly={readOnly} error={x.lineErrors[l.key]} set={set} />,
    },
    {
      key: 'note',
      label: t(`${L}.colNote`),
      width: W.note,
      grow: true,
      fold: 1,
      render: (l, c) => (
        <input
          aria-label={c.name}
          value={l.note}
          disabled={readOnly}
          onChange={(e) => set(l.key, { note: e.target.value })}
          className="h-9 w-full min-w-0 rounded-lg border px-2 disabled:opacity-60"
        />
      ),
    },
    !readOnly && {
      key: 'remove',
      label: t(`${L}.removeLine`),
      width: W.remove,
      bare: true,
      render: (l, c) => (
        <button
          type="button"
          aria-label={c.name}
          title={t(`${L}.removeLine`)}
          className="mt-1.5 rounded p-1 text-destructive hover:bg-accent"
          onClick={() => x.remove(l.key)}
        >
          <Trash2 className="h-4 w-4" />
        </button>
      ),
    },
  ]
}

/** The business lines of a voucher: kind, code, order, amount and note per line. */
export function VoucherLinesEditor(props: LinesEditorProps) {
  const { form, readOnly, codes, general, invalid, onLines } = props
  const { t } = useTranslation()
  const [newCodeFor, setNewCodeFor] = useState<number | null>(null)
  const kinds = kindOptions(props.kind, form.type)
  const usedCodes = new Set(form.lines.map((l) => l.expense_code_id).filter(Boolean))
  const codeChoices = codes.filter((c) => c.is_active !== false || usedCodes.has(c.id))

  const set = (key: number, patch: Partial<VoucherLine> | ((l: VoucherLine) => VoucherLine)) =>
    onLines(form.lines.map((l) => (l.key === key ? (typeof patch === 'function' ? patch(l) : { ...l, ...patch }) : l)))
  const addLine = () => onLines([...form.lines, newLine(kinds[0]?.value ?? 'other')])
  const remove = (key: number) => {
    const rest = form.lines.filter((l) => l.key !== key)
    onLines(rest.length ? rest : [newLine(kinds[0]?.value ?? 'other')])
  }

  const codeOptions = (l: VoucherLine): SelectOption[] => [
    { value: '', label: l.line_kind === 'other' ? t(`${L}.noCategory`) : t(`${L}.chooseCode`) },
    ...codeChoices.map((c) => ({ value: c.id, label: codeLabel(c) })),
    ...(l.expense_code_id && !codeChoices.some((c) => c.id === l.expense_code_id)
      ? [{ value: l.expense_code_id, label: l.expense_code_id }]
      : []),
    ...(readOnly ? [] : [{ value: NEW_CODE, label: t(`${L}.newCode`) }]),
  ]

  const columns = lineColumns({ ...props, t, kinds, codeOptions, newCodeFor, setNewCodeFor, set, remove })

  const total = form.lines.reduce((s, l) => s + (l.amount || 0), 0)
  return (
    <section aria-label={t(`${L}.linesTitle`)} className="min-w-0">
      <h3 className="mb-2 text-sm font-semibold">{t(`${L}.linesTitle`)}</h3>
      <LineGrid
        lines={form.lines}
        columns={columns}
        numberLabel={t(`${L}.colNo`)}
        walk
        onAdd={readOnly ? undefined : addLine}
        invalidLine={invalid?.line ?? null}
        invalidColumn={invalid?.column ?? null}
      />
      <div className="mt-2 flex items-center justify-between gap-3">
        {!readOnly ? (
          <Button
            variant="outline"
            size="sm"
            onClick={(e) => {
              const section = e.currentTarget.closest('section')
              addLine()
              setTimeout(() => focusLastLine(section))
            }}
          >
            <Plus className="h-4 w-4" aria-hidden />
            {t(`${L}.addLine`)}
          </Button>
        ) : (
          <span />
        )}
        <p className="text-sm">
          <span className="mr-2 font-semibold">{t(`${L}.total`)}</span>
          <span className="font-semibold tabular-nums">{formatMoney(total)}</span>
        </p>
      </div>
      {general && (
        <p role="alert" data-refusal="" className="mt-1 text-sm text-destructive">
          {general}
        </p>
      )}
    </section>
  )
}

/** The party's open orders with a tick box each; a tick adds a debt line for the order. */
export function OpenOrderPicker({
  kind,
  form,
  offered,
  onTick,
  onUntick,
}: {
  kind: VoucherKind
  form: VoucherForm
  offered: OpenOrder[]
  onTick: (o: OpenOrder) => void
  onUntick: (id: string) => void
}) {
  const { t } = useTranslation()
  const page = kind === 'receipt' ? 'operations.receipts' : 'operations.payments'
  const note = tickedSumNote(form, offered)
  return (
    <section aria-label={t(`${L}.pickerTitle`)} className="rounded-xl border p-3">
      <h3 className="mb-2 text-sm font-semibold">{t(`${L}.pickerTitle`)}</h3>
      {offered.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t(`${page}.noOpenOrders`)}</p>
      ) : (
        <ul className="max-h-48 overflow-auto text-sm">
          {offered.map((o) => {
            const ticked = form.lines.some((l) => l.line_kind === 'debt' && l.order_id === o.id)
            return (
              <li key={o.id}>
                <label className="flex cursor-pointer items-center gap-3 rounded px-1 py-1 hover:bg-accent">
                  <input
                    type="checkbox"
                    checked={ticked}
                    onChange={(e) => (e.target.checked ? onTick(o) : onUntick(o.id))}
                  />
                  <span className="code-word font-mono">{o.order_no}</span>
                  <span className="text-muted-foreground">{formatDate(o.order_date)}</span>
                  <span className="ml-auto tabular-nums">{formatMoney(o.remaining)}</span>
                </label>
              </li>
            )
          })}
        </ul>
      )}
      {note !== null && (
        <p className="mt-2 text-sm text-info">
          {t(`${L}.tickedSum`, { amount: formatMoney(note).replace(/\u00a0₫$/, '') })}
        </p>
      )}
    </section>
  )
}
