// Phones are written as the clerk likes ("0909 887 766", "0909.887.766",
// "+84 909-887-766"): pickers and lists compare them by their digits alone,
// so a phone typed any other way still finds its owner.

/** The digits of a text, in order ("0909 887 766" → "0909887766"). */
export function phoneDigits(text: string | null | undefined): string {
  return (text ?? '').replace(/[^0-9]/g, '')
}

/**
 * Whether a picker's typed text is only a phone number ("0903112233",
 * "0903 112 233", "+84 903-112-233"): such text names nobody, so it is never
 * offered as a new customer's name.
 */
export function isPhoneOnly(text: string): boolean {
  const s = text.trim()
  return /^\+?[0-9][0-9 .()-]*$/.test(s) && phoneDigits(s).length >= 6
}

/** A searched text with the separators inside runs of digits taken out: "0909 887-766" → "0909887766". */
export function joinDigitRuns(text: string): string {
  return text.replace(/(\d)[ .()-]+(?=\d)/g, '$1')
}

/** What a partner's option is also found by: its phone, when it has one. */
export function phoneKeywords(row: object): string | undefined {
  const phone = (row as { phone?: unknown }).phone
  return typeof phone === 'string' && phone.trim() ? phone : undefined
}
