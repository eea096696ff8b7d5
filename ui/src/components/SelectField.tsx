import {
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
} from 'react'
import { flushSync } from 'react-dom'
import { useTranslation } from 'react-i18next'
import { useVirtualizer, observeElementRect } from '@tanstack/react-virtual'
import { Check, ChevronDown, Plus } from 'lucide-react'
import { FieldLabel } from './Input'
import { Popup } from './Popup'
import { RetryButton } from './Button'
import { foldText } from '../lib/format'
import { isPhoneOnly, joinDigitRuns, phoneDigits } from '../lib/phone'
import { focusNext, focusNextField, replayKeys } from '../lib/focus'
import { markEdited } from '../lib/edits'

export interface SelectOption {
  value: string
  label: string
  icon?: ReactNode
  disabled?: boolean
  /** More text the search finds the option by, not shown (a customer's phone). */
  keywords?: string
}

export interface SelectFieldProps {
  options: SelectOption[]
  value: string
  onChange: (v: string) => void
  placeholder?: string
  searchable?: boolean
  loading?: boolean
  label?: string
  /** Accessible name when the field has no visible label (a cell of a line table). */
  ariaLabel?: string
  error?: string | null
  required?: boolean
  disabled?: boolean
  /** Creates the typed value; the answer, when a text, is the new value to select. */
  onCreate?: (text: string) => Promise<string | void | null> | string | void | null
  createLabel?: (text: string) => string
  /** Why the typed text may not be created (it names someone else's record): shown instead of the creation entry. */
  createRefusal?: (text: string) => string | null | undefined
  /** The options could not be loaded: the list says so and offers `onRetry`. */
  loadError?: string | null
  onRetry?: () => void
  /** Each change of the typed search (a list past its preload asks the server). */
  onSearchChange?: (text: string) => void
  className?: string
  /** Called with the field's button, for forms that move the focus to it. */
  buttonRef?: (el: HTMLButtonElement | null) => void
  /** No least width of its own: a cell of a line table gives it its width. */
  compact?: boolean
  /**
   * Once a value is chosen, a pick in a field before this one moves past it
   * (a line's warehouse taken from the line above); Tab still stops here.
   */
  passedWhenFilled?: boolean
  /**
   * What the field shows of the chosen option instead of its label, on up
   * to two lines (a line's product by its name: a narrow cell keeps it readable).
   */
  shownText?: ReactNode
}

const ROW_PX = 32
// Lists longer than this draw only the rows in view: a product list of a
// large shop holds thousands of options.
const WINDOW_FROM = 60
const LIST_PX = 256

/**
 * The text an option is searched in, folded: its label and its keywords,
 * then the same with the digit runs joined, so that a phone is found by its
 * digits however it was written.
 */
export const searchTextOf = (o: { label: string; keywords?: string }) => {
  const text = foldText(o.keywords ? `${o.label} ${o.keywords}` : o.label)
  const joined = joinDigitRuns(text)
  return joined === text ? text : `${text} ${joined}`
}

/**
 * The options in which every typed word occurs somewhere, in any order,
 * compared without accents or case (as the menu search): "bia 330" finds
 * "Bia Sài Gòn lon 330ml". A phone typed with or without its spaces
 * ("0909887766", "0909 887 766") finds "0909 887 766".
 */
export function filterOptions<O extends { label: string; keywords?: string }>(
  options: O[],
  typed: string,
  folded?: string[],
): O[] {
  const text = foldText(typed)
  const words = text.split(/\s+/).filter(Boolean)
  if (!words.length) return options
  const joined = joinDigitRuns(text).split(/\s+/).filter(Boolean)
  const ways = joined.join(' ') === words.join(' ') ? [words] : [words, joined]
  const hay = folded ?? options.map(searchTextOf)
  return options.filter((_, i) => ways.some((w) => w.every((x) => hay[i].includes(x))))
}

/**
 * Whether the typed text is already one of the options: its label, or,
 * for a typed phone, the phone of an option (by its digits) — a customer
 * found by her phone is never offered again as a new one.
 */
