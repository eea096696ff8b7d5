import { useEffect, useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ArrowDownCircle, ArrowUpCircle, FileSpreadsheet, Plus } from 'lucide-react'
import { errorText, showNotice } from '../../api/errors'
import { usePickerList } from '../../api/pickers'
import { AttachmentsPanel } from '../../components/AttachmentsPanel'
import { Badge } from '../../components/Display'
import { Button } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../components/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { deleteWithBalanceQuestion } from '../../components/document/money'
import { useDocForm } from '../../components/document/useDocForm'
import { dayEndSeconds, dayStartSeconds, formatDate, formatMoney, todayIso } from '../../lib/format'
import type { PageEntry } from '../../layout/pages'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { quickCreate, useDocFrame, type DrawerState } from '../../components/document/frame'
import { printSavedDocument } from '../../components/document/output'
import { fetchOrder, fetchPartyDebt, fetchVoucher, sendVoucher } from './api'
import { OpenOrderPicker, VoucherLinesEditor, codeLabel, type ExpenseCode } from './VoucherLinesEditor'
import {
  SIDE,
  TYPES,
  defaultKind,
  emptyForm,
  faultCell,
  formFromRow,
  formFromStored,
  hasParty,
  kindOptions,
  lineErrorsOf,
  linesFromStored,
  newLine,
  offeredOrders,
  ordersApply,
  overpays,
  rowDate,
  rowNo,
  rowType,
  tickOrder,
  untickOrder,
  validateVoucher,
  voucherBody,
  voucherFieldErrors,
  type OpenOrder,
  type VoucherForm,
  type VoucherKind,
  type VoucherLine,
  type VoucherRow,
} from './voucher'

export type { VoucherRow } from './voucher'

const L = 'operations.voucherLines'

interface Party {
  id: string
  code?: string | null
  name: string
}

interface Account {
  id: string
  name: string
  is_active?: boolean
}

const pageKey = (kind: VoucherKind) => (kind === 'receipt' ? 'operations.receipts' : 'operations.payments')

export function typeText(kind: VoucherKind, type: string | undefined, t: (k: string) => string): string {
  const key = `type${(type ?? '').charAt(0).toUpperCase()}${(type ?? '').slice(1)}`
  return TYPES[kind].includes(type ?? '') ? t(`${pageKey(kind)}.${key}`) : (type ?? '')
}

type Frame = ReturnType<typeof useDocFrame<VoucherRow>>

interface Choices {
  customers: ReturnType<typeof usePickerList<Party>>
  suppliers: ReturnType<typeof usePickerList<Party>>
  accounts: ReturnType<typeof usePickerList<Account>>
  codes: ReturnType<typeof usePickerList<ExpenseCode>>
}

/** The party's unpaid orders: those waiting and those partly paid, oldest first, searched past the preload. */
function useOpenOrders(kind: VoucherKind, partyId: string, enabled: boolean) {
  const side = SIDE[kind]
  const base = { [side.partyKey]: partyId, sort_by: 'order_date', sort_dir: 'asc' }
  const pending = usePickerList<OpenOrder>(side.ordersPath, { ...base, status: 'pending' }, 500, enabled)
  const partial = usePickerList<OpenOrder>(side.ordersPath, { ...base, status: 'partial' }, 500, enabled)
  return {
    rows: useMemo(() => [...pending.rows, ...partial.rows], [pending.rows, partial.rows]),
    search: (text: string) => {
      pending.search(text)
      partial.search(text)
    },
  }
}

