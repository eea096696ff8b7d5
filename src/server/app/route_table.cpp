/*
 * Holds two read-only tables about the HTTP API: one gives for each path pattern the handler names
 * per method and an optional body limit, the other gives the kind of work for the paths that are
 * not plain. Nothing is registered or run here; callers get a const reference and act on the rows
 * themselves. The tables are linked only by the path text, so a path in the second has to be
 * spelled exactly as in the first, with no compile-time check of the match. Each table is a
 * function-local static, built on its first call, and neither call depends on the other.
 */
#include "app/route_table.hpp"
#include "app/work_limits.hpp"

namespace mervane::app {
namespace {
// Typed as std::size_t so that the limits below are multiplied in that type too: 20 * kMiB is
// 20,971,520 bytes, and the largest, 201 * kMiB, is 210,763,776, which still fits a 32-bit size_t.
// The product 1024 * 1024 itself is computed as int and gives 1,048,576, well within range. The
// unnamed namespace keeps the constant local to this translation unit.
constexpr std::size_t kMiB = 1024 * 1024;
}  // namespace

// Every API path in registration order; within a path the methods go GET,
// POST, PUT, DELETE, which orders the `allow` header of a 405. The upload and
// import routes carry their own body limit on POST.
const std::vector<RouteRow>& route_table() {
    // Rows are positional: path, the four method slots, then the limit. A name in the wrong slot
    // still compiles but moves the handler to another method. An empty {} leaves that method
    // without a handler: /api/customers/:id fills GET, PUT and DELETE, so a POST there has none.
    // std::nullopt means the row sets no limit of its own. When adding a fixed path beside an :id
    // pattern, mind the order: /api/stock-adjustments/suggest-cost stands before
    // /api/stock-adjustments/:id, since a matcher taking the first fit would otherwise read
    // suggest-cost as an id.
    static const std::vector<RouteRow> rows = {
        // Health
        {"/api/health", "health", {}, {}, {}, std::nullopt},
        // Authentication and the signed-in user
        {"/api/auth/status", "auth_status", {}, {}, {}, std::nullopt},
        {"/api/auth/register", {}, "auth_register", {}, {}, std::nullopt},
        {"/api/auth/login", {}, "auth_login", {}, {}, std::nullopt},
        {"/api/auth/recover-owner", {}, "auth_recover_owner", {}, {}, std::nullopt},
        {"/api/auth/setup-from-cloud", {}, "auth_setup_from_cloud", {}, {}, std::nullopt},
        {"/api/auth/login-cloud", {}, "auth_login_cloud", {}, {}, std::nullopt},
        {"/api/auth/refresh", {}, "auth_refresh", {}, {}, std::nullopt},
        {"/api/auth/logout", {}, "auth_logout", {}, {}, std::nullopt},
        {"/api/auth/me", "auth_me", {}, {}, {}, std::nullopt},
        {"/api/auth/change-password", {}, "change_password", {}, {}, std::nullopt},
        // Shared document tools
        {"/api/active-toggle", {}, "toggle_active", {}, {}, std::nullopt},
        {"/api/documents/rename", {}, "rename_document", {}, {}, std::nullopt},
        // Company settings
        {"/api/settings", "get_settings", {}, "update_settings", {}, std::nullopt},
        // Customer groups
        {"/api/customer-groups", "list_customer_groups", "create_customer_group", {}, {}, std::nullopt},
        {"/api/customer-groups/:id", {}, {}, "update_customer_group", "delete_customer_group", std::nullopt},
        // Bulk import
        {"/api/customers/import", {}, "import_customers", {}, {}, 20 * kMiB},
        {"/api/suppliers/import", {}, "import_suppliers", {}, {}, 20 * kMiB},
        {"/api/products/import", {}, "import_products", {}, {}, 20 * kMiB},
        // Customers
        {"/api/customers", "list_customers", "create_customer", {}, {}, std::nullopt},
        {"/api/customer-tax-check", "check_customer_tax_code", {}, {}, {}, std::nullopt},
        {"/api/customers/:id", "get_customer", {}, "update_customer", "delete_customer", std::nullopt},
        // Supplier groups and suppliers
        {"/api/supplier-groups", "list_supplier_groups", "create_supplier_group", {}, {}, std::nullopt},
        {"/api/supplier-groups/:id", {}, {}, "update_supplier_group", "delete_supplier_group", std::nullopt},
        {"/api/supplier-tax-check", "check_supplier_tax_code", {}, {}, {}, std::nullopt},
        {"/api/suppliers", "list_suppliers", "create_supplier", {}, {}, std::nullopt},
        {"/api/suppliers/:id", "get_supplier", {}, "update_supplier", "delete_supplier", std::nullopt},
        // Product groups and products
        {"/api/product-groups", "list_product_groups", "create_product_group", {}, {}, std::nullopt},
        {"/api/product-groups/:id", {}, {}, "update_product_group", "delete_product_group", std::nullopt},
        {"/api/products", "list_products", "create_product", {}, {}, std::nullopt},
        {"/api/products/:id", "get_product", {}, "update_product", "delete_product", std::nullopt},
        {"/api/products/:id/units", {}, "add_product_unit", {}, {}, std::nullopt},
        {"/api/products/:id/units/:unit_id", {}, {}, {}, "delete_product_unit", std::nullopt},
        {"/api/products/:id/suggested-price", "get_suggested_price", {}, {}, {}, std::nullopt},
        {"/api/products/:id/image", {}, "upload_product_image", {}, {}, 6 * kMiB},
        {"/api/products/images/:filename", "get_product_image", {}, {}, {}, std::nullopt},
        // Document attachments
        {"/api/attachments", "list_attachments", "upload_attachment", {}, {}, 26 * kMiB},
        {"/api/attachments/:id", {}, {}, {}, "delete_attachment", std::nullopt},
        {"/api/attachments/:id/download", "download_attachment", {}, {}, {}, std::nullopt},
        // Quotations
        {"/api/quotations", "list_quotations", "create_quotation", {}, {}, std::nullopt},
        {"/api/quotations/:id", "get_quotation", {}, "update_quotation", "delete_quotation", std::nullopt},
        {"/api/quotations/:id/convert", {}, "convert_quotation", {}, {}, std::nullopt},
        // Stock disposals and stock adjustments
        {"/api/stock-disposals", "list_stock_disposals", "create_stock_disposal", {}, {}, std::nullopt},
        {"/api/stock-disposals/:id", "get_stock_disposal", {}, "update_stock_disposal", "delete_stock_disposal", std::nullopt},
        {"/api/stock-adjustments", "list_stock_adjustments", "create_stock_adjustment", {}, {}, std::nullopt},
        {"/api/stock-adjustments/suggest-cost", "suggest_stock_adjustment_cost", {}, {}, {}, std::nullopt},
        {"/api/stock-adjustments/:id", "get_stock_adjustment", {}, "update_stock_adjustment", "delete_stock_adjustment", std::nullopt},
        // Units and units that must be rounded
        {"/api/units", "list_units", "create_unit", {}, {}, std::nullopt},
        {"/api/units/:id", {}, {}, "update_unit", "delete_unit", std::nullopt},
        {"/api/units-must-round", "list_units_must_round", "create_unit_must_round", {}, {}, std::nullopt},
        {"/api/units-must-round/:id", {}, {}, {}, "delete_unit_must_round", std::nullopt},
        // Product commissions and KPI tiers
        {"/api/product-commissions", "list_product_commissions", "create_product_commission", {}, {}, std::nullopt},
        {"/api/product-commissions/:id", {}, {}, {}, "delete_product_commission", std::nullopt},
        {"/api/product-commissions/group-rates", "list_group_commission_rates", {}, "save_group_commission_rates", {}, std::nullopt},
        {"/api/kpi-tiers", "list_kpi_tiers", "create_kpi_tier", {}, {}, std::nullopt},
        {"/api/kpi-tiers/:id", {}, {}, {}, "delete_kpi_tier", std::nullopt},
        // Daily edit lock
        {"/api/daily-lock/status", "daily_lock_status", {}, {}, {}, std::nullopt},
        {"/api/daily-lock/requests", "list_unlock_requests", "create_unlock_request", {}, {}, std::nullopt},
        {"/api/daily-lock/requests/:id/approve", {}, "approve_unlock_request", {}, {}, std::nullopt},
        {"/api/daily-lock/requests/:id/deny", {}, "deny_unlock_request", {}, {}, std::nullopt},
        // Ageing, KPI and cost reports, alerts and stock look-ups
        {"/api/reports/customer-aging", "customer_aging_report", {}, {}, {}, std::nullopt},
        {"/api/reports/supplier-aging", "supplier_aging_report", {}, {}, {}, std::nullopt},
        {"/api/reports/kpi-paid-only", "kpi_paid_only_report", {}, {}, {}, std::nullopt},
        {"/api/reports/cogs-worksheet", "cogs_worksheet", {}, {}, {}, std::nullopt},
        {"/api/alerts/low-stock", "low_stock_alerts", {}, {}, {}, std::nullopt},
        {"/api/alerts/inactive-customers", "inactive_customer_alerts", {}, {}, {}, std::nullopt},
        {"/api/alerts/expiring-lots", "expiring_lot_alerts", {}, {}, {}, std::nullopt},
        {"/api/inventory/lots", "list_inventory_lots", {}, {}, {}, std::nullopt},
        {"/api/inventory/on-hand", "inventory_on_hand", {}, {}, {}, std::nullopt},
        // Cost tools, VAT repair and backups
        {"/api/tools/recalculate-cost", {}, "recalculate_cost", {}, {}, std::nullopt},
        {"/api/admin/recompute-inventory-cost", {}, "recompute_inventory_cost", {}, {}, std::nullopt},
        {"/api/admin/recompute-cost-vat-flag", {}, "recompute_cost_vat_flag", {}, {}, std::nullopt},
        {"/api/tools/cost-recalc-preview", "cost_recalc_preview", {}, {}, {}, std::nullopt},
        {"/api/tools/vat-repair/preview", "vat_repair_preview", {}, {}, {}, std::nullopt},
        {"/api/tools/vat-repair/apply", {}, "vat_repair_apply", {}, {}, std::nullopt},
        {"/api/tools/backup", {}, "create_backup", {}, {}, std::nullopt},
        {"/api/tools/export", "export_data", {}, {}, {}, std::nullopt},
        {"/api/tools/backups", "list_backups", {}, {}, {}, std::nullopt},
        {"/api/tools/backups/restore", {}, "restore_named_backup", {}, {}, std::nullopt},
        {"/api/tools/backup-config", "get_backup_config", {}, "update_backup_config", {}, std::nullopt},
        {"/api/tools/restore", {}, "restore_upload", {}, {}, 201 * kMiB},
        // Permissions and roles
        {"/api/permissions", "list_permissions", {}, "update_permissions", {}, std::nullopt},
        {"/api/roles", {}, "create_role", {}, {}, std::nullopt},
        {"/api/roles/:key", {}, {}, "update_role", "delete_role", std::nullopt},
        // Master-code renames and warehouse confirmation
        {"/api/customers/:id/rename-code", {}, "rename_customer_code", {}, {}, std::nullopt},
        {"/api/suppliers/:id/rename-code", {}, "rename_supplier_code", {}, {}, std::nullopt},
        {"/api/products/:id/rename-code", {}, "rename_product_code", {}, {}, std::nullopt},
        {"/api/warehouses/:id/rename-code", {}, "rename_warehouse_code", {}, {}, std::nullopt},
        {"/api/accounts/:id/rename-code", {}, "rename_account_code", {}, {}, std::nullopt},
        {"/api/expense-codes/:id/rename-code", {}, "rename_expense_code_code", {}, {}, std::nullopt},
        {"/api/sales/:id/confirm-warehouse", {}, "confirm_warehouse_issue", {}, {}, std::nullopt},
        {"/api/sales/:id/unconfirm-warehouse", {}, "unconfirm_warehouse_issue", {}, {}, std::nullopt},
        // Employees
        {"/api/employees", "list_employees", "create_employee", {}, {}, std::nullopt},
        {"/api/employees/:id", "get_employee", {}, "update_employee", "delete_employee", std::nullopt},
        {"/api/employees/:id/reset-password", {}, "reset_employee_password", {}, {}, std::nullopt},
        // Warehouses, cash accounts and expense codes
        {"/api/warehouses", "list_warehouses", "create_warehouse", {}, {}, std::nullopt},
        {"/api/warehouses/:id", "get_warehouse", {}, "update_warehouse", "delete_warehouse", std::nullopt},
        {"/api/accounts", "list_accounts", "create_account", {}, {}, std::nullopt},
        {"/api/accounts/negative-cash", "list_negative_cash_accounts", {}, {}, {}, std::nullopt},
        {"/api/accounts/:id", "get_account", {}, "update_account", "delete_account", std::nullopt},
        {"/api/expense-codes", "list_expense_codes", "create_expense_code", {}, {}, std::nullopt},
        {"/api/expense-codes/:id", {}, {}, "update_expense_code", "delete_expense_code", std::nullopt},
        // Opening stock and lots
        {"/api/opening-stocks", "list_opening_stocks", "upsert_opening_stock", {}, {}, std::nullopt},
        {"/api/opening-stocks/:id/consumption", "opening_stock_consumption", {}, {}, {}, std::nullopt},
        {"/api/opening-stocks/:id", {}, {}, {}, "delete_opening_stock", std::nullopt},
        {"/api/opening-stocks/:id/rename-lot", {}, "rename_opening_stock_lot", {}, {}, std::nullopt},
        {"/api/purchase-order-items/:id/rename-lot", {}, "rename_purchase_item_lot", {}, {}, std::nullopt},
        {"/api/lots/status", "get_lot_status", {}, {}, {}, std::nullopt},
        // Sale orders
        {"/api/sales/customer-info/:id", "get_sale_customer_info", {}, {}, {}, std::nullopt},
        {"/api/sales", "list_sales", "create_sale", {}, {}, std::nullopt},
        {"/api/sales/:id", "get_sale", {}, "update_sale", "delete_sale", std::nullopt},
        // Purchase orders
        {"/api/purchases", "list_purchases", "create_purchase", {}, {}, std::nullopt},
        {"/api/purchases/suggest-price", "suggest_purchase_price", {}, {}, {}, std::nullopt},
        {"/api/purchases/:id/consumption", "get_purchase_consumption", {}, {}, {}, std::nullopt},
        {"/api/purchases/:id/vat-method", {}, {}, "change_purchase_vat_method", {}, std::nullopt},
        {"/api/purchases/:id", "get_purchase", {}, "update_purchase", "delete_purchase", std::nullopt},
        // Receipts and payments
        {"/api/receipts", "list_receipts", "create_receipt", {}, {}, std::nullopt},
        {"/api/receipts/:id", "get_receipt", {}, "update_receipt", "delete_receipt", std::nullopt},
        {"/api/payments", "list_payments", "create_payment", {}, {}, std::nullopt},
        {"/api/payments/:id", "get_payment", {}, "update_payment", "delete_payment", std::nullopt},
        // Stock transfers
        {"/api/stock-transfers", "list_stock_transfers", "create_stock_transfer", {}, {}, std::nullopt},
        {"/api/stock-transfers/:id/consumption", "stock_transfer_consumption", {}, {}, {}, std::nullopt},
        {"/api/stock-transfers/:id", "get_stock_transfer", {}, "update_stock_transfer", "delete_stock_transfer", std::nullopt},
        // Customer returns and returns to suppliers
        {"/api/sale-returns", "list_sale_returns", "create_sale_return", {}, {}, std::nullopt},
        {"/api/sale-returns/returnable/:sale_order_id", "get_sale_returnable", {}, {}, {}, std::nullopt},
        {"/api/sale-returns/:id", "get_sale_return", {}, "update_sale_return", "delete_sale_return", std::nullopt},
        {"/api/purchase-returns", "list_purchase_returns", "create_purchase_return", {}, {}, std::nullopt},
        {"/api/purchase-returns/returnable/:purchase_order_id", "get_purchase_returnable", {}, {}, {}, std::nullopt},
        {"/api/purchase-returns/:id", "get_purchase_return", {}, "update_purchase_return", "delete_purchase_return", std::nullopt},
        // Internal transfers
        {"/api/internal-transfers", "list_internal_transfers", "create_internal_transfer", {}, {}, std::nullopt},
        {"/api/internal-transfers/:id", "get_internal_transfer", {}, "update_internal_transfer", "delete_internal_transfer", std::nullopt},
        // Deposits
        {"/api/deposits", "list_deposits", "create_deposit", {}, {}, std::nullopt},
        {"/api/deposits/:id", "get_deposit", {}, {}, "delete_deposit", std::nullopt},
        {"/api/deposits/:id/refund", {}, "refund_deposit", {}, {}, std::nullopt},
        {"/api/deposits/:id/cancel", {}, "cancel_deposit", {}, {}, std::nullopt},
        {"/api/sales/deposit-preview/:customer_id", "deposit_preview", {}, {}, {}, std::nullopt},
        // Debt netting
        {"/api/debt-nettings", "list_debt_nettings", "create_debt_netting", {}, {}, std::nullopt},
        {"/api/debt-nettings/balances", "debt_netting_balances", {}, {}, {}, std::nullopt},
        {"/api/debt-nettings/:id", "get_debt_netting", {}, "update_debt_netting", "delete_debt_netting", std::nullopt},
        // Reports
        {"/api/reports/inventory", "inventory_summary_report", {}, {}, {}, std::nullopt},
        {"/api/reports/customer-debt", "customer_debt_report", {}, {}, {}, std::nullopt},
        {"/api/reports/supplier-debt", "supplier_debt_report", {}, {}, {}, std::nullopt},
        {"/api/reports/cash-book", "cash_book_report", {}, {}, {}, std::nullopt},
        {"/api/reports/pnl", "pnl_report", {}, {}, {}, std::nullopt},
        {"/api/reports/kpi", "kpi_report", {}, {}, {}, std::nullopt},
        {"/api/reports/price-history", "price_history_report", {}, {}, {}, std::nullopt},
        {"/api/reports/revenue-by-employee", "revenue_by_employee_report", {}, {}, {}, std::nullopt},
        {"/api/reports/revenue-by-product-group", "revenue_by_product_group_report", {}, {}, {}, std::nullopt},
        {"/api/reports/pnl-by-order", "pnl_by_order_report", {}, {}, {}, std::nullopt},
        {"/api/reports/inventory-detail", "stock_card_report", {}, {}, {}, std::nullopt},
        {"/api/reports/negative-stock-entries", "negative_stock_entries_report", {}, {}, {}, std::nullopt},
        {"/api/reports/inventory-value", "inventory_value_report", {}, {}, {}, std::nullopt},
        {"/api/reports/sales-ranking", "sales_ranking_report", {}, {}, {}, std::nullopt},
        {"/api/reports/sales-detail", "sales_detail_report", {}, {}, {}, std::nullopt},
        {"/api/reports/sales-by-employee.csv", "sales_by_employee_csv", {}, {}, {}, std::nullopt},
        {"/api/reports/customer-statement", "customer_statement_report", {}, {}, {}, std::nullopt},
        {"/api/reports/supplier-statement", "supplier_statement_report", {}, {}, {}, std::nullopt},
        {"/api/reports/purchase-detail", "purchase_detail_report", {}, {}, {}, std::nullopt},
        // Period close and dashboard
        {"/api/period-locks", "list_period_locks", {}, {}, {}, std::nullopt},
        {"/api/period-locks/lock", {}, "close_period", {}, {}, std::nullopt},
        {"/api/period-locks/unlock", {}, "reopen_period", {}, {}, std::nullopt},
        {"/api/dashboard/stats", "dashboard_stats", {}, {}, {}, std::nullopt},
        // Add-on modules
        {"/api/modules/install", {}, "install_module", {}, {}, std::nullopt},
        {"/api/modules/uninstall", {}, "uninstall_module", {}, {}, std::nullopt},
        // Audit log
        {"/api/audit-logs", "list_audit_logs", {}, {}, {}, std::nullopt},
        // Remote access and local network
        {"/api/tunnel/status", "tunnel_status", {}, {}, {}, std::nullopt},
        {"/api/tunnel/start", {}, "start_tunnel", {}, {}, std::nullopt},
        {"/api/tunnel/stop", {}, "stop_tunnel", {}, {}, std::nullopt},
        {"/api/system/local-ip", "local_ip", {}, {}, {}, std::nullopt},
        // System settings
        {"/api/settings/system", "get_system_settings", {}, "update_system_settings", {}, std::nullopt},
    };
    // Returning a reference avoids copying the whole table, and it stays valid until static
    // objects are destroyed at program exit, so code that runs during that teardown must not rely
    // on it. Concurrent first calls are fine: the language lets one thread build the vector while
    // the others wait. If building it throws, for example for lack of memory, the static counts as
    // uninitialised and the next call tries again. Because the vector is const and never changes
    // afterwards, pointers and iterators into its rows also stay good for that whole time.
    return rows;
}

}  // namespace mervane::app