export function namesAnOption(options: { label: string; keywords?: string }[], typed: string): boolean {
  const low = typed.toLowerCase()
  if (options.some((o) => o.label.toLowerCase() === low)) return true
  if (!isPhoneOnly(typed)) return false
  const digits = phoneDigits(typed)
  return options.some((o) => (o.keywords ?? '').split(/[,;/]/).some((k) => isPhoneOnly(k) && phoneDigits(k) === digits))
}

function OptionRow({
  o,
  id,
  chosen,
  active,
  onPick,
  onHover,
  style,
}: {
  o: SelectOption
  id: string
  chosen: boolean
  active: boolean
  onPick: () => void
  onHover: () => void
  style?: CSSProperties
}) {
  return (
    <li
      id={id}
      role="option"
      aria-selected={chosen}
      aria-disabled={o.disabled || undefined}
      data-active={active || undefined}
      style={style}
      // Keeps the focus in the search box: the list lives outside the field.
      onMouseDown={(e) => e.preventDefault()}
      onMouseMove={onHover}
      onClick={() => {
        if (!o.disabled) onPick()
      }}
      className={`flex min-h-8 cursor-pointer items-center justify-between gap-2 rounded px-2 py-1.5 text-sm ${o.disabled ? 'opacity-40' : 'hover:bg-accent'} ${active ? 'bg-accent' : ''}`}
    >
      <span className="flex min-w-0 items-center gap-2">
        {o.icon}
        <span className="min-w-0 break-words">{o.label}</span>
      </span>
      {chosen && <Check className="h-3.5 w-3.5 shrink-0 text-primary" aria-hidden />}
    </li>
  )
}

interface ListProps {
  shown: SelectOption[]
  value: string
  active: number
  optId: (i: number) => string
  pick: (o: SelectOption) => void
  hover: (i: number) => void
  label?: string
  listId: string
  height: number
}

function WindowedOptions({ shown, value, active, optId, pick, hover, label, listId, height }: ListProps) {
  const scroller = useRef<HTMLUListElement>(null)
  const v = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_PX,
    overscan: 6,
    // Before layout (and in a page without layout) the list is taken at its full height.
    observeElementRect: (instance, cb) =>
      observeElementRect(instance, (r) => cb(r.height > 0 ? r : { width: r.width, height })),
  })
  useEffect(() => {
    if (active >= 0 && active < shown.length) v.scrollToIndex(active, { align: 'auto' })
    // The virtualizer is one object for the list's life: the list scrolls only when the highlight or the length moves.
  }, [active, shown.length, v])
  return (
    <ul
      ref={scroller}
      id={listId}
      role="listbox"
      aria-label={label}
      className="relative overflow-auto"
      style={{ maxHeight: height, height }}
    >
      <div style={{ height: v.getTotalSize(), position: 'relative' }}>
        {v.getVirtualItems().map((it) => {
          const o = shown[it.index]
          return (
            <OptionRow
              key={o.value}
              o={o}
              id={optId(it.index)}
              chosen={o.value === value}
              active={it.index === active}
              onPick={() => pick(o)}
              onHover={() => hover(it.index)}
              style={{
                position: 'absolute',
                top: 0,
                left: 0,
                right: 0,
                height: ROW_PX,
                transform: `translateY(${it.start}px)`,
              }}
            />
          )
        })}
      </div>
    </ul>
  )
}

function PlainOptions({ shown, value, active, optId, pick, hover, label, listId, height }: ListProps) {
  const list = useRef<HTMLUListElement>(null)
  useEffect(() => {
    const el = active >= 0 ? list.current?.children[active] : undefined
    if (el && typeof (el as HTMLElement).scrollIntoView === 'function')
      (el as HTMLElement).scrollIntoView({ block: 'nearest' })
  }, [active])
  return (
    <ul
      ref={list}
      id={listId}
      role="listbox"
      aria-label={label}
      className="overflow-auto"
      style={{ maxHeight: height }}
    >
      {shown.map((o, i) => (
        <OptionRow
          key={o.value}
          o={o}
          id={optId(i)}
          chosen={o.value === value}
          active={i === active}
          onPick={() => pick(o)}
          onHover={() => hover(i)}
        />
      ))}
    </ul>
  )
}

