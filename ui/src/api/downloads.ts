import { apiFetch } from './client'
import { errorText } from './errors'
import { toast } from '../stores/dialogs'
import { downloadBytes, IN_WINDOW, saveGeneratedFile } from '../lib/platform'
import { t } from '../i18n'

/**
 * Saves an uploaded attachment as a file. Its bytes are never opened as a page
 * of this origin: an uploaded HTML or SVG file would otherwise run with the
 * signed-in user's session. In the window the save dialog asks where (the
 * window's web view keeps no downloads of its own).
 */
export async function downloadAttachment(id: string, originalName: string): Promise<void> {
  try {
    const d = await apiFetch(`/attachments/${encodeURIComponent(id)}/download`)
    const name = originalName || d.fileName || 'download'
    if (IN_WINDOW) {
      await saveGeneratedFile(name, await d.blob.arrayBuffer())
      return
    }
    downloadBytes(name, d.blob)
  } catch (err) {
    toast(errorText(err, t('attachments.errDownload')), 'error')
  }
}
