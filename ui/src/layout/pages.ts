import type { LucideIcon } from 'lucide-react'
import type { CommissionMode, GroupId, PageEntry } from '../lib/pageEntry'
import {
  LayoutDashboard,
  Users,
  Truck,
  Package,
  Warehouse,
  Ruler,
  UserCog,
  PackageOpen,
  Landmark,
  Tags,
  ShoppingCart,
  Undo2,
  FileText,
  Percent,
  TrendingUp,
  Layers,
  Search,
  ShoppingBag,
  RotateCcw,
  FileSearch,
  ArrowLeftRight,
  Trash2,
  SlidersHorizontal,
  ClipboardList,
  ArrowDownCircle,
  ArrowUpCircle,
  Repeat,
  Scale,
  PiggyBank,
  Wallet,
  Receipt,
  BarChart3,
  FileBarChart,
  Clock,
  UserMinus,
  BookOpen,
  Boxes,
  AlertTriangle,
  CalendarClock,
  History,
  Calculator,
  PieChart,
  Trophy,
  Target,
  CircleDollarSign,
  Shield,
  ScrollText,
  Lock,
  LockKeyhole,
  Gauge,
  Crown,
  Settings,
  Building2,
  Banknote,
  FolderOpen,
  Coins,
  ChartLine,
  ListOrdered,
} from 'lucide-react'

export interface NavGroup {
  id?: GroupId
  label?: string
  icon: LucideIcon
  entries: PageEntry[]
}

export const SETTINGS_FEATURE = '__settings__'

export const GROUPS: Record<GroupId, { label: string; icon: LucideIcon }> = {
  master: { label: 'nav.groupMaster', icon: FolderOpen },
  sales: { label: 'nav.groupSales', icon: ShoppingCart },
  purchase: { label: 'nav.groupPurchase', icon: ShoppingBag },
  inventory: { label: 'nav.groupInventory', icon: Boxes },
  finance: { label: 'nav.groupFinance', icon: Coins },
  reports: { label: 'nav.groupReports', icon: BarChart3 },
  system: { label: 'nav.groupSystem', icon: Shield },
}

const e = (
  path: string,
  label: string,
  icon: LucideIcon,
  feature?: string,
  group?: GroupId,
  commission?: CommissionMode,
): PageEntry => ({
  path,
  label: `nav.${label}`,
  icon,
  feature,
  group,
  commission,
})

