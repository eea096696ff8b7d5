/*
 * Declares the HTTP routes of the stock reports, tying each GET path to its name, its handler and
 * the right it needs. Each entry also states how it stands to sales scoping: price history is
 * marked as filtered, while the others are marked outside it with the reason given. The entries
 * under /api/reports are marked as heavy work; the two inventory lookups are not.
 */
#include "reports/stock/routes.hpp"

#include "reports/stock/handlers.hpp"

namespace mervane::handlers::stock_reports_api {

// Purchase detail asks for reports.finance where the other reports ask for reports.read, and its
// reason for standing outside the sales scope rests on that right. Changing the right therefore
// means reconsidering the scope as well.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::outside("stock figures", {"GET", "/api/inventory/lots", "list_inventory_lots",
                                                      list_inventory_lots, route_table::need::open_read}),
        route_table::scope::outside("stock figures", {"GET", "/api/inventory/on-hand", "inventory_on_hand",
                                                      inventory_on_hand, route_table::need::open_read}),
        route_table::scope::outside("stock figures", {"GET", "/api/reports/inventory", "inventory_summary_report",
                                                      inventory_summary_report, route_table::need::view("reports.read"),
                                                      route_table::Work::heavy}),
        route_table::scope::filter({"GET", "/api/reports/price-history", "price_history_report", price_history_report,
                                    route_table::need::view("reports.read"), route_table::Work::heavy}),
        route_table::scope::outside("stock figures",
                                    {"GET", "/api/reports/inventory-detail", "stock_card_report", stock_card_report,
                                     route_table::need::view("reports.read"), route_table::Work::heavy}),
        route_table::scope::outside("stock figures",
                                    {"GET", "/api/reports/negative-stock-entries", "negative_stock_entries_report",
                                     negative_stock_entries_report, route_table::need::view("reports.read"),
                                     route_table::Work::heavy}),
        route_table::scope::outside("finance right, which includes the all-sales right",
                                    {"GET", "/api/reports/purchase-detail", "purchase_detail_report",
                                     purchase_detail_report, route_table::need::view("reports.finance"),
                                     route_table::Work::heavy}),
    };
}

}  // namespace mervane::handlers::stock_reports_api
