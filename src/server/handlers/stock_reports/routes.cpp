/*
 * Enters the stock report handlers in the given registry, from lot lists and on-hand balances to
 * purchase, price and negative-stock reports. Each string repeats its function's name, so the two
 * should change together.
 */
#include "handlers/stock_reports/routes.hpp"

#include "handlers/stock_reports/handlers.hpp"

namespace mervane::handlers::stock_reports_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_inventory_lots", list_inventory_lots);
    r.emplace("inventory_on_hand", inventory_on_hand);
    r.emplace("stock_card_report", stock_card_report);
    r.emplace("inventory_summary_report", inventory_summary_report);
    r.emplace("purchase_detail_report", purchase_detail_report);
    r.emplace("price_history_report", price_history_report);
    r.emplace("negative_stock_entries_report", negative_stock_entries_report);
}

}  // namespace mervane::handlers::stock_reports_api
