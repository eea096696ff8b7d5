/*
 * Enters the stock disposal handlers in the given registry, each under a string equal to its
 * function's name, with saving split into separate create and update entries.
 */
#include "handlers/stock_disposals/routes.hpp"

#include "handlers/stock_disposals/handlers.hpp"

namespace mervane::handlers::stock_disposals_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_stock_disposals", list_stock_disposals);
    r.emplace("get_stock_disposal", get_stock_disposal);
    r.emplace("create_stock_disposal", create_stock_disposal);
    r.emplace("update_stock_disposal", update_stock_disposal);
    r.emplace("delete_stock_disposal", delete_stock_disposal);
}

}  // namespace mervane::handlers::stock_disposals_api
