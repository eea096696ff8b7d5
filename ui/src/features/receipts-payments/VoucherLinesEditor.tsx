import { useRef, useState, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { Plus, Trash2 } from 'lucide-react'
import { Button } from '../../components/Button'
import { MoneyField } from '../../components/NumberField'
import { SelectField, type SelectOption } from '../../components/SelectField'
import { formatDate, formatMoney } from '../../lib/format'
import { kindOptions, newLine, switchKind, tickedSumNote, type LineKind, type OpenOrder, type VoucherForm, type VoucherKind, type VoucherLine } from './voucher'

const L = 'operations.voucherLines'
const NEW_CODE = '__new_code__'

export interface ExpenseCode {
  id: string
  code?: string | null
  name: string
  is_active?: boolean
}

export const codeLabel = (c: ExpenseCode) => (c.code ? `${c.code} - ${c.name}` : c.name)

/** The cells that take the focus in order: the first enabled control of each cell. */
function cellControls(root: HTMLElement | null): HTMLElement[] {
  if (!root) return []
  return Array.from(root.querySelectorAll<HTMLElement>('td[data-cell]'))
    .map((td) => td.querySelector<HTMLElement>('button[role="combobox"], input'))
    .filter((el): el is HTMLElement => !!el && !(el as HTMLButtonElement).disabled)
}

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
          e.stopPropagation()
          if (e.key === 'Enter') {
            e.preventDefault()
            void run()
          } else if (e.key === 'Escape') onCancel()
        }}
        className="h-8 min-w-0 flex-1 rounded border px-2 text-sm"
      />
      <Button size="sm" disabled={busy} onClick={() => void run()}>{t(`${L}.create`)}</Button>
      <Button size="sm" variant="outline" disabled={busy} onClick={onCancel}>{t(`${L}.cancel`)}</Button>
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
  onLines: (lines: VoucherLine[]) => void
  onCreateCode: (name: string) => Promise<string | null>
  onOrderSearch: (text: string) => void
}

