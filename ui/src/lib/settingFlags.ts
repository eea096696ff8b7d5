// The one reading of a stored on/off setting, the same as the server's rules
// read it: nothing stored or a blank text gives the setting's default; any
// other text is on only when it is exactly "true", "TRUE" or "1". A page that
// read a switch otherwise would show "on" where the server acts "off".

export function settingOn(stored: unknown, fallback: boolean): boolean {
  if (typeof stored !== 'string' || stored.trim() === '') return fallback
  return stored === 'true' || stored === 'TRUE' || stored === '1'
}

/** The switches read exactly as stored: on only for the text "true" (negative stock allowed). */
export function settingExactlyTrue(stored: unknown): boolean {
  return stored === 'true'
}

/** The switches that are on unless stored as "false" (a supplier return's editable price). */
export function settingNotFalse(stored: unknown): boolean {
  return stored !== 'false'
}
