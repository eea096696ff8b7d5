import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Search, X } from 'lucide-react'
import { FIND_KEY, useFindKey } from '../lib/findKey'

export function SearchBox({
  value,
  onChange,
  placeholder,
  onSubmit,
  shortcut = FIND_KEY,
  inputRef,
}: {
  value: string
  onChange: (s: string) => void
  placeholder?: string
  /** Enter or ↓: called, then the typed text is reported at once (a list goes to its rows). */
  onSubmit?: (text: string) => void
  /** The key that brings the focus here, written in the box (Ctrl+F unless told otherwise). */
  shortcut?: string
  inputRef?: (el: HTMLInputElement | null) => void
}) {
  const { t } = useTranslation()
  const [text, setText] = useState(value)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const box = useRef<HTMLInputElement | null>(null)
  useFindKey(box)
  useEffect(() => setText(value), [value])
  useEffect(() => () => clearTimeout(timer.current), [])
  const ph = placeholder ?? t('ui.searchPlaceholder')
  return (
    <div className="relative min-w-[240px]">
      <Search
        className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground"
        aria-hidden
      />
      <input
        type="search"
        aria-label={ph}
        value={text}
        placeholder={ph}
        onChange={(e) => {
          const v = e.target.value
          setText(v)
          clearTimeout(timer.current)
          timer.current = setTimeout(() => onChange(v), 300)
        }}
        onKeyDown={(e) => {
          if (!onSubmit || (e.key !== 'Enter' && e.key !== 'ArrowDown') || e.altKey || e.ctrlKey || e.metaKey) return
          e.preventDefault()
          clearTimeout(timer.current)
          // Told first, so that it can tell a text not yet reported from one already applied.
          onSubmit(text)
          onChange(text)
        }}
        ref={(el) => {
          box.current = el
          inputRef?.(el)
        }}
        aria-keyshortcuts={shortcut}
        className={`h-9 w-full rounded-lg border pl-9 outline-none focus:border-primary ${shortcut ? 'pr-16' : 'pr-8'}`}
      />
      {shortcut && !text && (
        <kbd
          aria-hidden
          className="pointer-events-none absolute right-2 top-1/2 -translate-y-1/2 rounded border px-1 font-sans text-[0.7rem] text-muted-foreground"
        >
          {shortcut}
        </kbd>
      )}
      {text && (
        <button
          type="button"
          aria-label={t('ui.clearSearch')}
          onClick={() => {
            clearTimeout(timer.current)
            setText('')
            onChange('')
          }}
          className="absolute right-2 top-1/2 -translate-y-1/2 rounded p-0.5 text-muted-foreground hover:bg-accent"
        >
          <X className="h-3.5 w-3.5" />
        </button>
      )}
    </div>
  )
}