/** The sidebar's entries, in menu order. */
export const MAIN_NAV: PageEntry[] = [
  e('/', 'dashboard', LayoutDashboard),
  e('/customers', 'customers', Users, 'master.customers', 'master'),
  e('/suppliers', 'suppliers', Truck, 'master.suppliers', 'master'),
  e('/products', 'products', Package, 'master.products', 'master'),
  e('/warehouses', 'warehouses', Warehouse, 'master.warehouses', 'master'),
  e('/units', 'units', Ruler, 'master.products', 'master'),
  e('/employees', 'employees', UserCog, 'master.employees', 'master'),
  e('/opening-stock', 'openingStock', PackageOpen, 'master.opening_stocks', 'master'),
  e('/accounts', 'accounts', Landmark, 'master.accounts', 'master'),
  e('/expense-codes', 'expenseCodes', Tags, 'master.expense_codes', 'master'),
  e('/sales', 'sales', ShoppingCart, 'ops.sales', 'sales'),
  e('/sales-returns', 'salesReturns', Undo2, 'ops.sale_returns', 'sales'),
  e('/quotations', 'quotations', FileText, 'ops.quotations', 'sales'),
  e('/product-commissions', 'productCommissions', Percent, 'ops.sales', 'sales', 'product'),
  e('/kpi-tiers', 'kpiTiers', TrendingUp, 'ops.sales', 'sales', 'revenue_tier'),
  {
    path: '/group-commissions',
    label: 'commissionKinds.navGroup',
    icon: Layers,
    feature: 'ops.sales',
    group: 'sales',
    commission: 'group_pct',
  },
  e('/lookup/sales', 'salesLookup', Search, 'ops.sales', 'sales'),
  e('/purchases', 'purchases', ShoppingBag, 'ops.purchases', 'purchase'),
  e('/purchase-returns', 'purchaseReturns', RotateCcw, 'ops.purchase_returns', 'purchase'),
  e('/lookup/purchases', 'purchaseLookup', FileSearch, 'ops.purchases', 'purchase'),
  e('/transfers', 'transfers', ArrowLeftRight, 'ops.transfers', 'inventory'),
  e('/stock-disposals', 'stockDisposals', Trash2, 'ops.disposals', 'inventory'),
  e('/stock-adjustments', 'stockAdjustments', SlidersHorizontal, 'ops.adjustments', 'inventory'),
  e('/stock-count', 'stockCount', ClipboardList, 'ops.adjustments', 'inventory'),
  e('/receipts', 'receipts', ArrowDownCircle, 'fin.receipts', 'finance'),
  e('/payments', 'payments', ArrowUpCircle, 'fin.payments', 'finance'),
  e('/internal-transfers', 'internalTransfers', Repeat, 'fin.internal_transfers', 'finance'),
  e('/debt-netting', 'debtNetting', Scale, 'fin.debt_netting', 'finance'),
  e('/deposits', 'deposits', PiggyBank, 'fin.deposits', 'finance'),
  e('/debt-adjustments', 'debtAdjustments', Wallet, 'fin.debt_netting', 'finance'),
  e('/lookup/cash', 'cashLookup', Receipt, 'fin.receipts', 'finance'),
  e('/reports/customer-debt', 'customerDebt', FileBarChart, 'reports.read', 'reports'),
  e('/reports/customer-statement', 'customerStatement', BookOpen, 'reports.read', 'reports'),
  e('/reports/customer-aging', 'customerAging', Clock, 'reports.read', 'reports'),
  e('/reports/inactive-customers', 'inactiveCustomers', UserMinus, 'reports.read', 'reports'),
  e('/reports/supplier-debt', 'supplierDebt', FileBarChart, 'reports.finance', 'reports'),
  e('/reports/supplier-statement', 'supplierStatement', BookOpen, 'reports.finance', 'reports'),
  e('/reports/supplier-aging', 'supplierAging', Clock, 'reports.finance', 'reports'),
  e('/reports/sales-detail', 'salesDetail', ListOrdered, 'reports.read', 'reports'),
  e('/reports/purchase-detail', 'purchaseDetail', ListOrdered, 'reports.finance', 'reports'),
  e('/reports/revenue-by-employee', 'revenueByEmployee', Users, 'reports.read', 'reports'),
  e('/reports/revenue-by-product-group', 'revenueByProductGroup', PieChart, 'reports.read', 'reports'),
  e('/reports/sales-ranking', 'salesRanking', Trophy, 'reports.read', 'reports'),
  e('/reports/kpi', 'kpi', Target, 'reports.read', 'reports'),
  e('/reports/kpi-paid-only', 'kpiPaidOnly', CircleDollarSign, 'reports.read', 'reports'),
  e('/reports/inventory', 'inventory', Boxes, 'reports.read', 'reports'),
  e('/reports/inventory-detail', 'inventoryDetail', Building2, 'reports.read', 'reports'),
  e('/reports/inventory-value', 'inventoryValue', Banknote, 'reports.finance', 'reports'),
  e('/reports/cogs-worksheet', 'cogsWorksheet', Calculator, 'reports.finance', 'reports'),
  e('/reports/negative-stock', 'negativeStock', AlertTriangle, 'reports.read', 'reports'),
  e('/reports/price-history', 'priceHistory', History, 'reports.read', 'reports'),
  e('/reports/low-stock', 'lowStock', AlertTriangle, 'reports.read', 'reports'),
  e('/reports/expiring-lots', 'expiringLots', CalendarClock, 'reports.read', 'reports'),
  e('/reports/cash-book', 'cashBook', BookOpen, 'reports.finance', 'reports'),
  e('/reports/pnl', 'pnl', ChartLine, 'reports.finance', 'reports'),
  e('/reports/pnl-by-order', 'pnlByOrder', FileBarChart, 'reports.finance', 'reports'),
  e('/permissions', 'permissions', Shield, 'admin.permissions', 'system'),
  e('/audit-logs', 'auditLogs', ScrollText, 'admin.audit_log', 'system'),
  e('/daily-lock', 'dailyLock', Lock, 'admin.period_lock', 'system'),
  e('/reports/period-lock', 'periodLock', LockKeyhole, 'admin.period_lock', 'system'),
]

/** Entries outside the sidebar: breadcrumbs and the route guard only. */
export const EXTRA_NAV: PageEntry[] = [
  e('/reports/sales-dashboard', 'salesDashboard', Gauge, 'reports.read', 'reports'),
  e('/reports/vip', 'vip', Crown, 'reports.read', 'reports'),
  e('/settings', 'settings', Settings, SETTINGS_FEATURE),
]

export const SETTINGS_ENTRY = EXTRA_NAV[2]

export const ALL_PAGES: PageEntry[] = [...MAIN_NAV, ...EXTRA_NAV]

export function findPage(path: string): PageEntry | undefined {
  return ALL_PAGES.find((p) => p.path === path)
}

/** The entry with the longest path that equals the path or prefixes it followed by "/". */
export function entryForBreadcrumb(path: string): PageEntry | undefined {
  let best: PageEntry | undefined
  for (const p of ALL_PAGES) {
    const hit = p.path === path || (p.path !== '/' && path.startsWith(p.path + '/'))
    if (hit && (!best || p.path.length > best.path.length)) best = p
  }
  return best
}

/** Whether a sidebar entry is the active one: same path or a prefix followed by "/"; "/" only itself. */
export function isActive(entry: PageEntry, path: string): boolean {
  if (entry.path === '/') return path === '/'
  return path === entry.path || path.startsWith(entry.path + '/')
}
