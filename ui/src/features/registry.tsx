import { lazy, type ComponentType } from 'react'
import { useTranslation } from 'react-i18next'
import { NotAvailablePanel } from '../components/Display'
import type { PageEntry } from '../layout/pages'

type PageComponent = ComponentType<{ entry: PageEntry }>

/** Pages whose server side is not there yet share this panel. */
function NotYet({ entry }: { entry: PageEntry }) {
  const { t } = useTranslation()
  return <NotAvailablePanel page={t(entry.label)} icon={entry.icon} />
}

// Each page is its own chunk, fetched the first time it is opened. The lazy
// components are made once here: a fresh one per render would remount the
// page and lose what the user typed.
const built: Record<string, PageComponent> = {
  '/permissions': lazy(() => import('./permissions/PermissionsPage').then((m) => ({ default: m.PermissionsPage }))),
  '/audit-logs': lazy(() => import('./audit-logs/AuditLogsPage').then((m) => ({ default: m.AuditLogsPage }))),
  '/employees': lazy(() => import('./employees/EmployeesPage').then((m) => ({ default: m.EmployeesPage }))),
  '/product-commissions': lazy(() => import('./commissions/ProductCommissionsPage').then((m) => ({ default: m.ProductCommissionsPage }))),
  '/kpi-tiers': lazy(() => import('./commissions/KpiTiersPage').then((m) => ({ default: m.KpiTiersPage }))),
  '/group-commissions': lazy(() => import('./commissions/GroupCommissionsPage').then((m) => ({ default: m.GroupCommissionsPage }))),
  '/reports/period-lock': lazy(() => import('./period-lock/PeriodLockPage').then((m) => ({ default: m.PeriodLockPage }))),
  '/transfers': lazy(() => import('./transfers/TransfersPage').then((m) => ({ default: m.TransfersPage }))),
}

export function pageComponent(path: string): PageComponent {
  return built[path] ?? NotYet
}
