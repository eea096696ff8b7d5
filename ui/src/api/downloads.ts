import { apiFetch } from './client'
import { errorText } from './errors'
import { toast } from '../stores/dialogs'
import { downloadBytes } from '../lib/platform'
import { t } from '../i18n'

/**
 * Saves an uploaded attachment as a file. Its bytes are never opened as a page
 * of this origin: an uploaded HTML or SVG file would otherwise run with the
 * signed-in user's session.
 */
export async function downloadAttachment(id: string, originalName: string): Promise<void> {
  try {
    const d = await apiFetch(`/attachments/${encodeURIComponent(id)}/download`)
    downloadBytes(originalName || d.fileName || 'download', d.blob)
  } catch (err) {
    toast(errorText(err, t('attachments.errDownload')), 'error')
  }
}
