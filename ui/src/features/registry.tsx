import { lazy, type ComponentType } from 'react'
import { useTranslation } from 'react-i18next'
import { NotAvailablePanel } from '../components/Display'
import type { PageEntry } from '../lib/pageEntry'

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
  '/expense-codes': lazy(() =>
    import('./expense-codes/ExpenseCodesPage').then((m) => ({ default: m.ExpenseCodesPage })),
  ),
  '/units': lazy(() => import('./units/UnitsPage').then((m) => ({ default: m.UnitsPage }))),
  '/sales': lazy(() => import('./sales/SalesPage').then((m) => ({ default: m.SalesPage }))),
  '/lookup/sales': lazy(() => import('./sales/SalesPage').then((m) => ({ default: m.SalesPage }))),
  '/purchases': lazy(() => import('./purchases/PurchasesPage').then((m) => ({ default: m.PurchasesPage }))),
  '/lookup/purchases': lazy(() => import('./purchases/PurchasesPage').then((m) => ({ default: m.PurchasesPage }))),
  '/': lazy(() => import('./dashboard/DashboardPage').then((m) => ({ default: m.DashboardPage }))),
  '/reports/sales-dashboard': lazy(() =>
    import('./dashboard/SalesDashboardPage').then((m) => ({ default: m.SalesDashboardPage })),
  ),
  '/reports/vip': lazy(() => import('./dashboard/SalesDashboardPage').then((m) => ({ default: m.SalesDashboardPage }))),
  '/reports/cash-book': lazy(() => import('./cash-reports/CashBookPage').then((m) => ({ default: m.CashBookPage }))),
  '/lookup/cash': lazy(() => import('./cash-reports/CashBookPage').then((m) => ({ default: m.CashBookPage }))),
  '/reports/pnl': lazy(() => import('./cash-reports/PnlPage').then((m) => ({ default: m.PnlPage }))),
  '/reports/pnl-by-order': lazy(() =>
    import('./cash-reports/PnlByOrderPage').then((m) => ({ default: m.PnlByOrderPage })),
  ),
  '/reports/sales-detail': lazy(() =>
    import('./sales-reports/SalesDetailPage').then((m) => ({ default: m.SalesDetailPage })),
  ),
  '/reports/purchase-detail': lazy(() =>
    import('./sales-reports/PurchaseDetailPage').then((m) => ({ default: m.PurchaseDetailPage })),
  ),
  '/reports/revenue-by-employee': lazy(() =>
    import('./sales-reports/EmployeeReports').then((m) => ({ default: m.RevenueByEmployeePage })),
  ),
  '/reports/sales-ranking': lazy(() =>
    import('./sales-reports/EmployeeReports').then((m) => ({ default: m.SalesRankingPage })),
  ),
  '/reports/revenue-by-product-group': lazy(() =>
    import('./sales-reports/GroupRevenuePage').then((m) => ({ default: m.GroupRevenuePage })),
  ),
  '/reports/kpi': lazy(() => import('./sales-reports/KpiPages').then((m) => ({ default: m.KpiPage }))),
  '/reports/kpi-paid-only': lazy(() =>
    import('./sales-reports/KpiPages').then((m) => ({ default: m.KpiPaidOnlyPage })),
  ),
  '/reports/inventory': lazy(() =>
    import('./stock-reports/InventoryPages').then((m) => ({ default: m.InventoryPage })),
  ),
  '/reports/inventory-detail': lazy(() =>
    import('./stock-reports/InventoryPages').then((m) => ({ default: m.InventoryDetailPage })),
  ),
  '/reports/inventory-value': lazy(() =>
    import('./stock-reports/InventoryPages').then((m) => ({ default: m.InventoryValuePage })),
  ),
  '/reports/cogs-worksheet': lazy(() =>
    import('./stock-reports/CogsWorksheetPage').then((m) => ({ default: m.CogsWorksheetPage })),
  ),
  '/reports/negative-stock': lazy(() =>
    import('./stock-reports/StockAlerts').then((m) => ({ default: m.NegativeStockPage })),
  ),
  '/reports/price-history': lazy(() =>
    import('./stock-reports/StockAlerts').then((m) => ({ default: m.PriceHistoryPage })),
  ),
  '/reports/low-stock': lazy(() => import('./stock-reports/StockAlerts').then((m) => ({ default: m.LowStockPage }))),
  '/reports/expiring-lots': lazy(() =>
    import('./stock-reports/StockAlerts').then((m) => ({ default: m.ExpiringLotsPage })),
  ),
  '/product-commissions': lazy(() =>
    import('./commissions/ProductCommissionsPage').then((m) => ({ default: m.ProductCommissionsPage })),
  ),
  '/kpi-tiers': lazy(() => import('./commissions/KpiTiersPage').then((m) => ({ default: m.KpiTiersPage }))),
  '/group-commissions': lazy(() =>
    import('./commissions/GroupCommissionsPage').then((m) => ({ default: m.GroupCommissionsPage })),
  ),
  '/reports/period-lock': lazy(() =>
    import('./period-lock/PeriodLockPage').then((m) => ({ default: m.PeriodLockPage })),
  ),
  '/reports/customer-debt': lazy(() =>
    import('./debt-reports/DebtSummaryPage').then((m) => ({ default: m.CustomerDebtPage })),
  ),
  '/reports/supplier-debt': lazy(() =>
    import('./debt-reports/DebtSummaryPage').then((m) => ({ default: m.SupplierDebtPage })),
  ),
  '/reports/customer-statement': lazy(() =>
    import('./debt-reports/StatementPage').then((m) => ({ default: m.CustomerStatementPage })),
  ),
  '/reports/supplier-statement': lazy(() =>
    import('./debt-reports/StatementPage').then((m) => ({ default: m.SupplierStatementPage })),
  ),
  '/reports/customer-aging': lazy(() =>
    import('./debt-reports/AgingPage').then((m) => ({ default: m.CustomerAgingPage })),
  ),
  '/reports/supplier-aging': lazy(() =>
    import('./debt-reports/AgingPage').then((m) => ({ default: m.SupplierAgingPage })),
  ),
  '/reports/inactive-customers': lazy(() =>
    import('./debt-reports/InactiveCustomersPage').then((m) => ({ default: m.InactiveCustomersPage })),
  ),
  '/receipts': lazy(() => import('./receipts-payments/VoucherPage').then((m) => ({ default: m.ReceiptsPage }))),
  '/payments': lazy(() => import('./receipts-payments/VoucherPage').then((m) => ({ default: m.PaymentsPage }))),
  '/internal-transfers': lazy(() =>
    import('./internal-transfers/InternalTransfersPage').then((m) => ({ default: m.InternalTransfersPage })),
  ),
  '/debt-netting': lazy(() =>
    import('./debt-netting/DebtNettingPage').then((m) => ({ default: m.DebtNettingListPage })),
  ),
  '/debt-adjustments': lazy(() =>
    import('./debt-netting/DebtNettingPage').then((m) => ({ default: m.DebtAdjustmentsPage })),
  ),
  '/deposits': lazy(() => import('./deposits/DepositsPage').then((m) => ({ default: m.DepositsPage }))),
  '/transfers': lazy(() => import('./transfers/TransfersPage').then((m) => ({ default: m.TransfersPage }))),
  '/settings': lazy(() => import('./settings/SettingsPage').then((m) => ({ default: m.SettingsPage }))),
  '/daily-lock': lazy(() => import('./daily-lock/DailyLockPage').then((m) => ({ default: m.DailyLockPage }))),
  '/quotations': lazy(() => import('./quotations/QuotationsPage').then((m) => ({ default: m.QuotationsPage }))),
  '/sales-returns': lazy(() => import('./returns/ReturnsPage').then((m) => ({ default: m.SaleReturnsPage }))),
  '/purchase-returns': lazy(() => import('./returns/ReturnsPage').then((m) => ({ default: m.PurchaseReturnsPage }))),
  '/stock-disposals': lazy(() => import('./stock-disposals/DisposalsPage').then((m) => ({ default: m.DisposalsPage }))),
  '/stock-adjustments': lazy(() =>
    import('./stock-adjustments/AdjustmentsPage').then((m) => ({ default: m.AdjustmentsPage })),
  ),
  '/stock-count': lazy(() => import('./stock-count/StockCountPage').then((m) => ({ default: m.StockCountPage }))),
  '/opening-stock': lazy(() =>
    import('./opening-stock/OpeningStockPage').then((m) => ({ default: m.OpeningStockPage })),
  ),
}

export function pageComponent(path: string): PageComponent {
  return built[path] ?? NotYet
}
