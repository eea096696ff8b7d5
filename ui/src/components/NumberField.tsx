import { useEffect, useId, useRef, useState } from 'react'
import { FieldLabel } from './Input'
import { formatNumberInput, liveNumberText, parseNumberInput } from '../lib/format'

export interface NumberFieldProps {
  value: number
  onChange: (n: number) => void
  label?: string
  suffix?: string
  required?: boolean
  error?: string | null
  min?: number
  max?: number
  disabled?: boolean
  placeholder?: string
  decimals?: number
  autoWidth?: boolean
  minChars?: number
  /** Accessible name when the field has no visible label (a cell of a line table). */
  ariaLabel?: string
}

/** Numbers (and money) typed the Vietnamese way: "." groups, "," decimals. */
export function NumberField({
  value,
  onChange,
  label,
  suffix,
  required,
  error,
  min,
  max,
  disabled,
  placeholder,
  decimals = 2,
  autoWidth,
  minChars = 6,
  ariaLabel,
}: NumberFieldProps) {
  const id = useId()
  const [text, setText] = useState(formatNumberInput(value, decimals))
  const focused = useRef(false)

  useEffect(() => {
    if (!focused.current) setText(formatNumberInput(value, decimals))
  }, [value, decimals])

  const clamp = (n: number) => {
    let v = Number.isNaN(n) ? 0 : n
    if (min !== undefined && v < min) v = min
    if (max !== undefined && v > max) v = max
    return v
  }

  return (
    <div>
      {label && <FieldLabel htmlFor={id} label={label} required={required} />}
      <div className="relative flex items-center">
        <input
          id={id}
          aria-label={label ? undefined : ariaLabel}
          value={text}
          disabled={disabled}
          placeholder={placeholder}
          inputMode={decimals === 0 ? 'numeric' : 'decimal'}
          aria-invalid={error ? true : undefined}
          // Zero is what a number field holds before anything is typed.
          data-empty={value === 0 ? '' : undefined}
          size={autoWidth ? Math.max(minChars, text.length + 1) : undefined}
          onFocus={() => {
            focused.current = true
            if (value === 0) setText('')
          }}
          onChange={(e) => {
            const live = liveNumberText(e.target.value, decimals)
            setText(live)
            if (live === '' || live === '-') onChange(0)
            else {
              const n = parseNumberInput(live)
              if (!Number.isNaN(n)) onChange(n)
            }
          }}
          onBlur={() => {
            focused.current = false
            const v = clamp(parseNumberInput(text))
            // Leaving the field is a change only when the number differs (clamped, or typed
            // past what the page took): a form clears the refusal of a field that changes.
            if (v !== value) onChange(v)
            setText(formatNumberInput(v, decimals))
          }}
          className={`h-9 rounded-lg border px-3 outline-none focus:border-primary ${autoWidth ? 'text-left' : 'w-full text-right'} ${suffix ? 'pr-7' : ''} ${error ? 'border-destructive' : ''}`}
        />
        {suffix && <span className="pointer-events-none absolute right-3 text-xs text-muted-foreground">{suffix}</span>}
      </div>
      {error && <p className="mt-1 text-xs text-destructive">{error}</p>}
    </div>
  )
}

/** A money amount: whole dong, shown with the dong sign beside the field. */
export function MoneyField(props: Omit<NumberFieldProps, 'decimals' | 'suffix'>) {
  return <NumberField {...props} decimals={0} suffix="₫" />
}
