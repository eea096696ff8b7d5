// The server calls of the deposit page.
import { api, payload } from '../../api/client'
import { needsConfirmCode, readRefusal } from '../../api/confirm'
import { showApiError } from '../../api/errors'
import { confirmAsk } from '../../stores/dialogs'
import { deleteWithBalanceQuestion, sendConfirmed } from '../../components/document/money'
import { t } from '../../i18n'

const K = 'operations.deposits'
const L = 'operations.voucherLines'

/** The stored hold setting (`deposit_price_hold_days`); undefined when the settings cannot be read. */
export async function fetchHoldSetting(): Promise<unknown> {
  try {
    const res = await api.get('/settings')
    return payload<Record<string, unknown>>(res.data)?.deposit_price_hold_days
  } catch {
    return undefined
  }
}

/** POST of a new contract, through the overdraft question. */
export function sendDeposit(body: Record<string, unknown>): Promise<unknown> {
  return sendConfirmed((fields) => api.post('/deposits', { ...body, ...fields }))
}

/** The refund or cancel call; a "negative_balance" refusal is asked and sent again with the flag. */
async function postWithBalanceQuestion(url: string, body: Record<string, unknown>): Promise<boolean> {
  try {
    try {
      await api.post(url, body)
    } catch (e) {
      if (needsConfirmCode(e) !== 'negative_balance') throw e
      if (!(await confirmAsk(readRefusal(e).text, { title: t(`${L}.confirmSave`) }))) return false
      await api.post(url, { ...body, confirm_negative_balance: true })
    }
    return true
  } catch (e) {
    showApiError(e, t(`${K}.errAction`))
    return false
  }
}

export const refundDeposit = (id: string, body: Record<string, unknown>) =>
  postWithBalanceQuestion(`/deposits/${encodeURIComponent(id)}/refund`, body)
export const cancelDeposit = (id: string) => postWithBalanceQuestion(`/deposits/${encodeURIComponent(id)}/cancel`, {})
export const deleteDeposit = (id: string) => deleteWithBalanceQuestion(`/deposits/${encodeURIComponent(id)}`)
