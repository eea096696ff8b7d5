#include "documents/attachments/routes.hpp"
#include "documents/daily_lock/routes.hpp"
#include "documents/numbering/routes.hpp"
#include "masters/accounts/routes.hpp"
#include "masters/active_toggle/routes.hpp"
#include "masters/customers/routes.hpp"
#include "masters/expense_codes/routes.hpp"
#include "masters/products/routes.hpp"
#include "masters/rename_codes/routes.hpp"
#include "masters/suppliers/routes.hpp"
#include "masters/units/routes.hpp"
#include "masters/units_must_round/routes.hpp"
#include "masters/warehouses/routes.hpp"
#include "money/debt_nettings/routes.hpp"
#include "money/deposits/routes.hpp"
#include "money/internal_transfers/routes.hpp"
#include "money/vouchers/routes.hpp"
#include "ops/admin_tools/routes.hpp"
#include "ops/health/routes.hpp"
#include "ops/imports/routes.hpp"
#include "ops/modules/routes.hpp"
#include "ops/period_close/routes.hpp"
#include "ops/settings/routes.hpp"
#include "ops/vat_repair/routes.hpp"
#include "orders/commissions/routes.hpp"
#include "orders/kpi_tiers/routes.hpp"
#include "orders/purchase_returns/routes.hpp"
#include "orders/purchases/routes.hpp"
#include "orders/quotations/routes.hpp"
#include "orders/sale_returns/routes.hpp"
#include "orders/sales/routes.hpp"
#include "people/audit_logs/routes.hpp"
#include "people/employees/routes.hpp"
#include "people/roles/routes.hpp"
#include "people/route_table/route_table.hpp"
#include "people/sign_in/routes.hpp"
#include "reports/alerts/routes.hpp"
#include "reports/books/routes.hpp"
#include "reports/debt/routes.hpp"
#include "reports/sales/routes.hpp"
#include "reports/stock/routes.hpp"
#include "stock/adjustments/routes.hpp"
#include "stock/disposals/routes.hpp"
#include "stock/lots/routes.hpp"
#include "stock/opening/routes.hpp"
#include "stock/transfers/routes.hpp"

namespace mervane::app {

const std::vector<Route>& all_routes() {
    static const std::vector<Route> all = [] {
        std::vector<Route> r;
        auto add = [&r](std::vector<Route> routes) { for (auto& route : routes) r.push_back(std::move(route)); };
        add(handlers::accounts_api::routes());
        add(handlers::active_toggle_api::routes());
        add(handlers::admin_tools_api::routes());
        add(handlers::alerts_api::routes());
        add(handlers::attachments_api::routes());
        add(handlers::audit_logs_api::routes());
        add(handlers::auth_api::routes());
        add(handlers::commissions_api::routes());
        add(handlers::customers_api::routes());
        add(handlers::daily_lock_api::routes());
        add(handlers::debt_nettings_api::routes());
        add(handlers::debt_reports_api::routes());
        add(handlers::deposits_api::routes());
        add(handlers::doc_numbers_api::routes());
        add(handlers::employees_api::routes());
        add(handlers::expense_codes_api::routes());
        add(handlers::health_api::routes());
        add(handlers::imports_api::routes());
        add(handlers::internal_transfers_api::routes());
        add(handlers::kpi_tiers_api::routes());
        add(handlers::lot_edit_api::routes());
        add(handlers::module_ops_api::routes());
        add(handlers::opening_stocks_api::routes());
        add(handlers::period_locks_api::routes());
        add(handlers::permissions_api::routes());
        add(handlers::products_api::routes());
        add(handlers::purchase_returns_api::routes());
        add(handlers::purchases_api::routes());
        add(handlers::quotations_api::routes());
        add(handlers::rename_codes_api::routes());
        add(handlers::reports_api::routes());
        add(handlers::sale_returns_api::routes());
        add(handlers::sales_api::routes());
        add(handlers::sales_reports_api::routes());
        add(handlers::settings_api::routes());
        add(handlers::stock_adjustments_api::routes());
        add(handlers::stock_disposals_api::routes());
        add(handlers::stock_reports_api::routes());
        add(handlers::stock_transfers_api::routes());
        add(handlers::suppliers_api::routes());
        add(handlers::units_api::routes());
        add(handlers::units_must_round_api::routes());
        add(handlers::vat_repair_api::routes());
        add(handlers::vouchers_api::routes());
        add(handlers::warehouses_api::routes());
        return r;
    }();
    return all;
}

}  // namespace mervane::app
