#include "reports/stock/routes.hpp"

#include "reports/stock/handlers.hpp"

namespace mervane::handlers::stock_reports_api {

std::vector<app::Route> routes() {
    return {
        app::scope::outside("stock figures", {"GET", "/api/inventory/lots", "list_inventory_lots", list_inventory_lots,
                                              app::need::open_read}),
        app::scope::outside("stock figures", {"GET", "/api/inventory/on-hand", "inventory_on_hand", inventory_on_hand,
                                              app::need::open_read}),
        app::scope::outside("stock figures",
                            {"GET", "/api/reports/inventory", "inventory_summary_report", inventory_summary_report,
                             app::need::view("reports.read"), app::Work::heavy}),
        app::scope::filter({"GET", "/api/reports/price-history", "price_history_report", price_history_report,
                            app::need::view("reports.read"), app::Work::heavy}),
        app::scope::outside("stock figures", {"GET", "/api/reports/inventory-detail", "stock_card_report",
                                              stock_card_report, app::need::view("reports.read"), app::Work::heavy}),
        app::scope::outside("stock figures",
                            {"GET", "/api/reports/negative-stock-entries", "negative_stock_entries_report",
                             negative_stock_entries_report, app::need::view("reports.read"), app::Work::heavy}),
        app::scope::outside("finance right, which includes the all-sales right",
                            {"GET", "/api/reports/purchase-detail", "purchase_detail_report", purchase_detail_report,
                             app::need::view("reports.finance"), app::Work::heavy}),
    };
}

}  // namespace mervane::handlers::stock_reports_api
