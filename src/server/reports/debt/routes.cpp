/*
 * Lists the six debt report routes, each tying a path to a handler, a required right and a sales
 * scope rule. They are all GET requests marked as heavy work. Customer routes need reports.read
 * and supplier routes need reports.finance.
 */
#include "reports/debt/routes.hpp"

#include "reports/debt/handlers.hpp"

namespace mervane::handlers::debt_reports_api {

// The scope wrapper says how a caller limited to own customers is held to them. The customer lists
// use filter, as their rows can be narrowed by sales employee. The customer statement uses by_id:
// it names one customer, and its handler checks that customer's employee itself. Supplier routes
// stand outside the sales scope, with the reason as text.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::filter({"GET", "/api/reports/customer-aging", "customer_aging_report",
                                    customer_aging_report, route_table::need::view("reports.read"),
                                    route_table::Work::heavy}),
        route_table::scope::outside("suppliers (finance right, which includes the all-sales right)",
                                    {"GET", "/api/reports/supplier-aging", "supplier_aging_report",
                                     supplier_aging_report, route_table::need::view("reports.finance"),
                                     route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/reports/customer-debt", "customer_debt_report", customer_debt_report,
                                    route_table::need::view("reports.read"), route_table::Work::heavy}),
        route_table::scope::outside("suppliers (finance right, which includes the all-sales right)",
                                    {"GET", "/api/reports/supplier-debt", "supplier_debt_report", supplier_debt_report,
                                     route_table::need::view("reports.finance"), route_table::Work::heavy}),
        route_table::scope::by_id({"GET", "/api/reports/customer-statement", "customer_statement_report",
                                   customer_statement_report, route_table::need::view("reports.read"),
                                   route_table::Work::heavy}),
        route_table::scope::outside("suppliers (finance right, which includes the all-sales right)",
                                    {"GET", "/api/reports/supplier-statement", "supplier_statement_report",
                                     supplier_statement_report, route_table::need::view("reports.finance"),
                                     route_table::Work::heavy}),
    };
}

}  // namespace mervane::handlers::debt_reports_api
