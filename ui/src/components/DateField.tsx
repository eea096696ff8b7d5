import { useEffect, useId, useRef, useState, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { CalendarDays, ChevronLeft, ChevronRight } from 'lucide-react'
import { FieldLabel } from './Input'
import { Popup } from './Popup'
import { todayIso } from '../lib/format'
import { focusNext } from '../lib/focus'
import { markEdited } from '../lib/edits'

const p2 = (n: number) => String(n).padStart(2, '0')

/**
 * "d/m/yyyy" (separators "/", "-" or ".") or the eight digits "ddmmyyyy"
 * → "YYYY-MM-DD", or null when it names no real day.
 */
export function parseDayText(text: string): string | null {
  const t = text.trim()
  const m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(t) ?? /^(\d{2})(\d{2})(\d{4})$/.exec(t)
  if (!m) return null
  const d = +m[1]
  const mo = +m[2]
  const y = +m[3]
  if (mo < 1 || mo > 12 || d < 1) return null
  const days = new Date(Date.UTC(y, mo, 0)).getUTCDate()
  if (d > days) return null
  return `${y}-${p2(mo)}-${p2(d)}`
}

export function showDay(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso)
  return m ? `${m[3]}/${m[2]}/${m[1]}` : ''
}

export interface DateFieldProps {
  value: string
  onChange: (iso: string) => void
  label?: string
  required?: boolean
  error?: string | null
  disabled?: boolean
  /** Accessible name when the field has no visible label (a cell of a line table). */
  ariaLabel?: string
  /** A pick in a field before this one moves past it (a field most documents leave empty); Tab still stops here. */
  passed?: boolean
}

/**
 * The day as typed: shown as d/m/yyyy, handed on as soon as it names a day,
 * refused in sight when left naming none, redrawn from the value only while
 * the field is neither focused nor holding a refusal.
 */
function useDayText(
  value: string,
  onChange: (iso: string) => void,
  box: RefObject<HTMLDivElement | null>,
  setOpen: (open: boolean) => void,
) {
  const [text, setText] = useState(showDay(value))
  const [invalid, setInvalid] = useState(false)
  // A text left in the field that names no day: it stays in sight, refused, until mended.
  const [refused, setRefused] = useState('')
  // Read by the redraw below without being its cause: a refusal's own change
  // must not replace what is being typed.
  const refusedNow = useRef(refused)
  refusedNow.current = refused
  const focused = useRef(false)

  useEffect(() => {
    if (!focused.current && !refusedNow.current) {
      setText(showDay(value))
      setInvalid(false)
    }
  }, [value])

  const type = (s: string) => {
    setText(s)
    setRefused('')
    if (s.trim() === '') {
      setInvalid(false)
      onChange('')
      return
    }
    const iso = parseDayText(s)
    setInvalid(!iso)
    if (iso) onChange(iso)
  }

  const leave = () => {
    focused.current = false
    const iso = text.trim() === '' ? '' : parseDayText(text)
    if (iso === null) {
      // Never dropped without a word: the text stays, marked, and says what is expected.
      setRefused(text.trim())
      setInvalid(true)
      return
    }
    setText(showDay(iso))
    setInvalid(false)
  }

  const pick = (iso: string) => {
    if (iso !== value) markEdited(box.current)
    setRefused('')
    onChange(iso)
    setText(showDay(iso))
    setInvalid(false)
    setOpen(false)
  }
  return { text, invalid, refused, focused, type, leave, pick }
}

function CalendarMonth({
  view,
  move,
  value,
  pick,
  close,
}: {
  view: { y: number; m: number }
  move: (delta: number) => void
  value: string
  pick: (iso: string) => void
  close: () => void
}) {
  const { t } = useTranslation()
  const first = new Date(Date.UTC(view.y, view.m - 1, 1))
  const lead = (first.getUTCDay() + 6) % 7 // weeks start on Monday
  const days = new Date(Date.UTC(view.y, view.m, 0)).getUTCDate()
  const cells: (number | null)[] = [...Array(lead).fill(null), ...Array.from({ length: days }, (_, i) => i + 1)]
  const today = todayIso()
  return (
    <>
      <div className="mb-2 flex items-center justify-between">
        <button
          type="button"
          aria-label={t('ui.prevMonth')}
          onClick={() => move(-1)}
          className="rounded p-1 hover:bg-accent"
        >
          <ChevronLeft className="h-4 w-4" />
        </button>
        <span className="font-medium">{'Tháng ' + view.m + ' / ' + view.y}</span>
        <button
          type="button"
          aria-label={t('ui.nextMonth')}
          onClick={() => move(1)}
          className="rounded p-1 hover:bg-accent"
        >
          <ChevronRight className="h-4 w-4" />
        </button>
      </div>
      <div className="grid grid-cols-7 gap-1 text-center text-xs">
        {['T2', 'T3', 'T4', 'T5', 'T6', 'T7', 'CN'].map((d) => (
          <span key={d} className="font-semibold text-muted-foreground">
            {d}
          </span>
        ))}
        {cells.map((d, i) => {
          if (d === null) return <span key={`e${i}`} />
          const iso = `${view.y}-${p2(view.m)}-${p2(d)}`
          return (
            <button
              key={iso}
              type="button"
              onClick={() => pick(iso)}
              aria-pressed={iso === value}
              className={`h-8 rounded ${iso === value ? 'bg-primary text-primary-foreground' : 'hover:bg-accent'} ${iso === today && iso !== value ? 'ring-1 ring-primary' : ''}`}
            >
              {d}
            </button>
          )
        })}
      </div>
      <div className="mt-2 flex justify-between text-xs">
        <button type="button" className="text-primary hover:underline" onClick={() => pick(today)}>
          {t('ui.today')}
        </button>
        <button type="button" className="hover:underline" onClick={close}>
          {t('ui.close')}
        </button>
      </div>
    </>
  )
}

