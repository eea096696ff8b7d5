#include "stock/opening/routes.hpp"

#include "stock/opening/handlers.hpp"

namespace mervane::handlers::opening_stocks_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "stock", {
                     {"GET", "/api/opening-stocks", "list_opening_stocks", list_opening_stocks, app::need::open_read},
                     {"POST", "/api/opening-stocks", "upsert_opening_stock", upsert_opening_stock,
                      app::need::add("master.opening_stocks")},
                     {"GET", "/api/opening-stocks/:id/consumption", "opening_stock_consumption",
                      opening_stock_consumption, app::need::open_read},
                     {"DELETE", "/api/opening-stocks/:id", "delete_opening_stock", delete_opening_stock,
                      app::need::remove("master.opening_stocks")},
                 });
}

}  // namespace mervane::handlers::opening_stocks_api
