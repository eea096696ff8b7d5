/*
 * Holds two constant tables that say how API paths meet the sales scope: one pairs a method and
 * path with the rule it takes, the other pairs a path with the reason it takes none. Nothing here
 * looks at a request or a caller; the functions hand the tables out and leave matching and
 * enforcement to whoever reads them. Each table is built on the first call of its function and
 * shared by later calls. The two belong together: when a route starts or stops touching sales
 * records, its entry leaves one table and a matching one goes into the other.
 */
#include "people/permissions/sales_scope_routes.hpp"

namespace mervane::permissions {

// Gives the same vector on each call, by const reference, so a caller can walk it without copying
// it and cannot change it for others.
const std::vector<ScopedRoute>& sales_scope_routes() {
    using U = ScopeUse;
    // The key is the method together with the path, since one path can take several rules: GET
    // /api/customers filters a list, while POST on the same path checks the records named in the
    // body. The rule also fixes the answer to a limited caller: by_id hides a colleague's record
    // behind NotFound, links refuses it with Forbidden. So GET /api/sales/customer-info/:id is a
    // links route although it writes nothing and has its id in the path. An update that can also
    // name other records needs by_id_links, as by_id alone would leave the names in its body out.
    static const std::vector<ScopedRoute> routes = {
        // Customers
        {"GET", "/api/customers", U::filter},
        {"POST", "/api/customers", U::links},
        {"GET", "/api/customer-tax-check", U::filter},
        {"GET", "/api/customers/:id", U::by_id},
        {"PUT", "/api/customers/:id", U::by_id_links},
        {"DELETE", "/api/customers/:id", U::by_id},
        {"POST", "/api/customers/import", U::links},
        {"POST", "/api/active-toggle", U::links},
        // Sale orders
        {"GET", "/api/sales", U::filter},
        {"POST", "/api/sales", U::links},
        {"GET", "/api/sales/:id", U::by_id},
        {"PUT", "/api/sales/:id", U::by_id_links},
        {"DELETE", "/api/sales/:id", U::by_id},
        {"GET", "/api/sales/customer-info/:id", U::links},
        {"GET", "/api/sales/deposit-preview/:customer_id", U::links},
        {"POST", "/api/sales/:id/confirm-warehouse", U::by_id},
        {"POST", "/api/sales/:id/unconfirm-warehouse", U::by_id},
        // Quotations
        {"GET", "/api/quotations", U::filter},
        {"POST", "/api/quotations", U::links},
        {"GET", "/api/quotations/:id", U::by_id},
        {"PUT", "/api/quotations/:id", U::by_id_links},
        {"DELETE", "/api/quotations/:id", U::by_id},
        {"POST", "/api/quotations/:id/convert", U::by_id_links},
        // Deposits
        {"GET", "/api/deposits", U::filter},
        {"POST", "/api/deposits", U::links},
        {"GET", "/api/deposits/:id", U::by_id},
        {"DELETE", "/api/deposits/:id", U::by_id},
        {"POST", "/api/deposits/:id/refund", U::by_id},
        {"POST", "/api/deposits/:id/cancel", U::by_id},
        // Customer returns
        {"GET", "/api/sale-returns", U::filter},
        {"POST", "/api/sale-returns", U::links},
        {"GET", "/api/sale-returns/returnable/:sale_order_id", U::by_id},
        {"GET", "/api/sale-returns/:id", U::by_id},
        {"PUT", "/api/sale-returns/:id", U::by_id_links},
        {"DELETE", "/api/sale-returns/:id", U::by_id},
        // Receipts
        {"GET", "/api/receipts", U::filter},
        {"POST", "/api/receipts", U::links},
        {"GET", "/api/receipts/:id", U::by_id},
        {"PUT", "/api/receipts/:id", U::by_id_links},
        {"DELETE", "/api/receipts/:id", U::by_id},
        // Attachments of sales records
        {"GET", "/api/attachments", U::by_id},
        {"POST", "/api/attachments", U::links},
        {"DELETE", "/api/attachments/:id", U::by_id},
        {"GET", "/api/attachments/:id/download", U::by_id},
        // Sales and debt figures
        {"GET", "/api/reports/customer-aging", U::filter},
        {"GET", "/api/reports/customer-debt", U::filter},
        {"GET", "/api/reports/customer-statement", U::by_id},
        {"GET", "/api/reports/kpi", U::filter},
        {"GET", "/api/reports/kpi-paid-only", U::filter},
        {"GET", "/api/reports/revenue-by-employee", U::filter},
        {"GET", "/api/reports/revenue-by-product-group", U::filter},
        {"GET", "/api/reports/sales-ranking", U::filter},
        {"GET", "/api/reports/sales-detail", U::filter},
        {"GET", "/api/reports/sales-by-employee.csv", U::filter},
        {"GET", "/api/dashboard/stats", U::filter},
        {"GET", "/api/alerts/inactive-customers", U::filter},
    };
    // The table is a function-local static that lives until the program ends, so the reference
    // stays valid after the call.
    return routes;
}

// Pairs paths with a short reason instead of a rule. No method is given, so an entry speaks for
// its path whatever the method.
const std::vector<UnscopedRoutes>& routes_outside_sales_scope() {
    // Some entries stop inside a path, such as "/api/stock-" or "/api/reports/supplier-", and so
    // stand for the paths that begin with them. Keep them as narrow as they are: cut down to
    // "/api/reports/", the supplier entry would also cover /api/reports/kpi, which the other table
    // filters. The reverse overlap exists too: "/api/customers/:id/rename-code" lies outside the
    // scope although it begins with the scoped "/api/customers/:id", so the longer path has to be
    // told apart from the shorter one.
    static const std::vector<UnscopedRoutes> groups = {
        {"/api/health", "no record"},
        {"/api/auth/", "the caller's own account"},
        {"/api/documents/rename", "owner and administrator only"},
        {"/api/settings", "shop settings"},
        {"/api/customer-groups", "groups, not customers"},
        {"/api/suppliers", "suppliers"},
        {"/api/supplier-groups", "suppliers"},
        {"/api/supplier-tax-check", "suppliers"},
        {"/api/customers/:id/rename-code", "owner and administrator only"},
        {"/api/suppliers/:id/rename-code", "owner and administrator only"},
        {"/api/products", "goods"},
        {"/api/product-groups", "goods"},
        {"/api/product-commissions", "goods and their commission rates"},
        {"/api/stock-", "stock documents"},
        {"/api/units", "units"},
        {"/api/kpi-tiers", "settings"},
        {"/api/daily-lock/", "edit-lock requests"},
        {"/api/reports/supplier-", "suppliers (finance right, which includes the all-sales right)"},
        {"/api/reports/cogs-worksheet", "finance right, which includes the all-sales right"},
        {"/api/reports/cash-book", "finance right, which includes the all-sales right"},
        {"/api/reports/pnl", "finance right, which includes the all-sales right"},
        {"/api/reports/inventory", "stock figures"},
        {"/api/reports/negative-stock-entries", "stock figures"},
        {"/api/reports/price-history", "purchase prices"},
        {"/api/reports/purchase-detail", "finance right, which includes the all-sales right"},
        {"/api/alerts/low-stock", "stock figures"},
        {"/api/alerts/expiring-lots", "stock figures"},
        {"/api/inventory/", "stock figures"},
        {"/api/lots/", "stock figures"},
        {"/api/tools/", "owner's tools"},
        {"/api/admin/", "owner's tools"},
        {"/api/permissions", "rights"},
        {"/api/roles", "rights"},
        {"/api/warehouses", "warehouses"},
        {"/api/accounts", "cash accounts"},
        {"/api/expense-codes", "expense codes"},
        {"/api/employees", "employees"},
        {"/api/opening-stocks", "stock"},
        {"/api/purchase", "purchases"},
        {"/api/payments", "payments"},
        {"/api/internal-transfers", "cash between the shop's own accounts"},
        {"/api/debt-nettings", "debt netting right (not limited by the sales scope)"},
        {"/api/period-locks", "month close"},
        {"/api/modules/", "owner's tools"},
        {"/api/audit-logs", "owner's tools"},
        {"/api/tunnel/", "owner's tools"},
        {"/api/system/", "owner's tools"},
    };
    return groups;
}

}  // namespace mervane::permissions
