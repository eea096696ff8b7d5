// Steps every money document shares: a write or delete that the server may
// refuse because an account would go below zero, asked once and sent again.
import { isConfirmDeclined, needsConfirmCode, readRefusal, sendWithConfirm } from '../../api/confirm'
import { errorText, isBlockedError, showApiError, showNotice } from '../../api/errors'
import { confirmAsk } from '../../stores/dialogs'
import { t } from '../../i18n'
import { deleteMoneyDocument } from './api'

const L = 'operations.voucherLines'

/**
 * DELETE of a money document; a "negative_balance" refusal is asked with the
 * server's text and the delete repeated with `confirm_negative_balance`.
 * True when deleted; a failure shows its text (or the fallback), a refusal
 * that names blocking documents is left to the client's own notice.
 */
export async function deleteWithBalanceQuestion(url: string, fallback = t(`${L}.errDelete`)): Promise<boolean> {
  try {
    try {
      await deleteMoneyDocument(url)
    } catch (e) {
      if (needsConfirmCode(e) !== 'negative_balance') throw e
      if (!(await confirmAsk(readRefusal(e).text, { title: t(`${L}.confirmSave`) }))) return false
      await deleteMoneyDocument(url, true)
    }
    return true
  } catch (e) {
    showApiError(e, fallback)
    return false
  }
}

/**
 * Sends a write of a money document; each confirmable refusal is asked
 * under "Xác nhận lưu phiếu" and the body sent again with its flag added.
 * Rejects with the last failure (a declined question as ConfirmDeclined).
 */
export function sendConfirmed<T>(send: (fields: Record<string, unknown>) => Promise<T>): Promise<T> {
  return sendWithConfirm(send, {}, { title: t(`${L}.confirmSave`) })
}

/**
 * A write answered by confirmations: each confirmable refusal is asked under
 * "Xác nhận lưu phiếu" and the body sent again with its flag added. True on
 * success; a declined question ends quietly, any other failure shows its text.
 */
export async function saveWithConfirm(
  send: (fields: Record<string, unknown>) => Promise<unknown>,
  fallback = t(`${L}.errSaveText`),
): Promise<boolean> {
  try {
    await sendWithConfirm(send, {}, { title: t(`${L}.confirmSave`) })
    return true
  } catch (e) {
    if (!isConfirmDeclined(e) && !isBlockedError(e)) showNotice(errorText(e, fallback), 'error')
    return false
  }
}
