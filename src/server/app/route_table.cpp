#include "app/route_table.hpp"

namespace mervane::app {
namespace {
constexpr std::size_t kMiB = 1024 * 1024;
}  // namespace

// Every API path in registration order; within a path the methods go GET,
// POST, PUT, DELETE, which orders the `allow` header of a 405. The upload and
// import routes carry their own body limit on POST.
const std::vector<RouteRow>& route_table() {
    static const std::vector<RouteRow> rows = {
        // Health
        {"/api/health", "health", {}, {}, {}},
        // Authentication and the signed-in user
        {"/api/auth/status", "auth_status", {}, {}, {}},
        {"/api/auth/register", {}, "auth_register", {}, {}},
        {"/api/auth/login", {}, "auth_login", {}, {}},
        {"/api/auth/recover-owner", {}, "auth_recover_owner", {}, {}},
        {"/api/auth/setup-from-cloud", {}, "auth_setup_from_cloud", {}, {}},
        {"/api/auth/login-cloud", {}, "auth_login_cloud", {}, {}},
        {"/api/auth/refresh", {}, "auth_refresh", {}, {}},
        {"/api/auth/logout", {}, "auth_logout", {}, {}},
        {"/api/auth/me", "auth_me", {}, {}, {}},
        {"/api/auth/change-password", {}, "change_password", {}, {}},
        // Shared document tools
        {"/api/active-toggle", {}, "toggle_active", {}, {}},
        {"/api/documents/rename", {}, "rename_document", {}, {}},
        // Company settings
        {"/api/settings", "get_settings", {}, "update_settings", {}},
        // Customer groups
        {"/api/customer-groups", "list_customer_groups", "create_customer_group", {}, {}},
        {"/api/customer-groups/:id", {}, {}, "update_customer_group", "delete_customer_group"},
        // Bulk import
        {"/api/customers/import", {}, "import_customers", {}, {}, 20 * kMiB},
        {"/api/suppliers/import", {}, "import_suppliers", {}, {}, 20 * kMiB},
        {"/api/products/import", {}, "import_products", {}, {}, 20 * kMiB},
        // Customers
        {"/api/customers", "list_customers", "create_customer", {}, {}},
        {"/api/customer-tax-check", "check_customer_tax_code", {}, {}, {}},
        {"/api/customers/:id", "get_customer", {}, "update_customer", "delete_customer"},
        // Supplier groups and suppliers
        {"/api/supplier-groups", "list_supplier_groups", "create_supplier_group", {}, {}},
        {"/api/supplier-groups/:id", {}, {}, "update_supplier_group", "delete_supplier_group"},
        {"/api/supplier-tax-check", "check_supplier_tax_code", {}, {}, {}},
        {"/api/suppliers", "list_suppliers", "create_supplier", {}, {}},
        {"/api/suppliers/:id", "get_supplier", {}, "update_supplier", "delete_supplier"},
        // Product groups and products
        {"/api/product-groups", "list_product_groups", "create_product_group", {}, {}},
        {"/api/product-groups/:id", {}, {}, "update_product_group", "delete_product_group"},
        {"/api/products", "list_products", "create_product", {}, {}},
        {"/api/products/:id", "get_product", {}, "update_product", "delete_product"},
        {"/api/products/:id/units", {}, "add_product_unit", {}, {}},
        {"/api/products/:id/units/:unit_id", {}, {}, {}, "delete_product_unit"},
        {"/api/products/:id/suggested-price", "get_suggested_price", {}, {}, {}},
        {"/api/products/:id/image", {}, "upload_product_image", {}, {}, 6 * kMiB},
        {"/api/products/images/:filename", "get_product_image", {}, {}, {}},
        // Document attachments
        {"/api/attachments", "list_attachments", "upload_attachment", {}, {}, 26 * kMiB},
        {"/api/attachments/:id", {}, {}, {}, "delete_attachment"},
        {"/api/attachments/:id/download", "download_attachment", {}, {}, {}},
        // Quotations
        {"/api/quotations", "list_quotations", "create_quotation", {}, {}},
        {"/api/quotations/:id", "get_quotation", {}, "update_quotation", "delete_quotation"},
        {"/api/quotations/:id/convert", {}, "convert_quotation", {}, {}},
        // Stock disposals and stock adjustments
        {"/api/stock-disposals", "list_stock_disposals", "create_stock_disposal", {}, {}},
        {"/api/stock-disposals/:id", "get_stock_disposal", {}, "update_stock_disposal", "delete_stock_disposal"},
        {"/api/stock-adjustments", "list_stock_adjustments", "create_stock_adjustment", {}, {}},
        {"/api/stock-adjustments/suggest-cost", "suggest_stock_adjustment_cost", {}, {}, {}},
        {"/api/stock-adjustments/:id", "get_stock_adjustment", {}, "update_stock_adjustment", "delete_stock_adjustment"},
        // Units and units that must be rounded
        {"/api/units", "list_units", "create_unit", {}, {}},
        {"/api/units/:id", {}, {}, "update_unit", "delete_unit"},
        {"/api/units-must-round", "list_units_must_round", "create_unit_must_round", {}, {}},
        {"/api/units-must-round/:id", {}, {}, {}, "delete_unit_must_round"},
        // Product commissions and KPI tiers
        {"/api/product-commissions", "list_product_commissions", "create_product_commission", {}, {}},
        {"/api/product-commissions/:id", {}, {}, {}, "delete_product_commission"},
        {"/api/product-commissions/group-rates", "list_group_commission_rates", {}, "save_group_commission_rates", {}},
        {"/api/kpi-tiers", "list_kpi_tiers", "create_kpi_tier", {}, {}},
        {"/api/kpi-tiers/:id", {}, {}, {}, "delete_kpi_tier"},
        // Daily edit lock
        {"/api/daily-lock/status", "daily_lock_status", {}, {}, {}},
        {"/api/daily-lock/requests", "list_unlock_requests", "create_unlock_request", {}, {}},
        {"/api/daily-lock/requests/:id/approve", {}, "approve_unlock_request", {}, {}},
        {"/api/daily-lock/requests/:id/deny", {}, "deny_unlock_request", {}, {}},
        // Ageing, KPI and cost reports, alerts and stock look-ups
        {"/api/reports/customer-aging", "customer_aging_report", {}, {}, {}},
        {"/api/reports/supplier-aging", "supplier_aging_report", {}, {}, {}},
        {"/api/reports/kpi-paid-only", "kpi_paid_only_report", {}, {}, {}},
        {"/api/reports/cogs-worksheet", "cogs_worksheet", {}, {}, {}},
        {"/api/alerts/low-stock", "low_stock_alerts", {}, {}, {}},
        {"/api/alerts/inactive-customers", "inactive_customer_alerts", {}, {}, {}},
        {"/api/alerts/expiring-lots", "expiring_lot_alerts", {}, {}, {}},
        {"/api/inventory/lots", "list_inventory_lots", {}, {}, {}},
        {"/api/inventory/on-hand", "inventory_on_hand", {}, {}, {}},
        // Cost tools, VAT repair and backups
        {"/api/tools/recalculate-cost", {}, "recalculate_cost", {}, {}},
        {"/api/admin/recompute-inventory-cost", {}, "recompute_inventory_cost", {}, {}},
        {"/api/admin/recompute-cost-vat-flag", {}, "recompute_cost_vat_flag", {}, {}},
        {"/api/tools/cost-recalc-preview", "cost_recalc_preview", {}, {}, {}},
        {"/api/tools/vat-repair/preview", "vat_repair_preview", {}, {}, {}},
        {"/api/tools/vat-repair/apply", {}, "vat_repair_apply", {}, {}},
        {"/api/tools/backup", {}, "create_backup", {}, {}},
        {"/api/tools/export", "export_data", {}, {}, {}},
        {"/api/tools/backups", "list_backups", {}, {}, {}},
        {"/api/tools/backups/restore", {}, "restore_named_backup", {}, {}},
        {"/api/tools/backup-config", "get_backup_config", {}, "update_backup_config", {}},
        {"/api/tools/restore", {}, "restore_upload", {}, {}, 201 * kMiB},
        // Permissions and roles
        {"/api/permissions", "list_permissions", {}, "update_permissions", {}},
        {"/api/roles", {}, "create_role", {}, {}},
        {"/api/roles/:key", {}, {}, "update_role", "delete_role"},
        // Master-code renames and warehouse confirmation
        {"/api/customers/:id/rename-code", {}, "rename_customer_code", {}, {}},
        {"/api/suppliers/:id/rename-code", {}, "rename_supplier_code", {}, {}},
        {"/api/products/:id/rename-code", {}, "rename_product_code", {}, {}},
        {"/api/warehouses/:id/rename-code", {}, "rename_warehouse_code", {}, {}},
        {"/api/accounts/:id/rename-code", {}, "rename_account_code", {}, {}},
        {"/api/expense-codes/:id/rename-code", {}, "rename_expense_code_code", {}, {}},
        {"/api/sales/:id/confirm-warehouse", {}, "confirm_warehouse_issue", {}, {}},
        {"/api/sales/:id/unconfirm-warehouse", {}, "unconfirm_warehouse_issue", {}, {}},
        // Employees
        {"/api/employees", "list_employees", "create_employee", {}, {}},
        {"/api/employees/:id", "get_employee", {}, "update_employee", "delete_employee"},
        {"/api/employees/:id/reset-password", {}, "reset_employee_password", {}, {}},
        // Warehouses, cash accounts and expense codes
        {"/api/warehouses", "list_warehouses", "create_warehouse", {}, {}},
        {"/api/warehouses/:id", "get_warehouse", {}, "update_warehouse", "delete_warehouse"},
        {"/api/accounts", "list_accounts", "create_account", {}, {}},
        {"/api/accounts/negative-cash", "list_negative_cash_accounts", {}, {}, {}},
        {"/api/accounts/:id", "get_account", {}, "update_account", "delete_account"},
        {"/api/expense-codes", "list_expense_codes", "create_expense_code", {}, {}},
        {"/api/expense-codes/:id", {}, {}, "update_expense_code", "delete_expense_code"},
        // Opening stock and lots
        {"/api/opening-stocks", "list_opening_stocks", "upsert_opening_stock", {}, {}},
        {"/api/opening-stocks/:id/consumption", "opening_stock_consumption", {}, {}, {}},
        {"/api/opening-stocks/:id", {}, {}, {}, "delete_opening_stock"},
        {"/api/opening-stocks/:id/rename-lot", {}, "rename_opening_stock_lot", {}, {}},
        {"/api/purchase-order-items/:id/rename-lot", {}, "rename_purchase_item_lot", {}, {}},
        {"/api/lots/status", "get_lot_status", {}, {}, {}},
        // Sale orders
        {"/api/sales/customer-info/:id", "get_sale_customer_info", {}, {}, {}},
        {"/api/sales", "list_sales", "create_sale", {}, {}},
        {"/api/sales/:id", "get_sale", {}, "update_sale", "delete_sale"},
        // Purchase orders
        {"/api/purchases", "list_purchases", "create_purchase", {}, {}},
        {"/api/purchases/suggest-price", "suggest_purchase_price", {}, {}, {}},
        {"/api/purchases/:id/consumption", "get_purchase_consumption", {}, {}, {}},
        {"/api/purchases/:id/vat-method", {}, {}, "change_purchase_vat_method", {}},
        {"/api/purchases/:id", "get_purchase", {}, "update_purchase", "delete_purchase"},
        // Receipts and payments
        {"/api/receipts", "list_receipts", "create_receipt", {}, {}},
        {"/api/receipts/:id", "get_receipt", {}, "update_receipt", "delete_receipt"},
        {"/api/payments", "list_payments", "create_payment", {}, {}},
        {"/api/payments/:id", "get_payment", {}, "update_payment", "delete_payment"},
        // Stock transfers
        {"/api/stock-transfers", "list_stock_transfers", "create_stock_transfer", {}, {}},
        {"/api/stock-transfers/:id/consumption", "stock_transfer_consumption", {}, {}, {}},
        {"/api/stock-transfers/:id", "get_stock_transfer", {}, "update_stock_transfer", "delete_stock_transfer"},
        // Customer returns and returns to suppliers
        {"/api/sale-returns", "list_sale_returns", "create_sale_return", {}, {}},
        {"/api/sale-returns/returnable/:sale_order_id", "get_sale_returnable", {}, {}, {}},
        {"/api/sale-returns/:id", "get_sale_return", {}, "update_sale_return", "delete_sale_return"},
        {"/api/purchase-returns", "list_purchase_returns", "create_purchase_return", {}, {}},
        {"/api/purchase-returns/returnable/:purchase_order_id", "get_purchase_returnable", {}, {}, {}},
        {"/api/purchase-returns/:id", "get_purchase_return", {}, "update_purchase_return", "delete_purchase_return"},
        // Internal transfers
        {"/api/internal-transfers", "list_internal_transfers", "create_internal_transfer", {}, {}},
        {"/api/internal-transfers/:id", "get_internal_transfer", {}, "update_internal_transfer", "delete_internal_transfer"},
        // Deposits
        {"/api/deposits", "list_deposits", "create_deposit", {}, {}},
        {"/api/deposits/:id", "get_deposit", {}, {}, "delete_deposit"},
        {"/api/deposits/:id/refund", {}, "refund_deposit", {}, {}},
        {"/api/deposits/:id/cancel", {}, "cancel_deposit", {}, {}},
        {"/api/sales/deposit-preview/:customer_id", "deposit_preview", {}, {}, {}},
        // Debt netting
        {"/api/debt-nettings", "list_debt_nettings", "create_debt_netting", {}, {}},
        {"/api/debt-nettings/balances", "debt_netting_balances", {}, {}, {}},
        {"/api/debt-nettings/:id", "get_debt_netting", {}, "update_debt_netting", "delete_debt_netting"},
        // Reports
        {"/api/reports/inventory", "inventory_summary_report", {}, {}, {}},
        {"/api/reports/customer-debt", "customer_debt_report", {}, {}, {}},
        {"/api/reports/supplier-debt", "supplier_debt_report", {}, {}, {}},
        {"/api/reports/cash-book", "cash_book_report", {}, {}, {}},
        {"/api/reports/pnl", "pnl_report", {}, {}, {}},
        {"/api/reports/kpi", "kpi_report", {}, {}, {}},
        {"/api/reports/price-history", "price_history_report", {}, {}, {}},
        {"/api/reports/revenue-by-employee", "revenue_by_employee_report", {}, {}, {}},
        {"/api/reports/revenue-by-product-group", "revenue_by_product_group_report", {}, {}, {}},
        {"/api/reports/pnl-by-order", "pnl_by_order_report", {}, {}, {}},
        {"/api/reports/inventory-detail", "stock_card_report", {}, {}, {}},
        {"/api/reports/negative-stock-entries", "negative_stock_entries_report", {}, {}, {}},
        {"/api/reports/inventory-value", "inventory_value_report", {}, {}, {}},
        {"/api/reports/sales-ranking", "sales_ranking_report", {}, {}, {}},
        {"/api/reports/sales-detail", "sales_detail_report", {}, {}, {}},
        {"/api/reports/sales-by-employee.csv", "sales_by_employee_csv", {}, {}, {}},
        {"/api/reports/customer-statement", "customer_statement_report", {}, {}, {}},
        {"/api/reports/supplier-statement", "supplier_statement_report", {}, {}, {}},
        {"/api/reports/purchase-detail", "purchase_detail_report", {}, {}, {}},
        // Period close and dashboard
        {"/api/period-locks", "list_period_locks", {}, {}, {}},
        {"/api/period-locks/lock", {}, "close_period", {}, {}},
        {"/api/period-locks/unlock", {}, "reopen_period", {}, {}},
        {"/api/dashboard/stats", "dashboard_stats", {}, {}, {}},
        // Add-on modules
        {"/api/modules/install", {}, "install_module", {}, {}},
        {"/api/modules/uninstall", {}, "uninstall_module", {}, {}},
        // Audit log
        {"/api/audit-logs", "list_audit_logs", {}, {}, {}},
        // Remote access and local network
        {"/api/tunnel/status", "tunnel_status", {}, {}, {}},
        {"/api/tunnel/start", {}, "start_tunnel", {}, {}},
        {"/api/tunnel/stop", {}, "stop_tunnel", {}, {}},
        {"/api/system/local-ip", "local_ip", {}, {}, {}},
        // System settings
        {"/api/settings/system", "get_system_settings", {}, "update_system_settings", {}},
    };
    return rows;
}

}  // namespace mervane::app
