/*
 * Enters the report handlers, from stock value and profit to cash book and dashboard, in the
 * handler registry, each under a string equal to its function's name.
 */
#include "handlers/reports/routes.hpp"

#include "handlers/reports/handlers.hpp"

namespace mervane::handlers::reports_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("inventory_value_report", inventory_value_report);
    r.emplace("pnl_report", pnl_report);
    r.emplace("pnl_by_order_report", pnl_by_order_report);
    r.emplace("sales_detail_report", sales_detail_report);
    r.emplace("cash_book_report", cash_book_report);
    r.emplace("dashboard_stats", dashboard_stats);
}

}  // namespace mervane::handlers::reports_api
