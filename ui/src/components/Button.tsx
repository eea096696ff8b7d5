import { useEffect, useRef, type ButtonHTMLAttributes, type MouseEvent, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Loader2, Plus, RotateCw } from 'lucide-react'
import { layerDepth } from '../lib/layers'
import { usePageVisible } from '../lib/pageVisible'

type Variant = 'default' | 'outline' | 'ghost' | 'destructive' | 'link'
type Size = 'sm' | 'md' | 'lg' | 'icon'

const variants: Record<Variant, string> = {
  default: 'bg-brand-gradient text-primary-foreground hover:opacity-90 shadow-sm',
  outline: 'border border-border bg-card hover:bg-accent',
  ghost: 'hover:bg-accent',
  destructive: 'bg-destructive text-white hover:opacity-90',
  link: 'text-primary underline-offset-4 hover:underline px-0',
}
const sizes: Record<Size, string> = {
  sm: 'h-8 px-3 text-xs',
  md: 'h-9 px-4',
  lg: 'h-10 px-5',
  icon: 'h-9 w-9 justify-center',
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: Variant
  size?: Size
  loading?: boolean
  children?: ReactNode
}

export function Button({
  variant = 'default',
  size = 'md',
  loading,
  disabled,
  className = '',
  children,
  type = 'button',
  ...rest
}: ButtonProps) {
  return (
    <button
      type={type}
      disabled={disabled || loading}
      className={`inline-flex items-center gap-2 rounded-lg font-medium transition disabled:opacity-50 disabled:pointer-events-none ${variants[variant]} ${sizes[size]} ${className}`}
      {...rest}
    >
      {loading && <Loader2 className="h-4 w-4 animate-spin" aria-hidden />}
      {children}
    </button>
  )
}

/** The key that opens a new record from a list, written on its add button. */
export const NEW_RECORD_KEY = 'Alt+N'

const isNewRecordKey = (e: KeyboardEvent) => e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && e.code === 'KeyN'

/**
 * The add button of a page header: the plus sign, then what it adds, and the
 * key that does the same from anywhere on the page. The key answers only on
 * the page shown and while nothing is open above it, so a hidden page kept
 * alive never opens its form, and an open form is never replaced.
 */
export function AddButton({ onClick, children }: { onClick: () => void; children: ReactNode }) {
  const visible = usePageVisible()
  const latest = useRef(onClick)
  latest.current = onClick
  useEffect(() => {
    if (!visible) return
    const onKey = (e: KeyboardEvent) => {
      if (!isNewRecordKey(e) || e.defaultPrevented || layerDepth() > 0) return
      e.preventDefault()
      latest.current()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [visible])
  return (
    <Button onClick={onClick} aria-keyshortcuts={NEW_RECORD_KEY} title={NEW_RECORD_KEY}>
      <Plus className="h-4 w-4" aria-hidden />
      {children}
      <kbd aria-hidden className="rounded border border-white/40 px-1 font-sans text-[0.7rem] leading-4 opacity-80">
        {NEW_RECORD_KEY}
      </kbd>
    </Button>
  )
}

const retrySizes = {
  sm: { button: 'h-7 gap-1 px-2', icon: 'h-3 w-3' },
  md: { button: 'h-8 gap-1.5 px-3', icon: 'h-3.5 w-3.5' },
}

/**
 * "Thử lại" after a failed load. It takes the colour of the notice it stands
 * in unless `className` says otherwise. `keepFocus` is for a button inside an
 * open list: it is left out of the tab order and a click on it does not take
 * the focus from the field the list belongs to.
 */
export function RetryButton({
  onRetry,
  size = 'sm',
  keepFocus = false,
  className = '',
}: {
  onRetry: () => void
  size?: keyof typeof retrySizes
  keepFocus?: boolean
  className?: string
}) {
  const { t } = useTranslation()
  const look = retrySizes[size]
  return (
    <button
      type="button"
      onClick={onRetry}
      {...(keepFocus ? { tabIndex: -1, onMouseDown: (e: MouseEvent<HTMLButtonElement>) => e.preventDefault() } : {})}
      className={`inline-flex items-center rounded-lg border text-xs hover:bg-accent ${look.button} ${className}`}
    >
      <RotateCw className={look.icon} aria-hidden />
      {t('ui.retry')}
    </button>
  )
}