const printable = (e: ReactKeyboardEvent) =>
  e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && e.key !== ' '

type Next = 'forward' | 'back' | 'field'

// What the effects read without being their cause: the value and the
// option objects (the highlight resets only when the list opens or the
// typed text or the length changes), and this render's own actions.
interface Current {
  shown: SelectOption[]
  value: string
  choose: (v: string) => void
  close: (refocus: boolean) => void
  moveOnNow: (backwards: boolean, fieldsOnly: boolean) => HTMLElement | null
}

/** The picker's own state: open or not, the search, the highlight, the keys it holds while it waits. */
function usePickerState() {
  const [open, setOpen] = useState(false)
  const [q, setQ] = useState('')
  // The highlighted entry: an index into the shown options, or `shown.length` for the creation entry.
  const [active, setActive] = useState(-1)
  const [moved, setMoved] = useState(false)
  const [creating, setCreating] = useState(false)
  const button = useRef<HTMLButtonElement | null>(null)
  const search = useRef<HTMLInputElement>(null)
  // An Enter typed before the rows arrived: taken once they are in. Keys
  // typed after it wait too, and go to the field the pick moves on to.
  const pendingEnter = useRef(false)
  const typedAhead = useRef<string[]>([])
  const forwarding = useRef<string[] | null>(null)
  const current = useRef<Current | null>(null)
  return {
    open,
    setOpen,
    q,
    setQ,
    active,
    setActive,
    moved,
    setMoved,
    creating,
    setCreating,
    button,
    search,
    pendingEnter,
    typedAhead,
    forwarding,
    current,
  }
}
type PickerState = ReturnType<typeof usePickerState>

/** What the open list offers beside the options: the creation entry, its refusal, the failure. */
function offerOf(
  p: Pick<SelectFieldProps, 'options' | 'loading' | 'loadError' | 'onCreate' | 'createLabel' | 'createRefusal'>,
  searchable: boolean,
  shown: SelectOption[],
  q: string,
  t: (key: string, vars?: Record<string, unknown>) => string,
) {
  const { options, loading, loadError, onCreate, createLabel, createRefusal } = p
  const typed = q.trim()
  // A list that could not load says so, above what it can still offer (a
  // fixed "none" or "all" entry, the rows of an earlier load).
  const failed = !loading && !!loadError
  // Nothing is offered for creation while the rows are still coming or could
  // not be read: the typed name may well be among them, and creating it
  // would make a second one. Such a list offers its retry instead.
  const creatable = !!onCreate && !loading && !failed && typed !== '' && !namesAnOption(options, typed)
  const refusal = (creatable && createRefusal?.(typed)) || ''
  const canCreate = creatable && !refusal
  const createText = canCreate ? (createLabel ? createLabel(typed) : t('ui.addQuoted', { name: typed })) : ''
  const firstEnabled = shown.findIndex((o) => !o.disabled)
  // A short list (units, statuses) opens without a search box, and shows one
  // as soon as something is typed: every list filters the same way.
  const showSearch = searchable || !!onCreate || q !== ''
  const createIndex = canCreate ? shown.length : -1
  return { typed, failed, refusal, canCreate, createText, firstEnabled, showSearch, createIndex }
}
type Offer = ReturnType<typeof offerOf>

/**
 * The picker's effects, in their order: the highlight follows the typed
 * text, a waiting Enter is taken once the rows are in, and the open list's
 * search box takes the focus at once.
 */
