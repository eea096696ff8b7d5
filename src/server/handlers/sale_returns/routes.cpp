/*
 * Enters the customer return handlers in the handler registry, each under a string equal to its
 * function's name: list, create, what is returnable, detail, update and delete.
 */
#include "handlers/sale_returns/routes.hpp"

#include "handlers/sale_returns/handlers.hpp"

namespace mervane::handlers::sale_returns_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_sale_returns", list_sale_returns);
    r.emplace("create_sale_return", create_sale_return);
    r.emplace("get_sale_returnable", get_sale_returnable);
    r.emplace("get_sale_return", get_sale_return);
    r.emplace("update_sale_return", update_sale_return);
    r.emplace("delete_sale_return", delete_sale_return);
}

}  // namespace mervane::handlers::sale_returns_api
