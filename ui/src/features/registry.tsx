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
  '/reports/customer-debt': lazy(() => import('./debt-reports/DebtSummaryPage').then((m) => ({ default: m.CustomerDebtPage }))),
  '/reports/supplier-debt': lazy(() => import('./debt-reports/DebtSummaryPage').then((m) => ({ default: m.SupplierDebtPage }))),
  '/reports/customer-statement': lazy(() => import('./debt-reports/StatementPage').then((m) => ({ default: m.CustomerStatementPage }))),
  '/reports/supplier-statement': lazy(() => import('./debt-reports/StatementPage').then((m) => ({ default: m.SupplierStatementPage }))),
  '/reports/customer-aging': lazy(() => import('./debt-reports/AgingPage').then((m) => ({ default: m.CustomerAgingPage }))),
  '/reports/supplier-aging': lazy(() => import('./debt-reports/AgingPage').then((m) => ({ default: m.SupplierAgingPage }))),
  '/reports/inactive-customers': lazy(() => import('./debt-reports/InactiveCustomersPage').then((m) => ({ default: m.InactiveCustomersPage }))),
  '/receipts': lazy(() => import('./receipts-payments/VoucherPage').then((m) => ({ default: m.ReceiptsPage }))),
  '/payments': lazy(() => import('./receipts-payments/VoucherPage').then((m) => ({ default: m.PaymentsPage }))),
  '/internal-transfers': lazy(() => import('./internal-transfers/InternalTransfersPage').then((m) => ({ default: m.InternalTransfersPage }))),
  '/debt-netting': lazy(() => import('./debt-netting/DebtNettingPage').then((m) => ({ default: m.DebtNettingListPage }))),
  '/debt-adjustments': lazy(() => import('./debt-netting/DebtNettingPage').then((m) => ({ default: m.DebtAdjustmentsPage }))),
  '/deposits': lazy(() => import('./deposits/DepositsPage').then((m) => ({ default: m.DepositsPage }))),
  '/transfers': lazy(() => import('./transfers/TransfersPage').then((m) => ({ default: m.TransfersPage }))),
}

export function pageComponent(path: string): PageComponent {
  return built[path] ?? NotYet
}
