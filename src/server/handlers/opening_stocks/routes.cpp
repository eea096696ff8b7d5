/*
 * Enters the four opening stock handlers in the registry, each under its function name: list,
 * upsert, delete and the consumption query. Creating and changing share the upsert entry.
 */
#include "handlers/opening_stocks/routes.hpp"

#include "handlers/opening_stocks/handlers.hpp"

namespace mervane::handlers::opening_stocks_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_opening_stocks", list_opening_stocks);
    r.emplace("upsert_opening_stock", upsert_opening_stock);
    r.emplace("delete_opening_stock", delete_opening_stock);
    r.emplace("opening_stock_consumption", opening_stock_consumption);
}

}  // namespace mervane::handlers::opening_stocks_api
