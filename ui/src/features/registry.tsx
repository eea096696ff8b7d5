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
  '/customers': lazy(() => import('./customers/CustomersPage').then((m) => ({ default: m.CustomersPage }))),
  '/suppliers': lazy(() => import('./suppliers/SuppliersPage').then((m) => ({ default: m.SuppliersPage }))),
  '/products': lazy(() => import('./products/ProductsPage').then((m) => ({ default: m.ProductsPage }))),
  '/warehouses': lazy(() => import('./warehouses/WarehousesPage').then((m) => ({ default: m.WarehousesPage }))),
  '/accounts': lazy(() => import('./accounts/AccountsPage').then((m) => ({ default: m.AccountsPage }))),
  '/expense-codes': lazy(() => import('./expense-codes/ExpenseCodesPage').then((m) => ({ default: m.ExpenseCodesPage }))),
  '/units': lazy(() => import('./units/UnitsPage').then((m) => ({ default: m.UnitsPage }))),
  '/sales': lazy(() => import('./sales/SalesPage').then((m) => ({ default: m.SalesPage }))),
  '/lookup/sales': lazy(() => import('./sales/SalesPage').then((m) => ({ default: m.SalesPage }))),
  '/purchases': lazy(() => import('./purchases/PurchasesPage').then((m) => ({ default: m.PurchasesPage }))),
  '/lookup/purchases': lazy(() => import('./purchases/PurchasesPage').then((m) => ({ default: m.PurchasesPage }))),
  '/transfers': lazy(() => import('./transfers/TransfersPage').then((m) => ({ default: m.TransfersPage }))),
  '/settings': lazy(() => import('./settings/SettingsPage').then((m) => ({ default: m.SettingsPage }))),
}

export function pageComponent(path: string): PageComponent {
  return built[path] ?? NotYet
}