function VoucherDialog({ kind, state, frame, choices }: { kind: VoucherKind; state: DrawerState; frame: Frame; choices: Choices }) {
  const { t } = useTranslation()
  const side = SIDE[kind]
  const P = pageKey(kind)
  const row = state.row as VoucherRow | undefined
  const creating = state.mode === 'new' || state.mode === 'duplicate'
  const readOnly = state.mode === 'view'
  const [orderNos, setOrderNos] = useState<Record<string, string>>({})
  const [previous, setPrevious] = useState<Record<string, number>>({})
  const [settled, setSettled] = useState<OpenOrder[]>([])
  const [debt, setDebt] = useState<number | null>(null)
  // The row's own line stands until the voucher's lines arrive; a failed load keeps it, quietly.
  const doc = useDocForm<VoucherForm, VoucherRow>({
    mode: state.mode,
    id: state.mode === 'new' ? undefined : state.id,
    blank: () => (row && state.mode !== 'new' ? { ...formFromRow(kind, row), ...(state.mode === 'duplicate' ? { date: todayIso() } : {}) } : emptyForm(kind)),
    load: (id) => frame.load<VoucherRow>(id),
    toForm: (d, copy) => formFromStored(kind, d, copy).form,
    onLoaded: (d, copy) => {
      if (copy) return
      const { orderNos, previous } = formFromStored(kind, d, false)
      setOrderNos(orderNos)
      setPrevious(previous)
    },
    onLoadFailed: () => undefined,
  })
  const { form, setForm, errors } = doc
  const lineErrors = lineErrorsOf(errors)

  const showPicker = ordersApply(kind, form)
  const open = useOpenOrders(kind, form.entity_id, showPicker && !readOnly)
  const showOrders = showPicker || (readOnly && form.lines.some((l) => l.order_id))

  // Orders this voucher had settled in full are no longer open; editing brings them back for it.
  useEffect(() => {
    if (readOnly) return
    const ids = Object.keys(previous)
    if (ids.length === 0) return
    let live = true
    void Promise.all(ids.map((id) => fetchOrder(kind, id))).then((found) => {
      if (live) setSettled(found.filter((o): o is OpenOrder => !!o))
    })
    return () => {
      live = false
    }
  }, [previous, readOnly, kind])

  const offered = useMemo(() => offeredOrders(open.rows, previous, settled.filter((o) => previous[o.id] !== undefined)), [open.rows, previous, settled])

  // The party's debt now, for the band above the lines.
  useEffect(() => {
    setDebt(null)
    if (readOnly || !form.entity_id || !hasParty(form.type)) return
    let live = true
    void fetchPartyDebt(form.type as 'customer' | 'supplier', form.entity_id).then((v) => {
      if (live) setDebt(v)
    })
    return () => {
      live = false
    }
  }, [form.entity_id, form.type, readOnly])

  /** A header change; the errors of the named fields leave. */
  const patch = (p: Partial<VoucherForm>, fields: string[] = []) => setForm((f) => ({ ...f, ...p }), fields)
  /** New lines: every line's error leaves, since the numbers they name may have moved. */
  const setLines = (lines: VoucherLine[] | ((f: VoucherForm) => VoucherLine[])) =>
    setForm((f) => ({ ...f, lines: typeof lines === 'function' ? lines(f) : lines }), ['lines', ...Object.keys(errors).filter((k) => k.startsWith('line:'))])
  const clearOrders = (f: VoucherForm) => f.lines.map((l) => ({ ...l, order_id: '', allocate_to_orders: undefined }))

  const parties = form.type === 'customer' ? choices.customers : choices.suppliers
  const partyOptions = parties.rows.map((p) => ({ value: p.id, label: p.code ? `${p.code} - ${p.name}` : p.name }))
  const accountOptions = choices.accounts.rows.filter((a) => a.is_active !== false || a.id === form.account_id).map((a) => ({ value: a.id, label: a.name }))

  const createParty = async (name: string) => {
    const typed = name.trim().toLowerCase()
    const same = parties.rows.find((p) => p.name.trim().toLowerCase() === typed)
    if (same) return same.id
    return quickCreate(form.type === 'customer' ? '/customers' : '/suppliers', name, parties.reload)
  }
  const createCode = async (name: string) => {
    const typed = name.trim().toLowerCase()
    const same = choices.codes.rows.find((c) => c.name.trim().toLowerCase() === typed)
    if (same) return same.id
    return quickCreate('/expense-codes', name, choices.codes.reload)
  }

  const save = async () => {
    if (doc.saving) return
    const checked = voucherFieldErrors(form, validateVoucher(kind, form, offered, t))
    if (doc.refuse(checked.errors, checked.order)) return
    const id = state.mode === 'edit' ? state.id : undefined
    // Blank lines are left out of the body: an untouched empty last line is not refused.
    const body = voucherBody(kind, form, id ? doc.stamp.current : undefined)
    const fallback = t(`${L}.errSaveText`)
    const done = await doc.save(() => sendVoucher(kind, body, id), {
      fallback,
      onFailure: (e) => {
        showNotice(errorText(e, fallback), 'error')
        return true
      },
    })
    if (done.ok) {
      frame.close()
      frame.list.refetch()
    }
  }

  const print = () =>
    printSavedDocument(async () => {
      const d = await fetchVoucher<VoucherRow>(kind, state.id ?? '')
      const type = rowType(kind, d)
      const loaded = linesFromStored(kind, type, Array.isArray(d.lines) ? d.lines : [])
      const kinds = kindOptions(kind, type)
      const codeMap = new Map(choices.codes.rows.map((c) => [c.id, c]))
      const no = rowNo(kind, d)
      return {
        kind,
        title: `${t(`${P}.printTitle`)} ${no}`,
        fileStem: `${t(`${P}.printTitle`)}_${no}`,
        record: {
          voucher_no: no,
          date: rowDate(kind, d),
          entity_name: d.entity_name,
          payee: d.payee,
          description: d.description,
          amount: d.amount,
          account_name: d.account_name,
          lines: loaded.lines.map((l) => {
            const k = kinds.find((x) => x.value === l.line_kind)
            const code = codeMap.get(l.expense_code_id)
            return { kind: k ? t(`${L}.${k.text}`) : l.line_kind, code: code ? codeLabel(code) : '', order_no: l.order_id ? (loaded.orderNos[l.order_id] ?? '') : '', amount: l.amount, note: l.note }
          }),
        },
      }
    })

  const no = doc.doc ? rowNo(kind, doc.doc) : row ? rowNo(kind, row) : ''
  const title = creating ? t(`${P}.newTitle`) : state.mode === 'edit' ? t(`${L}.editTitle`, { no }) : t(`${P}.viewTitle`, { no })
  const previousTotal = Object.values(previous).reduce((s, v) => s + v, 0)
  const footer = readOnly ? (
    <>
      <Button variant="outline" onClick={frame.close}>{t(`${L}.close`)}</Button>
      <Button variant="outline" onClick={() => void print()}>{t(`${L}.print`)}</Button>
      <Button variant="outline" onClick={() => frame.open('duplicate', state.id, state.row)}>{t(`${L}.duplicate`)}</Button>
      <Button onClick={() => frame.open('edit', state.id, state.row)}>{t(`${L}.edit`)}</Button>
    </>
  ) : (
    <>
      <Button variant="outline" onClick={frame.close}>{t(`${L}.cancel`)}</Button>
      <Button loading={doc.saving} onClick={() => void save()}>{t(`${L}.save`)}</Button>
    </>
  )

  return (
    <Modal open drawer onClose={frame.close} title={title} footer={footer} onSave={readOnly ? undefined : () => void save()}>
      <div ref={doc.root}>
      <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
        <DateField label={t(`${L}.date`)} required value={form.date} disabled={readOnly} onChange={(v) => patch({ date: v })} />
        <SelectField
          label={t(`${L}.type`)}
          searchable={false}
          options={TYPES[kind].map((ty) => ({ value: ty, label: typeText(kind, ty, t) }))}
          value={form.type}
          disabled={readOnly}
          onChange={(v) => {
            patch({ type: v, entity_id: '', is_opening_balance: false })
            setLines([newLine(defaultKind(kind, v))])
          }}
        />
        {hasParty(form.type) && (
          <SelectField
            label={t(`${L}.party`)}
            options={partyOptions}
            value={form.entity_id}
            disabled={readOnly}
            loading={parties.loading}
            onSearchChange={parties.search}
            onCreate={readOnly ? undefined : createParty}
            onChange={(v) => {
              patch({ entity_id: v })
              setLines(clearOrders)
            }}
          />
        )}
        <SelectField
          label={t(`${L}.account`)}
          required
          options={accountOptions}
          value={form.account_id}
          disabled={readOnly}
          error={errors.account}
          loading={choices.accounts.loading}
          onCreate={readOnly ? undefined : (name) => quickCreate('/accounts', name, choices.accounts.reload)}
          onChange={(v) => patch({ account_id: v }, ['account'])}
        />
        <Input label={t(`${P}.payee`)} value={form.payee} disabled={readOnly} onChange={(e) => patch({ payee: e.target.value })} />
        <Input label={t(`${L}.description`)} value={form.description} disabled={readOnly} onChange={(e) => patch({ description: e.target.value })} />
      </div>
      {form.type === side.partyType && (
        <label className="mt-3 flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            checked={form.is_opening_balance}
            disabled={readOnly}
            onChange={(e) => {
              const on = e.target.checked
              patch({ is_opening_balance: on })
              setLines(clearOrders)
            }}
          />
          {t(`${P}.openingFlag`)}
        </label>
      )}
      {debt !== null && !readOnly && (
        <p role="status" className="mt-3 rounded-lg border px-3 py-2 text-sm">
          {t(`${L}.currentDebt`)}{' '}
          <span className={`font-semibold ${debt > 0 ? 'text-warning' : debt < 0 ? 'text-success' : ''}`}>
            {formatMoney(Math.abs(debt))}
            {debt < 0 ? ` ${t(`${L}.prepaid`)}` : ''}
          </span>
        </p>
      )}
      {kind === 'payment' && !readOnly && overpays(form, debt, state.mode === 'edit' ? previousTotal : 0) && (
        <p role="alert" className="mt-2 rounded-lg bg-warning/10 px-3 py-2 text-sm text-warning">{t('operations.payments.overpayWarn')}</p>
      )}
      <div className={`mt-4 grid gap-4 ${showPicker && !readOnly ? 'lg:grid-cols-[1fr_20rem]' : ''}`}>
        <VoucherLinesEditor
          kind={kind}
          form={form}
          readOnly={readOnly}
          showOrders={showOrders}
          offered={offered}
          orderNos={orderNos}
          codes={choices.codes.rows}
          lineErrors={lineErrors}
          general={errors.lines}
          invalid={faultCell(kind, form, lineErrors)}
          onLines={setLines}
          onCreateCode={createCode}
          onOrderSearch={open.search}
        />
        {showPicker && !readOnly && (
          <OpenOrderPicker kind={kind} form={form} offered={offered} onTick={(o) => setLines((f) => tickOrder(kind, f, o))} onUntick={(id) => setLines((f) => untickOrder(kind, f, id))} />
        )}
      </div>
      {state.id && !creating && (
        <div className="mt-4">
          <AttachmentsPanel entityType={side.docType} entityId={state.id} readOnly={readOnly} />
        </div>
      )}
      </div>
    </Modal>
  )
}