namespace mervane::app {

// The kind of work of the routes that are not plain, for every method of
// the path: the heavy reads (reports, report CSVs, the dashboard), the
// imports and the export, and the long administration tools.
const std::vector<RouteWork>& route_work() {
    // A path left out here counts as plain, so a new expensive route needs a row in this table as
    // well as in route_table(). The class belongs to the path, not the method: each path listed
    // now has one method, but a second one added later would share its class. Neighbouring paths
    // can differ: /api/tools/backup is a tool, while /api/tools/backups, which lists them, has no
    // row and stays plain. The two previews differ as well, the cost one being heavy_tool and the
    // VAT one tool. No path occurs twice, so the order of rows decides nothing in an exact
    // look-up.
    static const std::vector<RouteWork> rows = {
        // Bulk import (also their dry runs) and the data export
        {"/api/customers/import", Work::heavy_tool},
        {"/api/suppliers/import", Work::heavy_tool},
        {"/api/products/import", Work::heavy_tool},
        {"/api/tools/export", Work::heavy_tool},
        {"/api/tools/cost-recalc-preview", Work::heavy_tool},
        // Cost tools, VAT repair, backups and restores, period close
        {"/api/tools/recalculate-cost", Work::tool},
        {"/api/admin/recompute-inventory-cost", Work::tool},
        {"/api/admin/recompute-cost-vat-flag", Work::tool},
        {"/api/tools/vat-repair/preview", Work::tool},
        {"/api/tools/vat-repair/apply", Work::tool},
        {"/api/tools/backup", Work::tool},
        {"/api/tools/backups/restore", Work::tool},
        {"/api/tools/restore", Work::tool},
        {"/api/period-locks/lock", Work::tool},
        {"/api/period-locks/unlock", Work::tool},
        // Reports, their CSV and the dashboard
        {"/api/reports/customer-aging", Work::heavy},
        {"/api/reports/supplier-aging", Work::heavy},
        {"/api/reports/kpi-paid-only", Work::heavy},
        {"/api/reports/cogs-worksheet", Work::heavy},
        {"/api/reports/inventory", Work::heavy},
        {"/api/reports/customer-debt", Work::heavy},
        {"/api/reports/supplier-debt", Work::heavy},
        {"/api/reports/cash-book", Work::heavy},
        {"/api/reports/pnl", Work::heavy},
        {"/api/reports/kpi", Work::heavy},
        {"/api/reports/price-history", Work::heavy},
        {"/api/reports/revenue-by-employee", Work::heavy},
        {"/api/reports/revenue-by-product-group", Work::heavy},
        {"/api/reports/pnl-by-order", Work::heavy},
        {"/api/reports/inventory-detail", Work::heavy},
        {"/api/reports/negative-stock-entries", Work::heavy},
        {"/api/reports/inventory-value", Work::heavy},
        {"/api/reports/sales-ranking", Work::heavy},
        {"/api/reports/sales-detail", Work::heavy},
        {"/api/reports/sales-by-employee.csv", Work::heavy},
        {"/api/reports/customer-statement", Work::heavy},
        {"/api/reports/supplier-statement", Work::heavy},
        {"/api/reports/purchase-detail", Work::heavy},
        {"/api/dashboard/stats", Work::heavy},
    };
    // Has the same lifetime as the route table: built once on the first call, unchanged after
    // that, and destroyed at program exit. Callers may keep the reference instead of calling again
    // for each request. Since the rows never change at run time, reclassifying a path means
    // editing the list and rebuilding. Renaming a path in route_table() without renaming it here
    // leaves a row that fits no route, and the renamed route then has no entry and falls back to
    // plain.
    return rows;
}

}  // namespace mervane::app
