import { useTranslation } from 'react-i18next'
import { Repeat } from 'lucide-react'
import { type usePickerList, useAccountChoices } from '../../api/pickers'
import { AttachmentsPanel } from '../../components/AttachmentsPanel'
import { AddButton } from '../../components/Button'
import type { Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { Input } from '../../components/Input'
import { Modal } from '../../components/Modal'
import { MoneyField } from '../../components/NumberField'
import { SelectField } from '../../components/SelectField'
import { confirmAsk } from '../../stores/dialogs'
import { DocumentPage } from '../../components/document/DocumentPage'
import { useDocForm } from '../../components/document/useDocForm'
import { formatDate, formatMoney } from '../../lib/format'
import type { PageEntry } from '../../lib/pageEntry'
import { DocNumberCell, DocRowActions } from '../../components/document/rowCells'
import { quickCreate, useDocFrame, type DrawerState } from '../../components/document/frame'
import { MoneyDocFooter, saveMoneyDoc } from '../../components/document/moneyDocParts'
import { deleteTransfer, sendTransfer } from './api'
import {
  transferBody,
  transferForm,
  validateInternalTransfer,
  type InternalTransferRow,
  type TransferForm,
} from './model'

const K = 'operations.internalTransfers'
const L = 'operations.voucherLines'

export { validateInternalTransfer, type InternalTransferRow, type TransferErrors, type TransferForm } from './model'

type Frame = ReturnType<typeof useDocFrame<InternalTransferRow>>
interface Account {
  id: string
  name: string
  is_active?: boolean
}

function TransferDialog({
  state,
  frame,
  accounts,
}: {
  state: DrawerState
  frame: Frame
  accounts: ReturnType<typeof usePickerList<Account>>
}) {
  const { t } = useTranslation()
  const row = state.row as InternalTransferRow | undefined
  const readOnly = state.mode === 'view'
  const creating = state.mode === 'new' || state.mode === 'duplicate'
  // Only an edit reads the stored transfer: for the stamp of the optimistic-edit check.
  const doc = useDocForm<TransferForm, InternalTransferRow>({
    mode: state.mode,
    id: state.mode === 'edit' ? state.id : undefined,
    blank: () => transferForm(row, state.mode === 'duplicate'),
    load: (id) => frame.load<InternalTransferRow>(id),
    toForm: (d) => transferForm(d, false),
    onLoadFailed: () => undefined,
  })
  const { form, setForm, errors } = doc
  const set = (p: Partial<TransferForm>, fields: string[] = []) => setForm((f) => ({ ...f, ...p }), fields)
  const options = accounts.rows
    .filter((a) => a.is_active !== false || a.id === form.from_account_id || a.id === form.to_account_id)
    .map((a) => ({ value: a.id, label: a.name }))
  const quick = (name: string) => quickCreate('/accounts', name, accounts.reload)

  const save = async () => {
    if (doc.saving) return
    if (doc.refuse({ ...validateInternalTransfer(form, t) }, ['from', 'to', 'amount'])) return
    const id = state.mode === 'edit' ? state.id : undefined
    // A stamp the load did not bring is the row's.
    const stamp = doc.stamp.current ?? (typeof row?.updated_at === 'number' ? row.updated_at : null)
    const body = transferBody(form, id ? stamp : undefined)
    await saveMoneyDoc(doc, frame, () => sendTransfer(body, id), t(`${L}.errSaveText`))
  }

  const no = row?.transfer_no ?? ''
  const title = creating
    ? t(`${K}.newTitle`)
    : state.mode === 'edit'
      ? t(`${K}.editTitle`, { no })
      : t(`${K}.viewTitle`, { no })
  const footer = (
    <MoneyDocFooter readOnly={readOnly} state={state} frame={frame} saving={doc.saving} onSave={() => void save()} />
  )
  return (
    <Modal
      open
      onClose={frame.close}
      title={title}
      footer={footer}
      size="md"
      onSave={readOnly ? undefined : () => void save()}
    >
      <div ref={doc.root} className="grid gap-3">
        <DateField
          label={t(`${K}.date`)}
          required
          value={form.transfer_date}
          disabled={readOnly}
          onChange={(v) => set({ transfer_date: v })}
        />
        <SelectField
          label={t(`${K}.from`)}
          required
          options={options}
          value={form.from_account_id}
          disabled={readOnly}
          error={errors.from}
          onCreate={readOnly ? undefined : quick}
          onChange={(v) => set({ from_account_id: v }, ['from', 'to'])}
          {...accounts.select}
        />
        <SelectField
          label={t(`${K}.to`)}
          required
          options={options}
          value={form.to_account_id}
          disabled={readOnly}
          error={errors.to}
          onCreate={readOnly ? undefined : quick}
          onChange={(v) => set({ to_account_id: v }, ['to'])}
          {...accounts.select}
        />
        <MoneyField
          label={t(`${K}.amount`)}
          required
          value={form.amount}
          min={0}
          disabled={readOnly}
          error={errors.amount}
          onChange={(v) => set({ amount: v }, ['amount'])}
        />
        <Input
          label={t(`${K}.description`)}
          value={form.description}
          disabled={readOnly}
          onChange={(e) => set({ description: e.target.value })}
        />
        {state.id && !creating && (
          <AttachmentsPanel entityType="internal_transfer" entityId={state.id} readOnly={readOnly} />
        )}
      </div>
    </Modal>
  )
}

export function InternalTransfersPage({ entry }: { entry?: PageEntry }) {
  const { t } = useTranslation()
  const frame = useDocFrame<InternalTransferRow>({
    path: '/internal-transfers',
    pagePath: entry?.path ?? '/internal-transfers',
  })
  const { list, drawer, open } = frame
  const accounts = useAccountChoices<Account>()

  const remove = async (r: InternalTransferRow) => {
    if (
      !(await confirmAsk(t(`${K}.deleteConfirm`, { no: r.transfer_no }), {
        title: t(`${K}.deleteTitle`),
        variant: 'destructive',
      }))
    )
      return
    if (await deleteTransfer(r.id)) {
      frame.close()
      list.refetch()
    }
  }

  const columns: Column<InternalTransferRow>[] = [
    {
      key: 'transfer_no',
      title: t(`${K}.colNo`),
      render: (_v, r) => (
        <DocNumberCell docType="internal_transfer" id={r.id} no={r.transfer_no} onRenamed={list.refetch} />
      ),
    },
    { key: 'transfer_date', title: t(`${K}.colDate`), render: (v) => formatDate(Number(v)) },
    { key: 'from_account_name', title: t(`${K}.colFrom`), sortable: false, render: (v) => (v ? String(v) : '—') },
    { key: 'to_account_name', title: t(`${K}.colTo`), sortable: false, render: (v) => (v ? String(v) : '—') },
    {
      key: 'amount',
      title: t(`${K}.colAmount`),
      align: 'right',
      render: (v) => <span className="font-semibold">{formatMoney(Number(v) || 0)}</span>,
    },
    { key: 'description', title: t(`${K}.colDescription`), sortable: false, render: (v) => (v ? String(v) : '') },
    {
      key: 'actions',
      render: (_v, r) => (
        <DocRowActions
          name={r.transfer_no}
          onView={() => open('view', r.id, r)}
          onEdit={() => open('edit', r.id, r)}
          onDuplicate={() => open('duplicate', r.id, r)}
          onDelete={() => void remove(r)}
        />
      ),
    },
  ]

  return (
    <DocumentPage
      icon={Repeat}
      title={t(`${K}.title`)}
      subtitle={t(`${K}.subtitle`)}
      actions={<AddButton onClick={() => open('new')}>{t(`${K}.add`)}</AddButton>}
      search={{ placeholder: t(`${K}.search`), onChange: list.setSearch }}
      tableId="internal-transfers"
      columns={columns}
      list={list}
      onView={(r) => open('view', r.id, r)}
      drawer={drawer && <TransferDialog key={drawer.key} state={drawer} frame={frame} accounts={accounts} />}
    />
  )
}
