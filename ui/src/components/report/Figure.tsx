/** One headline figure of a report: its label, the value, and an optional line under it. */
export function Figure({
  label,
  value,
  extra,
  className = '',
}: {
  label: string
  value: string
  extra?: string
  className?: string
}) {
  return (
    <div className="rounded-xl border bg-card p-3">
      <p className="text-xs text-muted-foreground">{label}</p>
      <p className={`text-lg font-semibold tabular-nums ${className}`}>{value}</p>
      {extra && <p className="text-xs text-muted-foreground">{extra}</p>}
    </div>
  )
}
