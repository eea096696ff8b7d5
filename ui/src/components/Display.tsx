import type { ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import type { LucideIcon } from 'lucide-react'
import { Construction } from 'lucide-react'

export function PageHeader({
  icon: Icon,
  title,
  subtitle,
  actions,
}: {
  icon?: LucideIcon
  title: string
  subtitle?: string
  actions?: ReactNode
}) {
  return (
    <div className="mb-4 flex flex-wrap items-center gap-3">
      {Icon && (
        <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-brand-gradient text-white shadow-sm">
          <Icon className="h-5 w-5" aria-hidden />
        </span>
      )}
      <div className="flex-1">
        <h1 className="text-xl font-semibold">{title}</h1>
        {subtitle && <p className="text-sm text-muted-foreground">{subtitle}</p>}
      </div>
      {actions && <div className="flex items-center gap-2">{actions}</div>}
    </div>
  )
}

export function Card({
  title,
  children,
  className = '',
}: {
  title?: ReactNode
  children?: ReactNode
  className?: string
}) {
  return (
    <section className={`rounded-2xl border bg-card p-4 shadow-sm ${className}`}>
      {title && <h2 className="mb-3 font-semibold">{title}</h2>}
      {children}
    </section>
  )
}

type BadgeVariant = 'default' | 'success' | 'warning' | 'destructive' | 'outline'
const badge: Record<BadgeVariant, string> = {
  default: 'bg-primary/10 text-primary',
  success: 'bg-success/10 text-success',
  warning: 'bg-warning/10 text-warning',
  destructive: 'bg-destructive/10 text-destructive',
  outline: 'border text-foreground',
}

export function Badge({ variant = 'default', children }: { variant?: BadgeVariant; children?: ReactNode }) {
  return (
    <span className={`inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium ${badge[variant]}`}>
      {children}
    </span>
  )
}

const statusVariant: Record<string, BadgeVariant> = {
  pending: 'warning',
  partial: 'default',
  paid: 'success',
  active: 'success',
  inactive: 'destructive',
  receive: 'default',
  pay: 'warning',
  used: 'success',
}

export function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation()
  const v = statusVariant[status]
  if (!v) return <Badge variant="outline">{status}</Badge>
  return <Badge variant={v}>{t(`status.${status}`)}</Badge>
}

/** The one panel shown by every page whose server side is not there yet. */
export function NotAvailablePanel({ page, icon: Icon }: { page: string; icon?: LucideIcon }) {
  const { t } = useTranslation()
  return (
    <div>
      <PageHeader icon={Icon} title={page} />
      <div
        role="status"
        className="flex flex-col items-center rounded-2xl border border-dashed bg-card px-6 py-16 text-center"
      >
        <Construction className="mb-3 h-10 w-10 text-muted-foreground" aria-hidden />
        <h2 className="text-lg font-semibold">{t('notAvailable.title')}</h2>
        <p className="mt-1 max-w-md text-muted-foreground">{t('notAvailable.desc', { page })}</p>
      </div>
    </div>
  )
}