export function VoucherPage({ kind, entry }: { kind: VoucherKind; entry?: PageEntry }) {
  const { t } = useTranslation()
  const side = SIDE[kind]
  const P = pageKey(kind)
  const frame = useDocFrame<VoucherRow>({ path: side.path, pagePath: entry?.path ?? side.path })
  const { list, drawer, open } = frame
  const [from, setFrom] = useState('')
  const [to, setTo] = useState('')
  const [type, setType] = useState('')
  const [account, setAccount] = useState('')
  const choices: Choices = {
    customers: usePickerList<Party>('/customers'),
    suppliers: usePickerList<Party>('/suppliers'),
    accounts: usePickerList<Account>('/accounts'),
    codes: usePickerList<ExpenseCode>('/expense-codes'),
  }

  const setFilter = (next: { from?: string; to?: string; type?: string; account?: string }) => {
    const f = { from, to, type, account, ...next }
    setFrom(f.from)
    setTo(f.to)
    setType(f.type)
    setAccount(f.account)
    list.setFilters({
      from_date: f.from ? dayStartSeconds(f.from) : undefined,
      to_date: f.to ? dayEndSeconds(f.to) : undefined,
      [side.type]: f.type || undefined,
      account_id: f.account || undefined,
    })
  }

  const remove = async (r: VoucherRow) => {
    const no = rowNo(kind, r)
    if (!(await confirmAsk(t(`${P}.deleteConfirm`, { no }), { title: t(`${P}.deleteTitle`), variant: 'destructive' }))) return
    // Taking back a receipt takes its money out of the account again: the server may ask first.
    if (await deleteWithBalanceQuestion(`${side.path}/${encodeURIComponent(r.id)}`)) {
      frame.close()
      list.refetch()
    }
  }

  const columns: Column<VoucherRow>[] = [
    {
      key: side.no,
      title: t(`${P}.colNo`),
      render: (_v, r) => (
        <span className="inline-flex items-center gap-2">
          <DocNumberCell docType={side.docType} id={r.id} no={rowNo(kind, r)} onRenamed={list.refetch} />
          {(r.line_count ?? 1) > 1 && <Badge variant="outline">{t(`${L}.lineCount`, { count: r.line_count })}</Badge>}
        </span>
      ),
    },
    { key: side.date, title: t(`${L}.colDate`), render: (v) => formatDate(Number(v)) },
    { key: side.type, title: t(`${P}.colType`), render: (v) => typeText(kind, String(v ?? ''), t) },
    { key: 'entity_name', title: t(`${L}.colParty`), sortable: false, render: (v) => (v ? String(v) : '—') },
    { key: 'account_name', title: t(`${L}.colAccount`), sortable: false, render: (v) => (v ? String(v) : '') },
    ...(kind === 'payment'
      ? [{ key: 'expense_code_name', title: t('operations.payments.colCode'), sortable: false, render: (v: unknown) => (v ? String(v) : '—') } as Column<VoucherRow>]
      : []),
    {
      key: 'amount',
      title: t(`${L}.colAmount`),
      align: 'right',
      render: (v) => <span className={`font-semibold ${kind === 'receipt' ? 'text-success' : 'text-destructive'}`}>{formatMoney(Number(v) || 0)}</span>,
    },
    { key: 'description', title: t(`${L}.colDescription`), sortable: false, render: (v) => (v ? String(v) : '') },
    { key: 'payee', title: t(`${L}.colPayee`), sortable: false, defaultHidden: true, render: (v) => (v ? String(v) : '') },
    { key: `${side.orderField.replace('_id', '_no')}`, title: t(`${P}.colOrder`), sortable: false, defaultHidden: true, render: (v) => (v ? String(v) : '') },
    {
      key: 'actions',
      title: '',
      render: (_v, r) => (
        <DocRowActions name={rowNo(kind, r)} onView={() => open('view', r.id, r)} onEdit={() => open('edit', r.id, r)} onDuplicate={() => open('duplicate', r.id, r)} onDelete={() => void remove(r)} />
      ),
    },
  ]

  const exportRows = async () => {
    if (list.data.length === 0) return showNotice(t('common.noExportData'), 'info')
    const { exportTable } = await import('../../lib/export')
    const heads = [t(`${P}.colNo`), t(`${L}.colDate`), t(`${P}.colType`), t(`${L}.colParty`), t(`${L}.colAccount`)]
    if (kind === 'payment') heads.push(t('operations.payments.colCode'))
    heads.push(t(`${L}.colAmount`), t(`${L}.colDescription`))
    await exportTable(
      t(`${P}.exportStem`),
      heads,
      list.data.map((r) => [
        rowNo(kind, r),
        formatDate(rowDate(kind, r)),
        typeText(kind, rowType(kind, r), t),
        r.entity_name ?? '',
        r.account_name ?? '',
        ...(kind === 'payment' ? [r.expense_code_name ?? ''] : []),
        Number(r.amount) || 0,
        r.description ?? '',
      ]),
    )
  }

  return (
    <DocumentPage
      icon={kind === 'receipt' ? ArrowDownCircle : ArrowUpCircle}
      title={t(`${P}.title`)}
      subtitle={t(`${P}.subtitle`)}
      actions={
        <Button onClick={() => open('new')}>
          <Plus className="h-4 w-4" aria-hidden />
          {t(`${P}.add`)}
        </Button>
      }
      search={{ placeholder: t(`${P}.search`), onChange: list.setSearch }}
      filters={
        <>
          <div className="w-40">
            <DateField label={t('common.fromDate')} value={from} onChange={(v) => setFilter({ from: v })} />
          </div>
          <div className="w-40">
            <DateField label={t('common.toDate')} value={to} onChange={(v) => setFilter({ to: v })} />
          </div>
          <div className="w-44">
            <SelectField
              ariaLabel={t(`${P}.colType`)}
              searchable={false}
              options={[{ value: '', label: t(`${L}.allTypes`) }, ...TYPES[kind].map((ty) => ({ value: ty, label: typeText(kind, ty, t) }))]}
              value={type}
              onChange={(v) => setFilter({ type: v })}
            />
          </div>
          <div className="w-52">
            <SelectField
              ariaLabel={t(`${L}.colAccount`)}
              options={[{ value: '', label: t(`${L}.allAccounts`) }, ...choices.accounts.rows.map((a) => ({ value: a.id, label: a.name }))]}
              value={account}
              onChange={(v) => setFilter({ account: v })}
            />
          </div>
          <Button variant="outline" onClick={() => void exportRows()}>
            <FileSpreadsheet className="h-4 w-4" aria-hidden />
            {t('common.exportExcel')}
          </Button>
        </>
      }
      tableId={`${kind}s`}
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={
        drawer && <VoucherDialog key={drawer.key} kind={kind} state={drawer} frame={frame} choices={choices} />
      }
    />
  )
}

export function ReceiptsPage({ entry }: { entry?: PageEntry }) {
  return <VoucherPage kind="receipt" entry={entry} />
}

export function PaymentsPage({ entry }: { entry?: PageEntry }) {
  return <VoucherPage kind="payment" entry={entry} />
}
