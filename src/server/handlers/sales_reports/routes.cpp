/*
 * Puts the sales report handlers into the registry it is given, each under its own function name
 * as a string key, so that a handler can be found by name.
 */
#include "handlers/sales_reports/routes.hpp"

#include "handlers/sales_reports/handlers.hpp"

namespace mervane::handlers::sales_reports_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("sales_ranking_report", sales_ranking_report);
    r.emplace("revenue_by_employee_report", revenue_by_employee_report);
    r.emplace("revenue_by_product_group_report", revenue_by_product_group_report);
    r.emplace("sales_by_employee_csv", sales_by_employee_csv);
    r.emplace("kpi_report", kpi_report);
    r.emplace("kpi_paid_only_report", kpi_paid_only_report);
}

}  // namespace mervane::handlers::sales_reports_api
