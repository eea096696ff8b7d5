import { t } from '../i18n'
import { openNotice } from '../stores/notice'
import { bridge, IN_WINDOW } from './where'

/** The error notice, opened here directly: this kit sits below the API layer. */
const showError = (message: string) => openNotice({ message, kind: 'error', refs: [], more: 0 })

export { IN_WINDOW }

/** Runs a window command; rejects with the command's error text (always in a browser). */
export async function invokeCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  const invoke = bridge()?.invoke
  if (!invoke) throw new Error('window commands are not available')
  try {
    return (await invoke(name, args ?? {})) as T
  } catch (e) {
    throw new Error(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e), { cause: e })
  }
}

/** True when the window commands can be called (the desktop window). */
export function hasWindowCommands(): boolean {
  return typeof bridge()?.invoke === 'function'
}

/**
 * Hands bytes to the user as a download. The blob is typed
 * application/octet-stream and carries a download name, so a file made by the
 * page or fetched from the server (an attachment that could be HTML or SVG) is
 * saved, never rendered as a page of this origin.
 */
export function downloadBytes(fileName: string, bytes: BlobPart): void {
  const blob = new Blob([bytes], { type: 'application/octet-stream' })
  const url = URL.createObjectURL(blob)
  const a = document.createElement('a')
  a.href = url
  a.download = fileName || 'download'
  a.rel = 'noopener'
  document.body.appendChild(a)
  a.click()
  a.remove()
  URL.revokeObjectURL(url)
}

export type FileFilter = { name: string; ext: string }

/**
 * Saves bytes as a file: the save dialog in the window, a download in a
 * browser. Resolves with the path written in the window (nothing when the
 * dialog was cancelled, the write failed, or in a browser). Never rejects.
 * Without a filter the dialog offers every file type (an uploaded attachment
 * may be anything). The window cancels every download of its web view: in
 * the window this is the only way a file reaches the disk.
 */
export async function saveGeneratedFile(
  fileName: string,
  bytes: Uint8Array | ArrayBuffer,
  filter?: FileFilter,
): Promise<string | undefined> {
  if (!IN_WINDOW) {
    downloadBytes(fileName, bytes as BlobPart)
    return undefined
  }
  try {
    const path = await invokeCommand<string | null>('plugin:dialog|save', {
      options: {
        defaultPath: fileName,
        ...(filter ? { filters: [{ name: filter.name, extensions: [filter.ext] }] } : {}),
      },
    })
    if (!path) return undefined
    await invokeCommand('plugin:fs|write_file', { path, data: Array.from(new Uint8Array(bytes as ArrayBuffer)) })
    return path
  } catch (e) {
    showError(`${t('errors.saveFile')} ${e instanceof Error ? e.message : String(e)}`)
    return undefined
  }
}

/** Folder chooser of the window; resolves with the path or nothing when cancelled. */
export async function chooseFolder(defaultPath?: string): Promise<string | undefined> {
  const res = await invokeCommand<unknown>('plugin:dialog|open', {
    options: { directory: true, multiple: false, defaultPath: defaultPath || undefined },
  })
  return typeof res === 'string' ? res : undefined
}

/**
 * The last step of printing, once the print material is in the page. In the
 * window on a Mac the web view has no print dialog of its own, so the shell
 * prints the page; everywhere else the page's print function does. `cleanup`
 * removes the print material: right after the shell answers, or when the
 * browser reports the print finished, 4 seconds at the latest.
 */
export async function printPreparedPage(cleanup: () => void): Promise<void> {
  if (IN_WINDOW && /mac/i.test(navigator.userAgent)) {
    try {
      await invokeCommand('print_page')
    } catch (e) {
      showError(`${t('errors.popupBlocked')} ${e instanceof Error ? e.message : String(e)}`)
    } finally {
      cleanup()
    }
    return
  }
  let done = false
  const finish = () => {
    if (done) return
    done = true
    window.removeEventListener('afterprint', finish)
    clearTimeout(timer)
    cleanup()
  }
  window.addEventListener('afterprint', finish)
  const timer = setTimeout(finish, 4000)
  try {
    window.print()
  } catch {
    showError(t('errors.popupBlocked'))
  }
}