/** The business lines of a voucher: kind, code, order, amount and note per line. */
export function VoucherLinesEditor({ kind, form, readOnly, showOrders, offered, orderNos, codes, lineErrors, general, onLines, onCreateCode, onOrderSearch }: LinesEditorProps) {
  const { t } = useTranslation()
  const body = useRef<HTMLTableSectionElement>(null)
  const [newCodeFor, setNewCodeFor] = useState<number | null>(null)
  const kinds = kindOptions(kind, form.type)
  const usedCodes = new Set(form.lines.map((l) => l.expense_code_id).filter(Boolean))
  const codeChoices = codes.filter((c) => c.is_active !== false || usedCodes.has(c.id))

  const set = (key: number, patch: Partial<VoucherLine> | ((l: VoucherLine) => VoucherLine)) =>
    onLines(form.lines.map((l) => (l.key === key ? (typeof patch === 'function' ? patch(l) : { ...l, ...patch }) : l)))
  const addLine = (focus: boolean) => {
    const line = newLine(kinds[0]?.value ?? 'other')
    onLines([...form.lines, line])
    if (focus) setTimeout(() => body.current?.querySelector<HTMLElement>(`tr[data-line="${line.key}"] td[data-cell] button, tr[data-line="${line.key}"] td[data-cell] input`)?.focus(), 0)
  }
  const remove = (key: number) => {
    const rest = form.lines.filter((l) => l.key !== key)
    onLines(rest.length ? rest : [newLine(kinds[0]?.value ?? 'other')])
  }

  // Enter or Tab walks the cells like a spreadsheet; past the last cell a new line starts.
  const onKey = (e: KeyboardEvent<HTMLTableSectionElement>) => {
    if (readOnly || (e.key !== 'Enter' && e.key !== 'Tab') || e.shiftKey) return
    const controls = cellControls(body.current)
    const at = controls.indexOf(e.target as HTMLElement)
    if (at < 0) return
    e.preventDefault()
    if (at + 1 < controls.length) controls[at + 1].focus()
    else addLine(true)
  }

  const orderOptions = (l: VoucherLine): SelectOption[] => {
    const opts: SelectOption[] = [{ value: '', label: t(`${L}.autoOrder`) }]
    for (const o of offered) opts.push({ value: o.id, label: `${o.order_no} — ${t(`${L}.orderLeft`, { amount: formatMoney(o.remaining) })}` })
    if (l.order_id && !offered.some((o) => o.id === l.order_id)) opts.push({ value: l.order_id, label: orderNos[l.order_id] ?? l.order_id })
    return opts
  }

  const total = form.lines.reduce((s, l) => s + (l.amount || 0), 0)
  return (
    <section aria-label={t(`${L}.linesTitle`)} className="min-w-0">
      <h3 className="mb-2 text-sm font-semibold">{t(`${L}.linesTitle`)}</h3>
      <div className="tbl-wrap">
        <table className="tbl tbl-compact">
          <thead>
            <tr>
              <th scope="col" className="w-12">{t(`${L}.colNo`)}</th>
              <th scope="col">{t(`${L}.colKind`)}</th>
              <th scope="col">{t(`${L}.colCode`)}</th>
              {showOrders && <th scope="col">{t(`${L}.colOrder`)}</th>}
              <th scope="col" className="text-right">{t(`${L}.colAmount`)}</th>
              <th scope="col">{t(`${L}.colNote`)}</th>
              {!readOnly && <th scope="col" aria-label={t(`${L}.removeLine`)} />}
            </tr>
          </thead>
          <tbody ref={body} onKeyDown={onKey}>
            {form.lines.map((l, i) => {
              const n = i + 1
              const codeEnabled = !readOnly && l.line_kind !== 'debt'
              const codeOpts: SelectOption[] = [
                { value: '', label: l.line_kind === 'other' ? t(`${L}.noCategory`) : t(`${L}.chooseCode`) },
                ...codeChoices.map((c) => ({ value: c.id, label: codeLabel(c) })),
                ...(l.expense_code_id && !codeChoices.some((c) => c.id === l.expense_code_id) ? [{ value: l.expense_code_id, label: l.expense_code_id }] : []),
                ...(readOnly ? [] : [{ value: NEW_CODE, label: t(`${L}.newCode`) }]),
              ]
              return (
                <tr key={l.key} data-line={l.key}>
                  <td className="text-center text-muted-foreground">{n}</td>
                  <td data-cell className="min-w-36">
                    <SelectField
                      ariaLabel={`${t(`${L}.colKind`)} ${n}`}
                      searchable={false}
                      options={kinds.map((k) => ({ value: k.value, label: t(`${L}.${k.text}`) }))}
                      value={l.line_kind}
                      disabled={readOnly}
                      onChange={(v) => set(l.key, (x) => switchKind(x, v as LineKind))}
                    />
                  </td>
                  <td data-cell className="min-w-48">
                    <SelectField
                      ariaLabel={`${t(`${L}.colCode`)} ${n}`}
                      options={codeOpts}
                      value={l.expense_code_id}
                      placeholder={codeEnabled ? undefined : '—'}
                      disabled={!codeEnabled}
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
                  </td>
                  {showOrders && (
                    <td data-cell className="min-w-56">
                      {readOnly && l.line_kind === 'debt' && !l.order_id ? (
                        <span className="text-sm text-muted-foreground">{t(`${L}.autoOrder`)}</span>
                      ) : (
                        <SelectField
                          ariaLabel={`${t(`${L}.colOrder`)} ${n}`}
                          options={orderOptions(l)}
                          value={l.order_id}
                          placeholder={l.line_kind === 'debt' ? t(`${L}.autoOrder`) : '—'}
                          disabled={readOnly || l.line_kind !== 'debt'}
                          onSearchChange={onOrderSearch}
                          onChange={(v) => {
                            const o = offered.find((x) => x.id === v)
                            set(l.key, (x) => ({ ...x, order_id: v, allocate_to_orders: undefined, amount: x.amount === 0 && o ? o.remaining : x.amount }))
                          }}
                        />
                      )}
                    </td>
                  )}
                  <td data-cell className="text-right">
                    <MoneyField ariaLabel={`${t(`${L}.colAmount`)} ${n}`} value={l.amount} min={0} autoWidth minChars={10} disabled={readOnly} onChange={(v) => set(l.key, { amount: v })} />
                    {lineErrors[l.key] && <p className="mt-1 text-left text-xs text-destructive">{lineErrors[l.key]}</p>}
                  </td>
                  <td data-cell className="min-w-40">
                    <input
                      aria-label={`${t(`${L}.colNote`)} ${n}`}
                      value={l.note}
                      disabled={readOnly}
                      onChange={(e) => set(l.key, { note: e.target.value })}
                      className="h-9 w-full rounded-lg border px-2 disabled:opacity-60"
                    />
                  </td>
                  {!readOnly && (
                    <td>
                      <button type="button" aria-label={`${t(`${L}.removeLine`)} ${n}`} title={t(`${L}.removeLine`)} className="rounded p-1 text-destructive hover:bg-accent" onClick={() => remove(l.key)}>
                        <Trash2 className="h-4 w-4" />
                      </button>
                    </td>
                  )}
                </tr>
              )
            })}
          </tbody>
        </table>
      </div>
      <div className="mt-2 flex items-center justify-between gap-3">
        {!readOnly ? (
          <Button variant="outline" size="sm" onClick={() => addLine(false)}>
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
      {general && <p role="alert" className="mt-1 text-sm text-destructive">{general}</p>}
    </section>
  )
}

/** The party's open orders with a tick box each; a tick adds a debt line for the order. */
export function OpenOrderPicker({ kind, form, offered, onTick, onUntick }: { kind: VoucherKind; form: VoucherForm; offered: OpenOrder[]; onTick: (o: OpenOrder) => void; onUntick: (id: string) => void }) {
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
                  <input type="checkbox" checked={ticked} onChange={(e) => (e.target.checked ? onTick(o) : onUntick(o.id))} />
                  <span className="font-mono">{o.order_no}</span>
                  <span className="text-muted-foreground">{formatDate(o.order_date)}</span>
                  <span className="ml-auto tabular-nums">{formatMoney(o.remaining)}</span>
                </label>
              </li>
            )
          })}
        </ul>
      )}
      {note !== null && <p className="mt-2 text-sm text-info">{t(`${L}.tickedSum`, { amount: formatMoney(note).replace(/\u00a0₫$/, '') })}</p>}
    </section>
  )
}