function usePickerEffects(st: PickerState, shown: SelectOption[], loading: boolean | undefined, showSearch: boolean) {
  const { open, q, setActive, setMoved, current, pendingEnter, typedAhead, forwarding, search, button } = st
  // The highlight follows the typed text: the first match, else nothing (the
  // creation entry is taken only when the user moves onto it).
  useEffect(() => {
    if (!open || !current.current) return
    const { shown: now, value: chosen } = current.current
    const first = now.findIndex((o) => !o.disabled)
    if (q === '') {
      const at = now.findIndex((o) => o.value === chosen && !o.disabled)
      setActive(at >= 0 ? at : first)
    } else setActive(first)
    setMoved(false)
  }, [open, q, shown.length, current, setActive, setMoved])

  // The rows are in: a waiting Enter takes the first match. The focus moves on
  // only if it is still in this picker; the user may have gone on meanwhile.
  useEffect(() => {
    if (loading || !pendingEnter.current || !open || !current.current) return
    const { choose, close, moveOnNow } = current.current
    const firstEnabled = shown.findIndex((o) => !o.disabled)
    pendingEnter.current = false
    const keys = typedAhead.current
    typedAhead.current = []
    const o = firstEnabled >= 0 ? shown[firstEnabled] : undefined
    if (!o) {
      // Nothing matches: the Enter took nothing; the keys after it still belong to the search.
      if (keys.length) replayKeys(search.current, keys)
      return
    }
    const here = document.activeElement === search.current || document.activeElement === button.current
    choose(o.value)
    close(here)
    if (!here) return
    // The next field may only be enabled once the choice is drawn; what is
    // typed until then still waits here.
    forwarding.current = keys
    setTimeout(() => {
      const rest = forwarding.current ?? []
      forwarding.current = null
      if (document.activeElement !== button.current) return
      void replayKeys(moveOnNow(false, true), rest)
    }, 0)
  }, [loading, shown, open, pendingEnter, current, typedAhead, search, button, forwarding])

  // At once, not later: the keys typed right after the first one belong to the search.
  useLayoutEffect(() => {
    if (!open) return
    search.current?.focus()
  }, [open, showSearch, search])
}

/** The picker's actions over its state: open, close, choose, pick, create, step the highlight. */
function pickerActions(
  st: PickerState,
  p: Pick<SelectFieldProps, 'value' | 'onChange' | 'onCreate' | 'disabled' | 'onSearchChange'>,
  shown: SelectOption[],
  offer: Offer,
) {
  const { value, onChange, onCreate, disabled, onSearchChange } = p
  const { button, pendingEnter, typedAhead } = st
  const close = (refocus: boolean) => {
    pendingEnter.current = false
    typedAhead.current = []
    st.setOpen(false)
    st.setQ('')
    st.setActive(-1)
    st.setMoved(false)
    if (refocus) button.current?.focus()
  }
  const openWith = (text: string) => {
    if (disabled) return
    st.setQ(text)
    if (text) onSearchChange?.(text)
    st.setMoved(false)
    st.setOpen(true)
  }

  /** A choice reported to the form, and to the dialog holding it: the form now has a change. */
  const choose = (v: string) => {
    if (v !== value) markEdited(button.current)
    onChange(v)
  }

  /**
   * Moves the focus on from this picker at once, with the choice already
   * drawn (the next field may only now be enabled), so a key typed right
   * after Enter lands in the next field. `fieldsOnly`: the next field that
   * takes input, passing over buttons (a line's delete button). Returns the
   * element that has the focus.
   */
  const moveOnNow = (backwards: boolean, fieldsOnly: boolean): HTMLElement | null => {
    const b = button.current
    if (!b || !b.isConnected) return null
    b.focus()
    if (fieldsOnly) focusNextField(b)
    else focusNext(b, backwards)
    return document.activeElement as HTMLElement | null
  }

  const pick = (o: SelectOption, next?: Next) => {
    if (o.disabled) return
    flushSync(() => {
      choose(o.value)
      close(!next)
    })
    if (next) moveOnNow(next === 'back', next === 'field')
  }
  st.current.current = { shown, value, choose, close, moveOnNow }
  /**
   * The list closes first, the focus back on this field: a creation that
   * asks in a dialog (a new customer's name) finds the field that opened it,
   * takes the focus from there and gives it back there. A creation answered
   * with the new value moves on, as a pick does, while the focus is still here.
   */
  const create = async (next?: Next) => {
    if (!onCreate || st.creating) return
    const text = offer.typed
    flushSync(() => close(true))
    st.setCreating(true)
    try {
      const made = await onCreate(text)
      if (typeof made !== 'string' || !made) return
      flushSync(() => choose(made))
      if (next && document.activeElement === button.current) moveOnNow(next === 'back', next === 'field')
    } finally {
      st.setCreating(false)
    }
  }

  const step = (delta: number) => {
    const last = offer.canCreate ? shown.length : shown.length - 1
    if (last < 0) return
    let i = st.active
    for (let n = 0; n <= last; n++) {
      i = i + delta
      if (i > last) i = 0
      if (i < 0) i = last
      if (i === offer.createIndex || !shown[i]?.disabled) break
    }
    st.setActive(i)
    st.setMoved(true)
  }
  return { close, openWith, moveOnNow, pick, create, step }
}
type Actions = ReturnType<typeof pickerActions>

