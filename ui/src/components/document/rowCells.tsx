import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Copy, Eye, Pencil, PenLine, Trash2 } from 'lucide-react'
import { showApiError } from '../../api/errors'
import { shownUser, useAuthStore } from '../../stores/auth'
import { PromptDialog } from '../ConfirmDialog'
import { renameDocumentNo } from './api'

/**
 * A customer's or supplier's name in a list (`short`: a warehouse's): wide enough to read, at most
 * two lines (the whole name in its tooltip), so that a long company name
 * neither folds a row into a tall column nor pushes the table sideways.
 */
export function PartyNameCell({ name, short }: { name: unknown; short?: boolean }) {
  const text = typeof name === 'string' ? name : ''
  return (
    <span className={short ? 'cell-name' : 'cell-party'} title={text || undefined}>
      {text || '—'}
    </span>
  )
}

/** The document number, with the rename button for the owner and administrators. */
export function DocNumberCell({
  docType,
  id,
  no,
  onRenamed,
}: {
  docType: string
  id: string
  no: string
  onRenamed: () => void
}) {
  const { t } = useTranslation()
  const role = useAuthStore((s) => shownUser(s)?.role)
  const [asking, setAsking] = useState(false)
  const may = role === 'owner' || role === 'admin'
  const rename = async (text: string) => {
    setAsking(false)
    if (!text || text === no) return
    try {
      await renameDocumentNo({ doc_type: docType, id, new_no: text })
      onRenamed()
    } catch (e) {
      showApiError(e, t('docs.frame.errRename'))
    }
  }
  return (
    <span className="inline-flex items-center gap-1" onClick={(e) => e.stopPropagation()}>
      <span className="code-word font-mono">{no}</span>
      {may && (
        <button
          type="button"
          aria-label={`${t('docs.frame.renameNo')}: ${no}`}
          title={t('docs.frame.renameNo')}
          className="rounded p-0.5 text-muted-foreground hover:bg-accent"
          onClick={() => setAsking(true)}
        >
          <PenLine className="h-3.5 w-3.5" />
        </button>
      )}
      {asking && (
        <PromptDialog
          open
          title={t('docs.frame.renamePrompt', { no })}
          label={t('docs.frame.renameNo')}
          defaultValue={no}
          onSubmit={(v) => void rename(v)}
          onClose={() => setAsking(false)}
        />
      )}
    </span>
  )
}

/** View, edit, duplicate and delete of a list row; clicks never open the row. */
export function DocRowActions({
  name,
  onView,
  onEdit,
  onDuplicate,
  onDelete,
}: {
  name: string
  onView?: () => void
  onEdit?: () => void
  onDuplicate?: () => void
  onDelete?: () => void
}) {
  const { t } = useTranslation()
  const btn = 'rounded p-1 hover:bg-accent'
  return (
    <span className="inline-flex gap-1" onClick={(e) => e.stopPropagation()}>
      {onView && (
        <button type="button" aria-label={`${t('actions.view')}: ${name}`} className={btn} onClick={onView}>
          <Eye className="h-4 w-4" />
        </button>
      )}
      {onEdit && (
        <button type="button" aria-label={`${t('actions.edit')}: ${name}`} className={btn} onClick={onEdit}>
          <Pencil className="h-4 w-4" />
        </button>
      )}
      {onDuplicate && (
        <button type="button" aria-label={`${t('actions.duplicate')}: ${name}`} className={btn} onClick={onDuplicate}>
          <Copy className="h-4 w-4" />
        </button>
      )}
      {onDelete && (
        <button
          type="button"
          aria-label={`${t('actions.delete')}: ${name}`}
          className={`${btn} text-destructive`}
          onClick={onDelete}
        >
          <Trash2 className="h-4 w-4" />
        </button>
      )}
    </span>
  )
}
