// The server calls of the quotation page that the document frame does not make.
import { api, payload } from '../../api/client'
import { isConfirmDeclined, sendWithConfirm } from '../../api/confirm'
import { errorText, isBlockedError, showNotice } from '../../api/errors'

/** POST of a new quotation, PUT of a stored one (the body carries its edit stamp). */
export function sendQuotation(body: Record<string, unknown>, id?: string): Promise<unknown> {
  return id ? api.put(`/quotations/${encodeURIComponent(id)}`, body) : api.post('/quotations', body)
}

/**
 * Converts a quotation through the confirmation loop. Resolves with the new
 * order's number, or null when the user declined or the refusal was shown.
 */
export async function runConversion(
  id: string,
  body: Record<string, unknown>,
  fallback: string,
): Promise<string | null> {
  try {
    const res = await sendWithConfirm((fields) =>
      api.post(`/quotations/${encodeURIComponent(id)}/convert`, { ...body, ...fields }),
    )
    return payload<{ order_no?: string }>(res.data)?.order_no ?? ''
  } catch (e) {
    if (!isConfirmDeclined(e) && !isBlockedError(e)) showNotice(errorText(e, fallback), 'error')
    return null
  }
}