interface KeyContext {
  st: PickerState
  act: Actions
  offer: Offer
  shown: SelectOption[]
  loading?: boolean
  onRetry?: () => void
  onSearchChange?: (text: string) => void
}

/** A key on the closed field or in the open list (its search box, or the field itself without one). */
function onPickerKey(e: ReactKeyboardEvent, { st, act, offer, shown, loading, onRetry, onSearchChange }: KeyContext) {
  const { forwarding, pendingEnter, typedAhead, search, button, active, moved, q } = st
  const { typed, failed, canCreate, createIndex, firstEnabled } = offer
  if (
    forwarding.current &&
    !e.ctrlKey &&
    !e.metaKey &&
    !e.altKey &&
    (printable(e) || e.key === ' ' || e.key === 'Tab' || e.key === 'Enter')
  ) {
    e.preventDefault()
    forwarding.current.push(e.key === 'Tab' && e.shiftKey ? 'Shift+Tab' : e.key)
    return
  }
  if (!st.open) {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp' || e.key === 'Enter') {
      e.preventDefault()
      act.openWith('')
    } else if (printable(e)) {
      e.preventDefault()
      act.openWith(e.key)
    }
    return
  }
  // Waiting for the rows after an Enter: what is typed meanwhile is kept, in order.
  if (
    pendingEnter.current &&
    (printable(e) || e.key === ' ' || e.key === 'Tab' || e.key === 'Enter') &&
    !e.ctrlKey &&
    !e.metaKey &&
    !e.altKey
  ) {
    e.preventDefault()
    typedAhead.current.push(e.key === 'Tab' && e.shiftKey ? 'Shift+Tab' : e.key)
    return
  }
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault()
    act.step(e.key === 'ArrowDown' ? 1 : -1)
  } else if (e.key === 'Home' || e.key === 'End') {
    if (e.currentTarget === search.current) return
    e.preventDefault()
    st.setActive(e.key === 'Home' ? firstEnabled : shown.length - 1)
    st.setMoved(true)
  } else if (e.key === 'Enter') {
    e.preventDefault()
    // The typed name may be among the rows still coming: wait for them
    // rather than take a stale highlight or offer nothing.
    if (loading) pendingEnter.current = true
    // Enter on a failed list tries again, unless the user went for an entry it still offers.
    else if (failed && onRetry && !moved && !typed) onRetry()
    else if (active === createIndex && canCreate && moved) void act.create('field')
    else if (shown[active]) act.pick(shown[active], 'field')
  } else if (printable(e) && e.currentTarget === button.current) {
    // A list opened without its search box: the first key typed shows it.
    e.preventDefault()
    st.setQ(q + e.key)
    onSearchChange?.(q + e.key)
  } else if (e.key === 'Tab') {
    e.preventDefault()
    const dir = e.shiftKey ? 'back' : 'forward'
    // Tab takes a highlight the user asked for (by typing or with the
    // arrows), never the creation entry; otherwise it only leaves.
    if ((typed || moved) && active !== createIndex && shown[active]) act.pick(shown[active], dir)
    else {
      flushSync(() => act.close(false))
      act.moveOnNow(dir === 'back', false)
    }
  }
}

