/*
 * Ties GET paths to report handlers. Each entry holds the method, the path, a route name, the
 * handler, the right the caller needs and the weight of the work. The wrapper around an entry
 * tells how its rows are scoped to the user: outside takes a written reason, filter takes none.
 * The four reports.finance entries use outside and the two reports.read entries use filter.
 */
#include "reports/books/routes.hpp"

#include "reports/books/handlers.hpp"

namespace mervane::handlers::reports_api {

std::vector<route_table::Route> routes() {
    // The wrapper and the right belong together: three of the reasons rest on the finance right
    // including the all-sales right, so they stop holding if such an entry is opened to
    // reports.read.
    return {
        route_table::scope::outside("finance right, which includes the all-sales right",
                                    {"GET", "/api/reports/cash-book", "cash_book_report", cash_book_report,
                                     route_table::need::view("reports.finance"), route_table::Work::heavy}),
        route_table::scope::outside("finance right, which includes the all-sales right",
                                    {"GET", "/api/reports/pnl", "pnl_report", pnl_report,
                                     route_table::need::view("reports.finance"), route_table::Work::heavy}),
        route_table::scope::outside("finance right, which includes the all-sales right",
                                    {"GET", "/api/reports/pnl-by-order", "pnl_by_order_report", pnl_by_order_report,
                                     route_table::need::view("reports.finance"), route_table::Work::heavy}),
        route_table::scope::outside(
            "stock figures", {"GET", "/api/reports/inventory-value", "inventory_value_report", inventory_value_report,
                              route_table::need::view("reports.finance"), route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/reports/sales-detail", "sales_detail_report", sales_detail_report,
                                    route_table::need::view("reports.read"), route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/dashboard/stats", "dashboard_stats", dashboard_stats,
                                    route_table::need::view("reports.read"), route_table::Work::heavy}),
    };
}

}  // namespace mervane::handlers::reports_api
