import { useEffect, useId, useRef, useState, type CSSProperties, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { useVirtualizer, observeElementRect } from '@tanstack/react-virtual'
import { Check, ChevronDown, Plus } from 'lucide-react'
import { FieldLabel } from './Input'

export interface SelectOption {
  value: string
  label: string
  icon?: ReactNode
  disabled?: boolean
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
  /** Each change of the typed search (a list past its preload asks the server). */
  onSearchChange?: (text: string) => void
  className?: string
}

const ROW_PX = 32
// Lists longer than this draw only the rows in view: a product list of a
// large shop holds thousands of options.
const WINDOW_FROM = 60
const LIST_PX = 256

function OptionRow({ o, chosen, onPick, style }: { o: SelectOption; chosen: boolean; onPick: () => void; style?: CSSProperties }) {
  return (
    <li
      role="option"
      aria-selected={chosen}
      aria-disabled={o.disabled || undefined}
      style={style}
      onClick={() => {
        if (!o.disabled) onPick()
      }}
      className={`flex cursor-pointer items-center justify-between gap-2 rounded px-2 py-1.5 text-sm ${o.disabled ? 'opacity-40' : 'hover:bg-accent'}`}
    >
      <span className="flex min-w-0 items-center gap-2 truncate">
        {o.icon}
        <span className="truncate">{o.label}</span>
      </span>
      {chosen && <Check className="h-3.5 w-3.5 shrink-0 text-primary" aria-hidden />}
    </li>
  )
}

function WindowedOptions({ shown, value, pick, label }: { shown: SelectOption[]; value: string; pick: (o: SelectOption) => void; label?: string }) {
  const scroller = useRef<HTMLUListElement>(null)
  const v = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_PX,
    overscan: 6,
    // Before layout (and in a page without layout) the list is taken at its full height.
    observeElementRect: (instance, cb) => observeElementRect(instance, (r) => cb(r.height > 0 ? r : { width: r.width, height: LIST_PX })),
  })
  return (
    <ul ref={scroller} role="listbox" aria-label={label} className="relative overflow-auto" style={{ maxHeight: LIST_PX, height: LIST_PX }}>
      <div style={{ height: v.getTotalSize(), position: 'relative' }}>
        {v.getVirtualItems().map((it) => {
          const o = shown[it.index]
          return (
            <OptionRow
              key={o.value}
              o={o}
              chosen={o.value === value}
              onPick={() => pick(o)}
              style={{ position: 'absolute', top: 0, left: 0, right: 0, height: ROW_PX, transform: `translateY(${it.start}px)` }}
            />
          )
        })}
      </div>
    </ul>
  )
}

/** A choice list with a search box; the list closes on Escape or a click outside and forgets the search. */
export function SelectField({
  options,
  value,
  onChange,
  placeholder,
  searchable = true,
  loading,
  label,
  ariaLabel,
  error,
  required,
  disabled,
  onCreate,
  createLabel,
  onSearchChange,
  className = '',
}: SelectFieldProps) {
  const { t } = useTranslation()
  const id = useId()
  const [open, setOpen] = useState(false)
  const [q, setQ] = useState('')
  const [creating, setCreating] = useState(false)
  const wrap = useRef<HTMLDivElement>(null)
  const search = useRef<HTMLInputElement>(null)

  const close = () => {
    setOpen(false)
    setQ('')
  }
  useEffect(() => {
    if (!open) return
    const tm = setTimeout(() => search.current?.focus(), 30)
    const onDown = (e: MouseEvent) => {
      if (wrap.current && !wrap.current.contains(e.target as Node)) close()
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close()
    }
    document.addEventListener('mousedown', onDown)
    document.addEventListener('keydown', onKey)
    return () => {
      clearTimeout(tm)
      document.removeEventListener('mousedown', onDown)
      document.removeEventListener('keydown', onKey)
    }
  }, [open])

  const chosen = options.find((o) => o.value === value)
  const needle = q.toLowerCase()
  const shown = needle ? options.filter((o) => o.label.toLowerCase().includes(needle)) : options
  const typed = q.trim()
  const canCreate = !!onCreate && typed !== '' && !options.some((o) => o.label.toLowerCase() === typed.toLowerCase())
  const createText = canCreate ? (createLabel ? createLabel(typed) : t('ui.addQuoted', { name: typed })) : ''

  const pick = (o: SelectOption) => {
    onChange(o.value)
    close()
  }
  const create = async () => {
    if (!onCreate || creating) return
    setCreating(true)
    try {
      const made = await onCreate(typed)
      if (typeof made === 'string' && made) onChange(made)
      close()
    } finally {
      setCreating(false)
    }
  }

  const showSearch = searchable || !!onCreate
  return (
    <div className={`relative ${className}`} ref={wrap}>
      {label && <FieldLabel htmlFor={id} label={label} required={required} />}
      <button
        id={id}
        type="button"
        role="combobox"
        aria-label={label ? undefined : ariaLabel}
        aria-expanded={open}
        aria-haspopup="listbox"
        aria-invalid={error ? true : undefined}
        disabled={disabled}
        onClick={() => (open ? close() : setOpen(true))}
        className={`flex h-9 w-full min-w-40 items-center justify-between gap-2 rounded-lg border bg-card px-3 text-left disabled:opacity-60 ${error ? 'border-destructive' : ''}`}
      >
        <span className={`truncate ${chosen ? '' : 'text-muted-foreground'}`}>{loading ? t('ui.loading') : chosen ? chosen.label : (placeholder ?? t('ui.selectPlaceholder'))}</span>
        <ChevronDown className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
      </button>
      {open && (
        <div className="nav-in absolute z-40 mt-1 w-full min-w-56 max-w-[512px] rounded-lg border bg-popover p-1 shadow-lg">
          {showSearch && (
            <input
              ref={search}
              type="search"
              aria-label={t('ui.searchPlaceholder')}
              placeholder={t('ui.searchPlaceholder')}
              value={q}
              onChange={(e) => {
                setQ(e.target.value)
                onSearchChange?.(e.target.value)
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && canCreate && shown.length === 0) {
                  e.preventDefault()
                  void create()
                }
              }}
              className="mb-1 h-8 w-full rounded border px-2 text-sm"
            />
          )}
          {canCreate && (
            <button type="button" disabled={creating} onClick={() => void create()} className="mb-1 flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm text-primary hover:bg-accent">
              <Plus className="h-3.5 w-3.5" aria-hidden />
              {createText}
            </button>
          )}
          {shown.length === 0 ? (
            <p className="px-2 py-1.5 text-sm text-muted-foreground">
              {canCreate ? (createLabel ? t('ui.enterToAction', { action: createText.toLowerCase() }) : t('ui.enterToAddQuoted', { name: typed })) : t('ui.notFound')}
            </p>
          ) : shown.length > WINDOW_FROM ? (
            <WindowedOptions shown={shown} value={value} pick={pick} label={label ?? ariaLabel} />
          ) : (
            <ul role="listbox" aria-label={label ?? ariaLabel} className="max-h-64 overflow-auto">
              {shown.map((o) => (
                <OptionRow key={o.value} o={o} chosen={o.value === value} onPick={() => pick(o)} />
              ))}
            </ul>
          )}
        </div>
      )}
      {error && <p className="mt-1 text-xs text-destructive">{error}</p>}
    </div>
  )
}
