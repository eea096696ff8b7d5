/*
 * Lists the GET endpoints of the sales analyses, the CSV export and the KPI reports as route table
 * entries. Each entry joins a path to a handler and its name, under the same terms: the view right
 * on reports.read and the heavy class of work.
 */
#include "reports/sales/routes.hpp"

#include "reports/sales/handlers.hpp"

namespace mervane::handlers::sales_reports_api {

// Every entry goes through scope::filter because the right only opens the report; how much of it a
// caller sees is settled per request. In the sales analyses and the CSV, the handler itself
// narrows the rows to the caller's own sales, so a new route here needs a handler that does the
// same.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::filter({"GET", "/api/reports/kpi-paid-only", "kpi_paid_only_report", kpi_paid_only_report,
                                    route_table::need::view("reports.read"), route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/reports/kpi", "kpi_report", kpi_report,
                                    route_table::need::view("reports.read"), route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/reports/revenue-by-employee", "revenue_by_employee_report",
                                    revenue_by_employee_report, route_table::need::view("reports.read"),
                                    route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/reports/revenue-by-product-group", "revenue_by_product_group_report",
                                    revenue_by_product_group_report, route_table::need::view("reports.read"),
                                    route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/reports/sales-ranking", "sales_ranking_report", sales_ranking_report,
                                    route_table::need::view("reports.read"), route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/reports/sales-by-employee.csv", "sales_by_employee_csv",
                                    sales_by_employee_csv, route_table::need::view("reports.read"),
                                    route_table::Work::heavy}),
    };
}

}  // namespace mervane::handlers::sales_reports_api
