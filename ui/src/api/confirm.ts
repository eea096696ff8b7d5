import { errorBody } from './errors'
import { confirmAsk } from '../components/dialogs'

/**
 * The code of a confirmable refusal (409): the body's `code`, else a code in
 * square brackets at the end of the text, else none.
 */
export function needsConfirmCode(err: unknown): string | null {
  const status = (err as { response?: { status?: number } })?.response?.status
  if (status !== 409) return null
  const b = errorBody(err)
  if (b && typeof b.code === 'string' && b.code) return b.code
  const text = typeof b?.error === 'string' ? b.error : typeof b?.message === 'string' ? b.message : ''
  const m = /\[([a-z0-9_]+)\]\s*$/i.exec(text)
  return m ? m[1] : null
}

export class ConfirmDeclined extends Error {
  constructor() {
    super('confirmation declined')
  }
}

/**
 * Sends a write and answers each confirmable refusal by asking the user once,
 * then sending the same request again with that code's confirmation flag set.
 * `fields` maps a refusal code to its flag (for instance negative_balance →
 * confirm_negative_balance). Declining rejects with ConfirmDeclined; any other
 * failure is passed on unchanged.
 */
export async function sendWithConfirm<T>(
  send: (flags: Record<string, boolean>) => Promise<T>,
  fields: Record<string, string>,
): Promise<T> {
  const flags: Record<string, boolean> = {}
  for (;;) {
    try {
      return await send({ ...flags })
    } catch (err) {
      const code = needsConfirmCode(err)
      const field = code ? fields[code] : undefined
      if (!field || flags[field]) throw err
      const b = errorBody(err)
      const text = typeof b?.error === 'string' ? b.error : typeof b?.message === 'string' ? b.message : ''
      const yes = await confirmAsk(text.replace(/\s*\[[a-z0-9_]+\]\s*$/i, ''), { variant: 'default' })
      if (!yes) throw new ConfirmDeclined()
      flags[field] = true
    }
  }
}
