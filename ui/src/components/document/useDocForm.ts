import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import { isConfirmDeclined } from '../../api/confirm'
import { errorText, explainedElsewhere, isUnreachable, showNotice } from '../../api/errors'
import { announceUnreachable, useOnReconnected } from '../../lib/pageVisible'
import { toast } from '../../stores/dialogs'
import { t } from '../../i18n'

// The state of one document form: the document loaded into it (edit or
// copy), the edit stamp that goes back with an update, the errors of its
// fields, and saving with refusals kept in sight: a refused save scrolls its
// text into view, puts the focus on the first field at fault and repeats the
// text as an error toast; a field's error leaves as soon as that field changes.

export type DocFormMode = 'new' | 'edit' | 'duplicate' | 'view'

export type FieldErrors = Record<string, string | undefined>

export interface DocFormOptions<F, D> {
  mode: DocFormMode
  id?: string
  /** The empty form of a new document. */
  blank: () => F
  /** Reads one stored document; null when it cannot be read. */
  load: (id: string) => Promise<D | null>
  /** The form of a loaded document (duplicate: a new document filled from it). */
  toForm: (d: D, duplicate: boolean) => F
  /** After a document was loaded into the form. */
  onLoaded?: (d: D, duplicate: boolean) => void
  /** When the document could not be read; by default a notice says so and the form stays. */
  onLoadFailed?: () => void
}

export interface SaveOutcome {
  ok: boolean
}

/** The edit stamp of a loaded document: its `updated_at` when that is a number. */
export function editStamp(d: unknown): number | null {
  const v = (d as { updated_at?: unknown } | null)?.updated_at
  return typeof v === 'number' ? v : null
}

/** The first error text of a set, in the order the form lists its fields. */
export function firstError(errors: FieldErrors, order: string[]): string | null {
  for (const k of order) if (errors[k]) return errors[k] as string
  for (const v of Object.values(errors)) if (v) return v
  return null
}

/**
 * Brings a refusal into sight inside `root`: the first field at fault (a
 * field marked invalid, or any field of a cell marked invalid) takes the
 * focus without scrolling, then the refusal's text is scrolled into view.
 * Given the text the toast shows, the view goes to the refusal holding that
 * text, else to the field: a fault of the header is never left out of sight
 * for another refusal further down the form.
 */
export function revealRefusal(root: HTMLElement | null, first?: string | null): void {
  if (!root) return
  const field = root.querySelector<HTMLElement>(
    '[aria-invalid="true"], [data-invalid] input:not([disabled]), [data-invalid] button:not([disabled])',
  )
  field?.focus({ preventScroll: true })
  const texts = [...root.querySelectorAll<HTMLElement>('[data-refusal]')]
  const text = first ? texts.find((el) => (el.textContent ?? '').includes(first)) : texts[0]
  const shown = text ?? field ?? texts[0]
  if (shown && typeof shown.scrollIntoView === 'function') shown.scrollIntoView({ block: 'center' })
}

/**
 * The refusals of a form: the errors by field, and a refusal brought into
 * sight once it is drawn (its first text as an error toast, the focus and
 * the scroll inside `root`). The "no server" refusal leaves as soon as the
 * server answers again.
 */
function useRefusals() {
  const [errors, setErrors] = useState<FieldErrors>({})
  const root = useRef<HTMLDivElement>(null)
  const reveal = useRef(0)
  const [revealTick, setRevealTick] = useState(0)
  const firstText = useRef<string | null>(null)

  // After the refusal has been drawn: focus and scroll.
  useEffect(() => {
    if (reveal.current === 0) return
    revealRefusal(root.current, firstText.current)
  }, [revealTick])

  // "No server" is over once the server answers again: the refusal that
  // said so goes then, not only at the next save.
  useOnReconnected(() => {
    const gone = t('common.unreachable')
    setErrors((e) => {
      if (!Object.values(e).includes(gone)) return e
      return Object.fromEntries(Object.entries(e).filter(([, v]) => v !== gone))
    })
  })

  const clearErrors = useCallback((fields: string[]) => {
    setErrors((e) => {
      if (!fields.some((k) => e[k])) return e
      const n = { ...e }
      for (const k of fields) delete n[k]
      return n
    })
  }, [])

  /**
   * Shows a refusal: the errors by field, their first text as an error
   * toast, then focus and scroll. False when there is nothing to refuse.
   */
  const refuse = useCallback((errs: FieldErrors, order: string[] = []) => {
    const text = firstError(errs, order)
    setErrors(errs)
    if (!text) return false
    firstText.current = text
    toast(text, 'error', 6_000)
    reveal.current += 1
    setRevealTick(reveal.current)
    return true
  }, [])

  return { errors, setErrors, clearErrors, refuse, root }
}