/** The closed field's text: the chosen option (or its shorter form), the loading, the failure or the placeholder. */
function ChosenText({
  chosen,
  loading,
  failed,
  shownText,
  placeholder,
}: {
  chosen: SelectOption | undefined
  loading?: boolean
  failed: boolean
  shownText?: ReactNode
  placeholder?: string
}) {
  const { t } = useTranslation()
  if (chosen && !loading && shownText)
    return <span className="line-clamp-2 min-w-0 break-words text-xs leading-4">{shownText}</span>
  return (
    <span className={`truncate ${chosen ? '' : 'text-muted-foreground'}`}>
      {loading
        ? t('ui.loading')
        : chosen
          ? chosen.label
          : failed
            ? t('ui.pickerLoadFailed')
            : (placeholder ?? t('ui.selectPlaceholder'))}
    </span>
  )
}

function LoadFailure({ loadError, onRetry }: { loadError: string; onRetry?: () => void }) {
  const { t } = useTranslation()
  return (
    <div role="alert" className="flex items-center justify-between gap-2 px-2 py-1.5 text-sm text-destructive">
      <span className="min-w-0 break-words">
        {loadError === t('ui.pickerLoadFailed') ? loadError : `${t('ui.pickerLoadFailed')}: ${loadError}`}
      </span>
      {onRetry && <RetryButton onRetry={onRetry} keepFocus className="shrink-0 text-foreground" />}
    </div>
  )
}

interface PanelProps {
  room: number
  st: PickerState
  act: Actions
  offer: Offer
  shown: SelectOption[]
  value: string
  loading?: boolean
  loadError?: string | null
  onRetry?: () => void
  onSearchChange?: (text: string) => void
  onKey: (e: ReactKeyboardEvent) => void
  optId: (i: number) => string
  listId: string
  listLabel?: string
}

/** The open list: its search box, the creation entry or its refusal, the failure, the options. */
function PickerPanel(p: PanelProps) {
  const { t } = useTranslation()
  const { room, st, act, offer, shown, value, loading, loadError, onRetry, onSearchChange } = p
  const { active, q, creating } = st
  const { showSearch, canCreate, createIndex, createText, refusal, failed } = offer
  const listHeight = Math.max(96, Math.min(LIST_PX, room - (showSearch ? 40 : 0) - (canCreate ? 36 : 0) - 8))
  const list: ListProps = {
    shown,
    value,
    active,
    optId: p.optId,
    pick: (o) => act.pick(o),
    hover: st.setActive,
    label: p.listLabel,
    listId: p.listId,
    height: listHeight,
  }
  return (
    <>
      {showSearch && (
        <input
          ref={st.search}
          type="search"
          aria-label={t('ui.searchPlaceholder')}
          placeholder={t('ui.searchPlaceholder')}
          aria-controls={p.listId}
          aria-activedescendant={active >= 0 && active < shown.length ? p.optId(active) : undefined}
          autoComplete="off"
          value={q}
          onChange={(e) => {
            st.setQ(e.target.value)
            onSearchChange?.(e.target.value)
          }}
          onKeyDown={p.onKey}
          className="mb-1 h-8 w-full shrink-0 rounded border px-2 text-sm"
        />
      )}
      {canCreate && (
        <button
          type="button"
          tabIndex={-1}
          disabled={creating}
          data-active={active === createIndex || undefined}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => void act.create()}
          className={`mb-1 flex w-full shrink-0 items-center gap-2 rounded px-2 py-1.5 text-left text-sm text-primary hover:bg-accent ${active === createIndex ? 'bg-accent' : ''}`}
        >
          <Plus className="h-3.5 w-3.5" aria-hidden />
          {createText}
        </button>
      )}
      {refusal && (
        <p role="status" className="mb-1 px-2 py-1.5 text-sm text-warning">
          {refusal}
        </p>
      )}
      {failed ? <LoadFailure loadError={loadError ?? ''} onRetry={onRetry} /> : null}
      {(failed && shown.length === 0) || (shown.length === 0 && refusal) ? null : shown.length === 0 ? (
        <p role="status" className="px-2 py-1.5 text-sm text-muted-foreground">
          {loading ? t('ui.loading') : canCreate ? t('ui.noMatchCreate', { action: createText }) : t('ui.notFound')}
        </p>
      ) : shown.length > WINDOW_FROM ? (
        <WindowedOptions {...list} />
      ) : (
        <PlainOptions {...list} />
      )}
    </>
  )
}