export function DateField({ value, onChange, label, required, error, disabled, ariaLabel, passed }: DateFieldProps) {
  const { t } = useTranslation()
  const id = useId()
  const [open, setOpen] = useState(false)
  const box = useRef<HTMLDivElement>(null)
  const { text, invalid, refused, focused, type, leave, pick } = useDayText(value, onChange, box, setOpen)
  const start = value || todayIso()
  const [view, setView] = useState(() => ({ y: +start.slice(0, 4), m: +start.slice(5, 7) }))

  const shownError = error || (refused ? t('ui.dateRefused', { text: refused }) : invalid ? t('ui.dateInvalid') : null)
  const move = (delta: number) =>
    setView((v) => {
      const m = v.m + delta
      return m < 1 ? { y: v.y - 1, m: 12 } : m > 12 ? { y: v.y + 1, m: 1 } : { y: v.y, m }
    })

  return (
    <div className="relative">
      {label && <FieldLabel htmlFor={id} label={label} required={required} />}
      <div className="relative" ref={box}>
        <input
          id={id}
          aria-label={label ? undefined : ariaLabel}
          data-passed={passed ? '' : undefined}
          value={text}
          disabled={disabled}
          placeholder="dd/mm/yyyy"
          aria-invalid={shownError ? true : undefined}
          onFocus={() => (focused.current = true)}
          onChange={(e) => type(e.target.value)}
          onBlur={leave}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              // Enter takes the day and goes on to the next field, as Tab does;
              // in the last cell of a line table it is the table's, which adds a line.
              setOpen(false)
              const el = e.target as HTMLInputElement
              if (el.closest('[data-enter-adds]')) return
              if (!focusNext(el)) el.blur()
              e.preventDefault()
            } else if ((e.altKey && e.key === 'ArrowDown') || e.key === 'F4') {
              e.preventDefault()
              setOpen(true)
            }
          }}
          className={`h-9 w-full rounded-lg border px-3 pr-8 outline-none focus:border-primary ${shownError ? 'border-destructive' : ''}`}
        />
        {/* Reached by the mouse, or from the field with Alt+↓: Tab goes from the day straight to the next field. */}
        <button
          type="button"
          tabIndex={-1}
          disabled={disabled}
          aria-label={t('ui.openCalendar')}
          onClick={() => setOpen((o) => !o)}
          className="absolute right-1 top-1/2 -translate-y-1/2 rounded p-1.5 text-muted-foreground hover:bg-accent"
        >
          <CalendarDays className="h-4 w-4" />
        </button>
      </div>
      {shownError && <p className="mt-1 text-xs text-destructive">{shownError}</p>}
      {open && (
        <Popup
          anchor={box}
          onClose={() => setOpen(false)}
          need={400}
          width={340}
          role="dialog"
          ariaLabel={t('ui.monthYear', { month: view.m, year: view.y })}
          className="overflow-y-auto p-3"
        >
          {() => <CalendarMonth view={view} move={move} value={value} pick={pick} close={() => setOpen(false)} />}
        </Popup>
      )}
    </div>
  )
}

/** The from and to day filters of a list or a report; each change hands on the whole range. */
export function DateRangeFilters({
  range,
  onChange,
}: {
  range: { from: string; to: string }
  onChange: (r: { from: string; to: string }) => void
}) {
  const { t } = useTranslation()
  return (
    <>
      <div className="w-40">
        <DateField label={t('common.fromDate')} value={range.from} onChange={(from) => onChange({ ...range, from })} />
      </div>
      <div className="w-40">
        <DateField label={t('common.toDate')} value={range.to} onChange={(to) => onChange({ ...range, to })} />
      </div>
    </>
  )
}
