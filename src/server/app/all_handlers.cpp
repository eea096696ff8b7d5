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

HandlerRegistry all_handlers() {
    HandlerRegistry r;
    handlers::accounts_api::register_routes(r);
    handlers::active_toggle_api::register_routes(r);
    handlers::admin_tools_api::register_routes(r);
    handlers::alerts_api::register_routes(r);
    handlers::attachments_api::register_routes(r);
    handlers::audit_logs_api::register_routes(r);
    handlers::auth_api::register_routes(r);
    handlers::commissions_api::register_routes(r);
    handlers::customers_api::register_routes(r);
    handlers::daily_lock_api::register_routes(r);
    handlers::debt_nettings_api::register_routes(r);
    handlers::debt_reports_api::register_routes(r);
    handlers::deposits_api::register_routes(r);
    handlers::doc_numbers_api::register_routes(r);
    handlers::employees_api::register_routes(r);
    handlers::expense_codes_api::register_routes(r);
    handlers::health_api::register_routes(r);
    handlers::imports_api::register_routes(r);
    handlers::internal_transfers_api::register_routes(r);
    handlers::kpi_tiers_api::register_routes(r);
    handlers::lot_edit_api::register_routes(r);
    handlers::module_ops_api::register_routes(r);
    handlers::opening_stocks_api::register_routes(r);
    handlers::period_locks_api::register_routes(r);
    handlers::permissions_api::register_routes(r);
    handlers::products_api::register_routes(r);
    handlers::purchase_returns_api::register_routes(r);
    handlers::purchases_api::register_routes(r);
    handlers::quotations_api::register_routes(r);
    handlers::rename_codes_api::register_routes(r);
    handlers::reports_api::register_routes(r);
    handlers::sale_returns_api::register_routes(r);
    handlers::sales_api::register_routes(r);
    handlers::sales_reports_api::register_routes(r);
    handlers::settings_api::register_routes(r);
    handlers::stock_adjustments_api::register_routes(r);
    handlers::stock_disposals_api::register_routes(r);
    handlers::stock_reports_api::register_routes(r);
    handlers::stock_transfers_api::register_routes(r);
    handlers::suppliers_api::register_routes(r);
    handlers::units_api::register_routes(r);
    handlers::units_must_round_api::register_routes(r);
    handlers::vat_repair_api::register_routes(r);
    handlers::vouchers_api::register_routes(r);
    handlers::warehouses_api::register_routes(r);
    return r;
}

}  // namespace mervane::app