/**
 * A choice list as a combobox: typing filters (without accents or case),
 * the arrow keys move the highlight, Enter or Tab takes the highlighted
 * option and moves on to the next field (Enter to the next field that takes
 * input, never a button). Creating the typed text is its own entry, reached
 * only with the arrows or by a click: a typo and Enter never make a record.
 * Every list filters when typed into, whether or not it shows a search box
 * before the first key. The open list is drawn above the page; Escape or a
 * press outside closes it and forgets the search.
 */
export function SelectField(props: SelectFieldProps) {
  const { options, value, placeholder, searchable = true, loading, label, ariaLabel, error, required } = props
  const { disabled, loadError, onRetry, onSearchChange, className = '', buttonRef, compact } = props
  const { passedWhenFilled, shownText } = props
  const { t } = useTranslation()
  const id = useId()
  const listId = `${id}-list`
  const optId = (i: number) => `${id}-opt-${i}`
  const st = usePickerState()
  const { open, active, button } = st

  const folded = useMemo(() => options.map(searchTextOf), [options])
  const shown = useMemo(() => filterOptions(options, st.q, folded), [options, st.q, folded])
  const offer = offerOf(props, searchable, shown, st.q, t)
  const { failed, showSearch } = offer
  const act = pickerActions(st, props, shown, offer)
  usePickerEffects(st, shown, loading, showSearch)
  const onListKey = (e: ReactKeyboardEvent) =>
    onPickerKey(e, { st, act, offer, shown, loading, onRetry, onSearchChange })

  // A fixed entry chosen by default ("none", "all": the empty value) gives way
  // to the failure, so that the closed field shows it too.
  const chosen = failed && value === '' ? undefined : options.find((o) => o.value === value)
  const listLabel = label ?? ariaLabel
  return (
    <div className={`relative ${className}`}>
      {label && <FieldLabel htmlFor={id} label={label} required={required} />}
      <button
        id={id}
        ref={(el) => {
          button.current = el
          buttonRef?.(el)
        }}
        type="button"
        role="combobox"
        aria-label={label ? undefined : ariaLabel}
        aria-expanded={open}
        aria-haspopup="listbox"
        aria-controls={open ? listId : undefined}
        aria-activedescendant={open && !showSearch && active >= 0 && active < shown.length ? optId(active) : undefined}
        aria-invalid={error ? true : undefined}
        data-passed={passedWhenFilled && chosen ? '' : undefined}
        // A narrow cell cuts the chosen text: the pointer shows it whole.
        title={chosen && !loading ? chosen.label : undefined}
        disabled={disabled}
        onClick={() => (open ? act.close(true) : act.openWith(''))}
        onKeyDown={onListKey}
        className={`flex h-9 w-full ${compact ? 'min-w-0 gap-1 px-2' : 'min-w-40 gap-2 px-3'} items-center justify-between rounded-lg border bg-card text-left disabled:opacity-60 ${error ? 'border-destructive' : ''}`}
      >
        <ChosenText chosen={chosen} loading={loading} failed={failed} shownText={shownText} placeholder={placeholder} />
        <ChevronDown className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
      </button>
      {open && (
        <Popup anchor={button} onClose={() => act.close(false)} className="overflow-hidden p-1">
          {(room) => (
            <PickerPanel
              {...{ room, st, act, offer, shown, value, loading, loadError, onRetry, onSearchChange }}
              onKey={onListKey}
              optId={optId}
              listId={listId}
              listLabel={listLabel}
            />
          )}
        </Popup>
      )}
      {error && <p className="mt-1 text-xs text-destructive">{error}</p>}
    </div>
  )
}
