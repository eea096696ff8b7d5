#include "reports/books/routes.hpp"

#include "reports/books/handlers.hpp"

namespace mervane::handlers::reports_api {

std::vector<app::Route> routes() {
    return {
        app::scope::outside("finance right, which includes the all-sales right",
                            {"GET", "/api/reports/cash-book", "cash_book_report", cash_book_report,
                             app::need::view("reports.finance"), app::Work::heavy}),
        app::scope::outside("finance right, which includes the all-sales right",
                            {"GET", "/api/reports/pnl", "pnl_report", pnl_report, app::need::view("reports.finance"),
                             app::Work::heavy}),
        app::scope::outside("finance right, which includes the all-sales right",
                            {"GET", "/api/reports/pnl-by-order", "pnl_by_order_report", pnl_by_order_report,
                             app::need::view("reports.finance"), app::Work::heavy}),
        app::scope::outside("stock figures",
                            {"GET", "/api/reports/inventory-value", "inventory_value_report", inventory_value_report,
                             app::need::view("reports.finance"), app::Work::heavy}),
        app::scope::filter({"GET", "/api/reports/sales-detail", "sales_detail_report", sales_detail_report,
                            app::need::view("reports.read"), app::Work::heavy}),
        app::scope::filter({"GET", "/api/dashboard/stats", "dashboard_stats", dashboard_stats,
                            app::need::view("reports.read"), app::Work::heavy}),
    };
}

}  // namespace mervane::handlers::reports_api
