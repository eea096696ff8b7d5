import { errorBody } from './errors'
import { confirmAsk, promptAsk } from '../stores/dialogs'
import { t } from '../i18n'

export interface Refusal {
  /** The text to show: without a trailing "[code]" and without the "Cần xác nhận: " prefix. */
  text: string
  code: string | null
}

const CONFIRM_PREFIX = 'Cần xác nhận: '

/**
 * Reads a refusal body. Older server texts carry their code as a trailing
 * "[code]" instead of a `code` member, and some confirmations only say
 * "Cần xác nhận: ..." — the overdraft wording tells the two money cases apart.
 */
export function readRefusal(err: unknown): Refusal {
  const b = errorBody(err)
  let text = typeof b?.error === 'string' ? b.error : typeof b?.message === 'string' ? b.message : ''
  let code = b && typeof b.code === 'string' && b.code ? b.code : null
  const bracket = /\s*\[([a-z_]+)\]\s*$/.exec(text)
  if (bracket) {
    text = text.slice(0, bracket.index)
    code = code ?? bracket[1]
  }
  if (text.startsWith(CONFIRM_PREFIX)) {
    text = text.slice(CONFIRM_PREFIX.length)
    code = code ?? (text.includes('thấu chi') ? 'negative_balance' : 'supplier_overpay')
  }
  return { text, code }
}

/** The code of a confirmable refusal (409), or null. */
export function needsConfirmCode(err: unknown): string | null {
  const status = (err as { response?: { status?: number } })?.response?.status
  if (status !== 409) return null
  return readRefusal(err).code
}

export interface ConfirmRule {
  /** Body member set to true to confirm. */
  field: string
  /** Asks for a reason (sent as `over_limit_reason`) instead of a yes/no question. */
  reason?: boolean
  question?: (message: string) => string
}

const same = (m: string) => m

/** What each confirmable code asks and which body member confirms it. */
export const CONFIRM_RULES: Record<string, ConfirmRule> = {
  quotation_expired: { field: 'confirm_expired', question: (m) => `${m}\n\n${t('docs.confirm.quotationExpired')}` },
  lot_expired: {
    field: 'confirm_expired_lot',
    question: (m) => `${t('docs.confirm.lotExpiredTitle')}\n\n${m}\n\n${t('docs.confirm.lotExpired')}`,
  },
  credit_limit_exceeded: { field: 'confirm_over_limit', reason: true },
  supplier_credit_limit_exceeded: { field: 'confirm_over_limit', reason: true },
  credit_limit_reason_required: { field: 'confirm_over_limit', reason: true },
  negative_balance: { field: 'confirm_negative_balance', question: same },
  supplier_overpay: { field: 'confirm_overpay', question: same },
}

export class ConfirmDeclined extends Error {
  constructor() {
    super('confirmation declined')
  }
}

export function isConfirmDeclined(err: unknown): boolean {
  return err instanceof ConfirmDeclined
}

export type ConfirmFields = Record<string, boolean | string>

/**
 * Sends a write and answers each confirmable refusal once: a reason dialog
 * for the credit-limit codes, a yes/no question for the others, then the same
 * request again with every confirmation gathered so far. `extra` maps further
 * codes to their confirming member (asked with the server's text). Cancelling
 * rejects with ConfirmDeclined; any other failure is passed on unchanged.
 * Nothing gathered here outlives the call: the next save starts afresh.
 */
export async function sendWithConfirm<T, F extends Record<string, unknown> = ConfirmFields>(
  send: (fields: F) => Promise<T>,
  extra: Record<string, string> = {},
  opts: { title?: string } = {},
): Promise<T> {
  const fields: Record<string, boolean | string> = {}
  let reasonGiven = false
  for (;;) {
    try {
      return await send({ ...fields } as F)
    } catch (err) {
      const code = needsConfirmCode(err)
      const rule: ConfirmRule | undefined = code
        ? (CONFIRM_RULES[code] ?? (extra[code] ? { field: extra[code], question: same } : undefined))
        : undefined
      if (!rule) throw err
      const { text } = readRefusal(err)
      if (rule.reason) {
        if (reasonGiven) throw err
        const reason = await promptAsk({
          title: t('docs.confirm.reasonTitle'),
          message: text,
          label: t('docs.confirm.reasonLabel'),
          submitLabel: t('docs.confirm.reasonSubmit'),
        })
        if (reason === null) throw new ConfirmDeclined()
        reasonGiven = true
        fields[rule.field] = true
        fields.over_limit_reason = reason
        continue
      }
      if (fields[rule.field]) throw err
      const yes = await confirmAsk((rule.question ?? same)(text), { variant: 'default', title: opts.title })
      if (!yes) throw new ConfirmDeclined()
      fields[rule.field] = true
    }
  }
}
