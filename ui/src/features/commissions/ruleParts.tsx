// The frame the product-commission and KPI-tier pages share: a dated rule
// list whose dialog saves by replacing, with the same validity dates, error
// box, row buttons and deletion.
import { useState, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Pencil, Trash2, type LucideIcon } from 'lucide-react'
import { errorText, showNotice } from '../../api/errors'
import { AddButton, Button } from '../../components/Button'
import { DataTable, type Column } from '../../components/DataTable'
import { DateField } from '../../components/DateField'
import { PageHeader } from '../../components/Display'
import { Modal } from '../../components/Modal'
import { confirmAsk, toast } from '../../stores/dialogs'
import { formatDate } from '../../lib/format'
import { deleteRule, saveReplacing, useRuleRows } from './api'

type Key = (s: string) => string

interface DatedForm {
  valid_from: string
  valid_to: string
}

/** The rule dialog: its validity dates, the refusal box and the save that replaces an edited rule. */
export function RuleDialogFrame<F extends DatedForm>({
  k,
  path,
  editingId,
  form,
  setForm,
  validate,
  body,
  onClose,
  onDone,
  children,
}: {
  k: Key
  path: string
  editingId: string | null
  form: F
  setForm: (update: (f: F) => F) => void
  validate: (f: F) => string | null
  body: (f: F) => Record<string, unknown>
  onClose: () => void
  onDone: () => void
  children: ReactNode
}) {
  const { t } = useTranslation()
  const [error, setError] = useState('')
  const [hint, setHint] = useState('')
  const [busy, setBusy] = useState(false)

  const save = async () => {
    setHint('')
    const bad = validate(form)
    if (bad) return setError(bad)
    setError('')
    setBusy(true)
    const result = await saveReplacing(path, body(form), editingId, t(k('errGeneric')))
    setBusy(false)
    if (result.kind === 'refused') {
      setError(result.error)
      if (result.overlap) setHint(t(k('overlapHint')))
      return
    }
    if (result.kind === 'oldStays') showNotice(t(k('oldStays'), { error: result.error }), 'error')
    onDone()
  }

  return (
    <Modal
      open
      onClose={onClose}
      title={editingId !== null ? t(k('editTitle')) : t(k('newTitle'))}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      <div className="grid gap-3">
        {children}
        <div className="grid grid-cols-2 gap-3">
          <DateField
            label={t(k('validFrom'))}
            value={form.valid_from}
            onChange={(v) => setForm((f) => ({ ...f, valid_from: v }))}
          />
          <DateField
            label={t(k('validTo'))}
            value={form.valid_to}
            onChange={(v) => setForm((f) => ({ ...f, valid_to: v }))}
          />
        </div>
        {error && (
          <div
            role="alert"
            className="rounded-lg border border-destructive/40 bg-destructive/10 p-2 text-sm text-destructive"
          >
            <p>{error}</p>
            {hint && <p className="mt-1 font-medium">{hint}</p>}
          </div>
        )}
      </div>
    </Modal>
  )
}

/** The rule list page: header with its add button, the table with validity and row buttons, and the dialog. */
export function RuleListPage<R extends { id: string; valid_from?: number | null; valid_to?: number | null }>({
  k,
  path,
  icon,
  tableId,
  columns,
  label,
  dialog,
}: {
  k: Key
  path: string
  icon: LucideIcon
  tableId: string
  /** The rule's own columns; the validity dates and the row buttons follow them. */
  columns: Column<R>[]
  /** How a row is named on its edit and delete buttons. */
  label: (r: R) => string
  dialog: (editing: R | null, onClose: () => void, onDone: () => void) => ReactNode
}) {
  const { t } = useTranslation()
  const list = useRuleRows<R>(path)
  const [open, setOpen] = useState<{ rule: R | null } | null>(null)

  const remove = async (r: R) => {
    if (!(await confirmAsk(t(k('deleteConfirm')), { title: t(k('deleteTitle')), variant: 'destructive' }))) return
    try {
      await deleteRule(path, r.id)
      list.reload()
    } catch (e) {
      toast(errorText(e, t(k('errGeneric'))), 'error', 3_000)
    }
  }

  const all: Column<R>[] = [
    ...columns,
    { key: 'valid_from', title: t(k('colFrom')), render: (v) => formatDate(Number(v) || 0) || '—' },
    { key: 'valid_to', title: t(k('colTo')), render: (v) => (v ? formatDate(Number(v)) : t(k('noEnd'))) },
    {
      key: 'actions',
      render: (_v, r) => (
        <span className="inline-flex gap-1" onClick={(e) => e.stopPropagation()}>
          <button
            type="button"
            aria-label={`${t('actions.edit')}: ${label(r)}`}
            className="rounded p-1 hover:bg-accent"
            onClick={() => setOpen({ rule: r })}
          >
            <Pencil className="h-4 w-4" />
          </button>
          <button
            type="button"
            aria-label={`${t('actions.delete')}: ${label(r)}`}
            className="rounded p-1 text-destructive hover:bg-accent"
            onClick={() => void remove(r)}
          >
            <Trash2 className="h-4 w-4" />
          </button>
        </span>
      ),
    },
  ]

  return (
    <div>
      <PageHeader
        icon={icon}
        title={t(k('title'))}
        subtitle={t(k('subtitle'))}
        actions={<AddButton onClick={() => setOpen({ rule: null })}>{t(k('add'))}</AddButton>}
      />
      <DataTable
        tableId={tableId}
        columns={all}
        rows={list.rows}
        loading={list.loading}
        error={list.error}
        onRetry={list.reload}
        rowKey={(r) => r.id}
        onRowClick={(r) => setOpen({ rule: r })}
      />
      {open &&
        dialog(
          open.rule,
          () => setOpen(null),
          () => {
            setOpen(null)
            list.reload()
          },
        )}
    </div>
  )
}
