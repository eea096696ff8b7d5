/*
 * Ties each opening stock path to its handler and the right it needs. Both reads use open_read;
 * entering and deleting ask for separate rights on master.opening_stocks, so a caller can hold one
 * without the other. POST creates or replaces an entry.
 */
#include "stock/opening/routes.hpp"

#include "stock/opening/handlers.hpp"

namespace mervane::handlers::opening_stocks_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "stock",
        {
            {"GET", "/api/opening-stocks", "list_opening_stocks", list_opening_stocks, route_table::need::open_read},
            {"POST", "/api/opening-stocks", "upsert_opening_stock", upsert_opening_stock,
             route_table::need::add("master.opening_stocks")},
            {"GET", "/api/opening-stocks/:id/consumption", "opening_stock_consumption", opening_stock_consumption,
             route_table::need::open_read},
            {"DELETE", "/api/opening-stocks/:id", "delete_opening_stock", delete_opening_stock,
             route_table::need::remove("master.opening_stocks")},
        });
}

}  // namespace mervane::handlers::opening_stocks_api
