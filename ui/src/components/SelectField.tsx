import { useEffect, useId, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Check, ChevronDown } from 'lucide-react'
import { FieldLabel } from './Input'

export interface SelectOption {
  value: string
  label: string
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
  error?: string | null
  required?: boolean
  disabled?: boolean
}

/** A choice list with a search box; the list closes on Escape or a click outside and forgets the search. */
export function SelectField({ options, value, onChange, placeholder, searchable = true, loading, label, error, required, disabled }: SelectFieldProps) {
  const { t } = useTranslation()
  const id = useId()
  const [open, setOpen] = useState(false)
  const [q, setQ] = useState('')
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
  const shown = options.filter((o) => o.label.toLowerCase().includes(q.toLowerCase()))
  return (
    <div className="relative" ref={wrap}>
      {label && <FieldLabel htmlFor={id} label={label} required={required} />}
      <button
        id={id}
        type="button"
        role="combobox"
        aria-expanded={open}
        aria-haspopup="listbox"
        aria-invalid={error ? true : undefined}
        disabled={disabled}
        onClick={() => (open ? close() : setOpen(true))}
        className={`flex h-9 w-full min-w-40 items-center justify-between gap-2 rounded-lg border bg-card px-3 text-left ${error ? 'border-destructive' : ''}`}
      >
        <span className={chosen ? '' : 'text-muted-foreground'}>{loading ? t('ui.loading') : chosen ? chosen.label : (placeholder ?? t('ui.selectPlaceholder'))}</span>
        <ChevronDown className="h-4 w-4 text-muted-foreground" aria-hidden />
      </button>
      {open && (
        <div className="nav-in absolute z-40 mt-1 w-full min-w-56 max-w-[512px] rounded-lg border bg-popover p-1 shadow-lg">
          {searchable && (
            <input ref={search} type="search" aria-label={t('ui.searchPlaceholder')} placeholder={t('ui.searchPlaceholder')} value={q} onChange={(e) => setQ(e.target.value)} className="mb-1 h-8 w-full rounded border px-2 text-sm" />
          )}
          {shown.length === 0 ? (
            <p className="px-2 py-1.5 text-sm text-muted-foreground">{t('ui.notFound')}</p>
          ) : (
            <ul role="listbox" aria-label={label} className="max-h-64 overflow-auto">
              {shown.map((o) => (
                <li
                  key={o.value}
                  role="option"
                  aria-selected={o.value === value}
                  aria-disabled={o.disabled || undefined}
                  onClick={() => {
                    if (o.disabled) return
                    onChange(o.value)
                    close()
                  }}
                  className={`flex cursor-pointer items-center justify-between rounded px-2 py-1.5 text-sm ${o.disabled ? 'opacity-40' : 'hover:bg-accent'}`}
                >
                  {o.label}
                  {o.value === value && <Check className="h-3.5 w-3.5 text-primary" aria-hidden />}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {error && <p className="mt-1 text-xs text-destructive">{error}</p>}
    </div>
  )
}
