#include "app/route_table.hpp"
#include "handlers/accounts/routes.hpp"
#include "handlers/active_toggle/routes.hpp"
#include "handlers/admin_tools/routes.hpp"
#include "handlers/alerts/routes.hpp"
#include "handlers/attachments/routes.hpp"
#include "handlers/audit_logs/routes.hpp"
#include "handlers/auth/routes.hpp"
#include "handlers/commissions/routes.hpp"
#include "handlers/customers/routes.hpp"
#include "handlers/daily_lock/routes.hpp"
#include "handlers/debt_nettings/routes.hpp"
#include "handlers/debt_reports/routes.hpp"
#include "handlers/deposits/routes.hpp"
#include "handlers/doc_numbers/routes.hpp"
#include "handlers/employees/routes.hpp"
#include "handlers/expense_codes/routes.hpp"
#include "handlers/health/routes.hpp"
#include "handlers/imports/routes.hpp"
#include "handlers/internal_transfers/routes.hpp"
#include "handlers/kpi_tiers/routes.hpp"
#include "handlers/lot_edit/routes.hpp"
#include "handlers/module_ops/routes.hpp"
#include "handlers/opening_stocks/routes.hpp"
#include "handlers/period_locks/routes.hpp"
#include "handlers/permissions/routes.hpp"
#include "handlers/products/routes.hpp"
#include "handlers/purchase_returns/routes.hpp"
#include "handlers/purchases/routes.hpp"
#include "handlers/quotations/routes.hpp"
#include "handlers/rename_codes/routes.hpp"
#include "handlers/reports/routes.hpp"
#include "handlers/sale_returns/routes.hpp"
#include "handlers/sales/routes.hpp"
#include "handlers/sales_reports/routes.hpp"
#include "handlers/settings/routes.hpp"
#include "handlers/stock_adjustments/routes.hpp"
#include "handlers/stock_disposals/routes.hpp"
#include "handlers/stock_reports/routes.hpp"
#include "handlers/stock_transfers/routes.hpp"
#include "handlers/suppliers/routes.hpp"
#include "handlers/units/routes.hpp"
#include "handlers/units_must_round/routes.hpp"
#include "handlers/vat_repair/routes.hpp"
#include "handlers/vouchers/routes.hpp"
#include "handlers/warehouses/routes.hpp"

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
