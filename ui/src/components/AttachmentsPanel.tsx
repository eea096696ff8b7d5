import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Archive, File, FileSpreadsheet, FileText, Image, Paperclip, Trash2 } from 'lucide-react'
import { downloadAttachment } from '../api/downloads'
import { errorText } from '../api/errors'
import { confirmAsk, toast } from '../stores/dialogs'
import { formatDateTime } from '../lib/format'
import { deleteAttachment, fetchAttachments, uploadAttachment, type AttachmentRow } from './api'

/** 512 B, 12 KB, 3.4 MB. */
export function fileSizeText(n: number): string {
  if (n < 1024) return `${n} B`
  if (n < 1_048_576) return `${Math.floor(n / 1024)} KB`
  return `${(n / 1_048_576).toFixed(1)} MB`
}

export type FileKind = 'image' | 'pdf' | 'sheet' | 'archive' | 'text' | 'other'

export function fileKind(name: string, mime?: string | null): FileKind {
  const ext = (name.split('.').pop() ?? '').toLowerCase()
  const m = (mime ?? '').toLowerCase()
  if (m.startsWith('image/') || ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'heic'].includes(ext)) return 'image'
  if (m === 'application/pdf' || ext === 'pdf') return 'pdf'
  if (m.includes('sheet') || m.includes('excel') || m.includes('csv') || ['xls', 'xlsx', 'csv'].includes(ext))
    return 'sheet'
  if (m.includes('zip') || m.includes('compressed') || ['zip', 'rar', '7z', 'gz', 'tar'].includes(ext)) return 'archive'
  if (m.startsWith('text/') || ['txt', 'doc', 'docx'].includes(ext)) return 'text'
  return 'other'
}

const icons = { image: Image, pdf: FileText, sheet: FileSpreadsheet, archive: Archive, text: FileText, other: File }

/** One attached file: its kind, name, time and size, "Xem", and its delete where the panel may change. */
function AttachmentItem({ a, onRemove }: { a: AttachmentRow; onRemove?: () => void }) {
  const { t } = useTranslation()
  const Icon = icons[fileKind(a.original_name, a.mime)]
  const when = formatDateTime(a.created_at)
  return (
    <li className="flex items-center gap-2 py-1.5">
      <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
      <span className="min-w-0 flex-1 truncate" title={`${a.original_name}${a.mime ? ` (${a.mime})` : ''}`}>
        {a.original_name}
      </span>
      <span className="text-xs text-muted-foreground" title={t('attachments.uploadedAt', { when })}>
        {when}
      </span>
      <span className="w-16 text-right text-xs text-muted-foreground">{fileSizeText(a.size_bytes ?? 0)}</span>
      <button
        type="button"
        className="rounded px-2 py-0.5 text-xs text-primary hover:bg-accent"
        onClick={() => void downloadAttachment(a.id, a.original_name)}
      >
        {t('attachments.view')}
      </button>
      {onRemove && (
        <button
          type="button"
          aria-label={`${t('attachments.delete')}: ${a.original_name}`}
          className="rounded p-1 text-destructive hover:bg-accent"
          onClick={onRemove}
        >
          <Trash2 className="h-3.5 w-3.5" />
        </button>
      )}
    </li>
  )
}

/**
 * Files attached to a stored document. "Xem" saves the file instead of
 * opening it as a page of this origin: an uploaded HTML or SVG file would
 * otherwise run with the user's session.
 */
export function AttachmentsPanel({
  entityType,
  entityId,
  readOnly,
}: {
  entityType: string
  entityId?: string | null
  readOnly?: boolean
}) {
  const { t } = useTranslation()
  const [rows, setRows] = useState<AttachmentRow[]>([])
  const [uploading, setUploading] = useState(false)
  const picker = useRef<HTMLInputElement>(null)

  const reload = useCallback(async () => {
    if (!entityId) return
    try {
      setRows(await fetchAttachments({ entity_type: entityType, entity_id: entityId }))
    } catch {
      setRows([])
    }
  }, [entityType, entityId])
  useEffect(() => {
    void reload()
  }, [reload])

  if (!entityId) {
    return (
      <section className="rounded-xl border p-3 text-sm">
        <h3 className="mb-1 font-medium">{t('attachments.title')}</h3>
        <p className="text-muted-foreground">{t('attachments.saveFirst')}</p>
      </section>
    )
  }

  const upload = async (file: File) => {
    setUploading(true)
    try {
      await uploadAttachment({ entity_type: entityType, entity_id: entityId }, file)
      await reload()
    } catch (e) {
      toast(errorText(e, t('attachments.errUpload')), 'error')
    } finally {
      setUploading(false)
    }
  }
  const remove = async (a: AttachmentRow) => {
    if (!(await confirmAsk(t('attachments.deleteConfirm', { name: a.original_name }), { variant: 'destructive' })))
      return
    try {
      await deleteAttachment(a.id)
      await reload()
    } catch {
      toast(t('attachments.errDelete'), 'error')
    }
  }

  return (
    <section className="rounded-xl border p-3 text-sm" aria-label={t('attachments.title')}>
      <div className="mb-2 flex items-center gap-2">
        <h3 className="flex-1 font-medium">
          {t('attachments.title')} ({rows.length})
        </h3>
        {!readOnly && (
          <>
            <input
              ref={picker}
              type="file"
              className="hidden"
              aria-hidden
              tabIndex={-1}
              onChange={(e) => {
                const f = e.target.files?.[0]
                e.target.value = ''
                if (f) void upload(f)
              }}
            />
            <button
              type="button"
              disabled={uploading}
              onClick={() => picker.current?.click()}
              className="inline-flex h-8 items-center gap-1.5 rounded-lg border px-3 text-xs hover:bg-accent disabled:opacity-50"
            >
              <Paperclip className="h-3.5 w-3.5" aria-hidden />
              {uploading ? t('attachments.uploading') : t('attachments.addBtn')}
            </button>
          </>
        )}
      </div>
      {rows.length === 0 ? (
        <p className="text-muted-foreground">{t('attachments.empty')}</p>
      ) : (
        <ul className="divide-y">
          {rows.map((a) => (
            <AttachmentItem key={a.id} a={a} onRemove={readOnly ? undefined : () => void remove(a)} />
          ))}
        </ul>
      )}
    </section>
  )
}
