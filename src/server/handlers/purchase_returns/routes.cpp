/*
 * Puts the purchase return handlers into the registry passed in, each under the same text as its
 * function's name, so renaming a function leaves the registered name as it was.
 */
#include "handlers/purchase_returns/routes.hpp"

#include "handlers/purchase_returns/handlers.hpp"

namespace mervane::handlers::purchase_returns_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_purchase_returns", list_purchase_returns);
    r.emplace("create_purchase_return", create_purchase_return);
    r.emplace("get_purchase_returnable", get_purchase_returnable);
    r.emplace("get_purchase_return", get_purchase_return);
    r.emplace("update_purchase_return", update_purchase_return);
    r.emplace("delete_purchase_return", delete_purchase_return);
}

}  // namespace mervane::handlers::purchase_returns_api