export function useDocForm<F, D>({ mode, id, blank, load, toForm, onLoaded, onLoadFailed }: DocFormOptions<F, D>) {
  const stored = mode === 'edit'
  const duplicate = mode === 'duplicate'
  const [form, setFormState] = useState<F>(blank)
  const [doc, setDoc] = useState<D | null>(null)
  const [loaded, setLoaded] = useState(mode === 'new' || !id)
  const [saving, setSaving] = useState(false)
  const stamp = useRef<number | null>(null)
  const formRef = useRef(form)
  formRef.current = form
  // One load per opening, with what it was opened with: the form is made afresh for each document.
  const opening = useRef({ mode, id, load, toForm, onLoaded, onLoadFailed, duplicate })

  useEffect(() => {
    const { mode, id, load, toForm, onLoaded, onLoadFailed, duplicate } = opening.current
    if (mode === 'new' || !id) return
    let live = true
    void load(id).then((d) => {
      if (!live) return
      if (!d) {
        if (onLoadFailed) return onLoadFailed()
        showNotice(t('docs.frame.errLoad'), 'error')
        setLoaded(true)
        return
      }
      setDoc(d)
      stamp.current = editStamp(d)
      const f = toForm(d, duplicate)
      formRef.current = f
      setFormState(f)
      setLoaded(true)
      onLoaded?.(d, duplicate)
    })
    return () => {
      live = false
    }
  }, [])

  const { errors, setErrors, clearErrors, refuse, root } = useRefusals()

  /** Changes the form; the errors of the named fields leave at once. One function for the form's life. */
  const setForm = useCallback(
    (next: F | ((f: F) => F), fields?: string[]) => {
      setFormState((f) => {
        const v = typeof next === 'function' ? (next as (f: F) => F)(f) : next
        formRef.current = v
        return v
      })
      if (fields && fields.length) clearErrors(fields)
    },
    [clearErrors],
  )

  /**
   * Sends the save; a failure that no dialog has answered already (a
   * declined confirmation, the blocked-documents notice) becomes the
   * refusal of field `at` (the form's general message by default).
   */
  const save = useCallback(
    async (
      send: () => Promise<unknown>,
      opts: { fallback: string; at?: string; onFailure?: (e: unknown) => Promise<boolean> | boolean },
    ): Promise<SaveOutcome> => {
      setSaving(true)
      try {
        await send()
        // What an earlier attempt was refused for (the server unreachable) is over.
        setErrors({})
        return { ok: true }
      } catch (e) {
        if (isConfirmDeclined(e) || explainedElsewhere(e)) return { ok: false }
        if (isUnreachable(e)) announceUnreachable()
        if (opts.onFailure && (await opts.onFailure(e))) return { ok: false }
        refuse({ [opts.at ?? 'form']: errorText(e, opts.fallback) || opts.fallback })
        return { ok: false }
      } finally {
        setSaving(false)
      }
    },
    // setErrors is the state's setter, one for the form's life.
    [refuse, setErrors],
  )

  return {
    form,
    setForm,
    formRef,
    doc,
    setDoc,
    loaded,
    stored,
    duplicate,
    stamp,
    errors,
    setErrors,
    clearErrors,
    refuse,
    save,
    saving,
    root: root as RefObject<HTMLDivElement>,
  }
}

export type DocForm<F, D> = ReturnType<typeof useDocForm<F, D>>

/**
 * For forms that keep their refusal as one text: each new refusal is
 * repeated as an error toast, and the text and the first field at fault
 * inside `root` are brought into sight once it is drawn.
 */
export function useRefusalInSight(text: string | null | undefined, root: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    if (!text) return
    toast(text, 'error', 6_000)
    revealRefusal(root.current, text)
    // root is a ref, one object for the form's life: each new refusal text is shown once.
  }, [text, root])
}
