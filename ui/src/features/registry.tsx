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
  '/transfers': lazy(() => import('./transfers/TransfersPage').then((m) => ({ default: m.TransfersPage }))),
  '/daily-lock': lazy(() => import('./daily-lock/DailyLockPage').then((m) => ({ default: m.DailyLockPage }))),
  '/quotations': lazy(() => import('./quotations/QuotationsPage').then((m) => ({ default: m.QuotationsPage }))),
  '/sales-returns': lazy(() => import('./returns/ReturnsPage').then((m) => ({ default: m.SaleReturnsPage }))),
  '/purchase-returns': lazy(() => import('./returns/ReturnsPage').then((m) => ({ default: m.PurchaseReturnsPage }))),
  '/stock-disposals': lazy(() => import('./stock-disposals/DisposalsPage').then((m) => ({ default: m.DisposalsPage }))),
  '/stock-adjustments': lazy(() => import('./stock-adjustments/AdjustmentsPage').then((m) => ({ default: m.AdjustmentsPage }))),
  '/stock-count': lazy(() => import('./stock-count/StockCountPage').then((m) => ({ default: m.StockCountPage }))),
  '/opening-stock': lazy(() => import('./opening-stock/OpeningStockPage').then((m) => ({ default: m.OpeningStockPage }))),
}

export function pageComponent(path: string): PageComponent {
  return built[path] ?? NotYet
}
