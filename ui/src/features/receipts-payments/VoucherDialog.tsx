import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { TFunction } from 'i18next'
import type { usePickerList } from '../../api/pickers'
import { AttachmentsPanel } from '../../components/AttachmentsPanel'
import { Button } from '../../components/Button'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { SelectField } from '../../components/SelectField'
import { useDocForm } from '../../components/document/useDocForm'
import {
  codedOption,
  findOrCreateByName,
  quickAdd,
  type DrawerState,
  type useDocFrame,
} from '../../components/document/frame'
import { printSavedDocument } from '../../components/document/output'
import { MoneyDocFooter, saveMoneyDoc } from '../../components/document/moneyDocParts'
import { formatMoney, todayIso } from '../../lib/format'
import { fetchVoucher, sendVoucher, useOpenOrders, usePartyDebt, useSettledOrders } from './api'
import { OpenOrderPicker, VoucherLinesEditor } from './VoucherLinesEditor'
import {
  SIDE,
  TYPES,
  defaultKind,
  emptyForm,
  faultCell,
  formFromRow,
  formFromStored,
  hasParty,
  lineErrorsOf,
  newLine,
  offeredOrders,
  ordersApply,
  overpays,
  pageKey,
  printedLines,
  rowDate,
  rowNo,
  tickOrder,
  typeText,
  untickOrder,
  validateVoucher,
  voucherBody,
  voucherFieldErrors,
  type ExpenseCode,
  type VoucherForm,
  type VoucherKind,
  type VoucherLine,
  type VoucherRow,
} from './model'

// The drawer of one receipt or payment: its header (date, type, party,
// account), the party's debt now, the business lines beside the party's open
// orders, and saving with the server's confirmations.

const L = 'operations.voucherLines'

interface Party {
  id: string
  code?: string | null
  name: string
  phone?: string | null
}

interface Account {
  id: string
  name: string
  is_active?: boolean
}

export type VoucherFrame = ReturnType<typeof useDocFrame<VoucherRow>>

/** The master lists the page loads once for every drawer it opens. */
export interface VoucherChoices {
  customers: ReturnType<typeof usePickerList<Party>>
  suppliers: ReturnType<typeof usePickerList<Party>>
  accounts: ReturnType<typeof usePickerList<Account>>
  codes: ReturnType<typeof usePickerList<ExpenseCode>>
}

/** The drawer's form over the stored voucher, and what the voucher had paid of each order before this edit. */
function useVoucherDoc(kind: VoucherKind, state: DrawerState, frame: VoucherFrame) {
  const row = state.row as VoucherRow | undefined
  const [orderNos, setOrderNos] = useState<Record<string, string>>({})
  const [previous, setPrevious] = useState<Record<string, number>>({})
  // The row's own line stands until the voucher's lines arrive; a failed load keeps it, quietly.
  const doc = useDocForm<VoucherForm, VoucherRow>({
    mode: state.mode,
    id: state.mode === 'new' ? undefined : state.id,
    blank: () =>
      row && state.mode !== 'new'
        ? { ...formFromRow(kind, row), ...(state.mode === 'duplicate' ? { date: todayIso() } : {}) }
        : emptyForm(kind),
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
  return { doc, orderNos, previous }
}

/** The party's orders the lines may settle: the open ones, and those this voucher had settled in full. */
function useOfferedOrders(kind: VoucherKind, form: VoucherForm, readOnly: boolean, previous: Record<string, number>) {
  const showPicker = ordersApply(kind, form)
  const open = useOpenOrders(kind, form.entity_id, showPicker && !readOnly)
  const showOrders = showPicker || (readOnly && form.lines.some((l) => l.order_id))

  // Orders this voucher had settled in full are no longer open; editing brings them back for it.
  const settled = useSettledOrders(kind, previous, !readOnly)

  const offered = useMemo(
    () =>
      offeredOrders(
        open.rows,
        previous,
        settled.filter((o) => previous[o.id] !== undefined),
      ),
    [open.rows, previous, settled],
  )
  return { showPicker, showOrders, offered, searchOrders: open.search }
}

function printVoucher(kind: VoucherKind, id: string, codes: ExpenseCode[], t: TFunction) {
  const P = pageKey(kind)
  return printSavedDocument(async () => {
    const d = await fetchVoucher<VoucherRow>(kind, id)
    const no = rowNo(kind, d)
    const record = {
      voucher_no: no,
      date: rowDate(kind, d),
      entity_name: d.entity_name,
      payee: d.payee,
      description: d.description,
      amount: d.amount,
      account_name: d.account_name,
      lines: printedLines(kind, d, codes, t),
    }
    return { kind, title: `${t(`${P}.printTitle`)} ${no}`, fileStem: `${t(`${P}.printTitle`)}_${no}`, record }
  })
}

/** "New …", "Edit … no" or "… no": the stored voucher's number once it is read, the row's before. */
function voucherTitle(kind: VoucherKind, state: DrawerState, shown: VoucherRow | null | undefined, t: TFunction) {
  const P = pageKey(kind)
  const no = shown ? rowNo(kind, shown) : ''
  if (state.mode === 'new' || state.mode === 'duplicate') return t(`${P}.newTitle`)
  return state.mode === 'edit' ? t(`${L}.editTitle`, { no }) : t(`${P}.viewTitle`, { no })
}

type Patch = (p: Partial<VoucherForm>, fields?: string[]) => void
type SetLines = (lines: VoucherLine[] | ((f: VoucherForm) => VoucherLine[])) => void

const clearOrders = (f: VoucherForm) => f.lines.map((l) => ({ ...l, order_id: '', allocate_to_orders: undefined }))

/** The voucher's head: date, type, party, account, payee, description, and the opening-balance flag. */
function VoucherHead({
  kind,
  form,
  errors,
  readOnly,
  choices,
  patch,
  setLines,
}: {
  kind: VoucherKind
  form: VoucherForm
  errors: Record<string, string | undefined>
  readOnly: boolean
  choices: VoucherChoices
  patch: Patch
  setLines: SetLines
}) {
  const { t } = useTranslation()
  const P = pageKey(kind)
  const side = SIDE[kind]
  const parties = form.type === 'customer' ? choices.customers : choices.suppliers
  const partyOptions = parties.rows.map((p) => ({ ...codedOption(p), keywords: p.phone ?? undefined }))
  const accountOptions = choices.accounts.rows
    .filter((a) => a.is_active !== false || a.id === form.account_id)
    .map((a) => ({ value: a.id, label: a.name }))
  const createParty = (name: string) => findOrCreateByName(parties, name)
  return (
    <>
      <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
        <DateField
          label={t(`${L}.date`)}
          required
          value={form.date}
          disabled={readOnly}
          onChange={(v) => patch({ date: v })}
        />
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
            {...parties.select}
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
          {...choices.accounts.select}
          onCreate={readOnly ? undefined : (name) => quickAdd(choices.accounts, name)}
          onChange={(v) => patch({ account_id: v }, ['account'])}
        />
        <Input
          label={t(`${P}.payee`)}
          value={form.payee}
          disabled={readOnly}
          onChange={(e) => patch({ payee: e.target.value })}
        />
        <Input
          label={t(`${L}.description`)}
          value={form.description}
          disabled={readOnly}
          onChange={(e) => patch({ description: e.target.value })}
        />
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
    </>
  )
}

/** The party's debt now, and a payment's warning when it pays more than is owed. */
function DebtBand({
  kind,
  form,
  debt,
  previousTotal,
}: {
  kind: VoucherKind
  form: VoucherForm
  debt: number | null
  previousTotal: number
}) {
  const { t } = useTranslation()
  return (
    <>
      {debt !== null && (
        <p role="status" className="mt-3 rounded-lg border px-3 py-2 text-sm">
          {t(`${L}.currentDebt`)}{' '}
          <span className={`font-semibold ${debt > 0 ? 'text-warning' : debt < 0 ? 'text-success' : ''}`}>
            {formatMoney(Math.abs(debt))}
            {debt < 0 ? ` ${t(`${L}.prepaid`)}` : ''}
          </span>
        </p>
      )}
      {kind === 'payment' && overpays(form, debt, previousTotal) && (
        <p role="alert" className="mt-2 rounded-lg bg-warning/10 px-3 py-2 text-sm text-warning">
          {t('operations.payments.overpayWarn')}
        </p>
      )}
    </>
  )
}

export function VoucherDialog({
  kind,
  state,
  frame,
  choices,
}: {
  kind: VoucherKind
  state: DrawerState
  frame: VoucherFrame
  choices: VoucherChoices
}) {
  const { t } = useTranslation()
  const side = SIDE[kind]
  const row = state.row as VoucherRow | undefined
  const creating = state.mode === 'new' || state.mode === 'duplicate'
  const readOnly = state.mode === 'view'
  const { doc, orderNos, previous } = useVoucherDoc(kind, state, frame)
  const { form, setForm, errors } = doc
  const lineErrors = lineErrorsOf(errors)
  const { showPicker, showOrders, offered, searchOrders } = useOfferedOrders(kind, form, readOnly, previous)

  // The party's debt now, for the band above the lines.
  const debt = usePartyDebt(form.type, form.entity_id, !readOnly && hasParty(form.type))

  /** A header change; the errors of the named fields leave. */
  const patch = (p: Partial<VoucherForm>, fields: string[] = []) => setForm((f) => ({ ...f, ...p }), fields)
  /** New lines: every line's error leaves, since the numbers they name may have moved. */
  const setLines = (lines: VoucherLine[] | ((f: VoucherForm) => VoucherLine[])) =>
    setForm(
      (f) => ({ ...f, lines: typeof lines === 'function' ? lines(f) : lines }),
      ['lines', ...Object.keys(errors).filter((k) => k.startsWith('line:'))],
    )
  const createCode = (name: string) => findOrCreateByName(choices.codes, name)

  const save = async () => {
    if (doc.saving) return
    const checked = voucherFieldErrors(form, validateVoucher(kind, form, offered, t))
    if (doc.refuse(checked.errors, checked.order)) return
    const id = state.mode === 'edit' ? state.id : undefined
    // Blank lines are left out of the body: an untouched empty last line is not refused.
    const body = voucherBody(kind, form, id ? doc.stamp.current : undefined)
    await saveMoneyDoc(doc, frame, () => sendVoucher(kind, body, id), t(`${L}.errSaveText`))
  }
  const print = () => printVoucher(kind, state.id ?? '', choices.codes.rows, t)

  const previousTotal = Object.values(previous).reduce((s, v) => s + v, 0)
  const footer = (
    <MoneyDocFooter
      readOnly={readOnly}
      state={state}
      frame={frame}
      saving={doc.saving}
      onSave={() => void save()}
      extra={
        <Button variant="outline" onClick={() => void print()}>
          {t(`${L}.print`)}
        </Button>
      }
    />
  )

  return (
    <Modal
      open
      drawer
      onClose={frame.close}
      title={voucherTitle(kind, state, doc.doc ?? row, t)}
      footer={footer}
      onSave={readOnly ? undefined : () => void save()}
    >
      <div ref={doc.root}>
        <VoucherHead
          kind={kind}
          form={form}
          errors={errors}
          readOnly={readOnly}
          choices={choices}
          patch={patch}
          setLines={setLines}
        />
        {!readOnly && (
          <DebtBand kind={kind} form={form} debt={debt} previousTotal={state.mode === 'edit' ? previousTotal : 0} />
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
            onOrderSearch={searchOrders}
          />
          {showPicker && !readOnly && (
            <OpenOrderPicker
              kind={kind}
              form={form}
              offered={offered}
              onTick={(o) => setLines((f) => tickOrder(kind, f, o))}
              onUntick={(id) => setLines((f) => untickOrder(kind, f, id))}
            />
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
