/*
 * Builds the route entries for supplier returns, pairing an HTTP method and path with a name, a
 * handler and a permission need. Listing, reading one return and reading what can be returned need
 * view on ops.purchase_returns, while the writes need add, edit or remove on the same key.
 */
#include "orders/purchase_returns/routes.hpp"

#include "orders/purchase_returns/handlers.hpp"

namespace mervane::handlers::purchase_returns_api {

std::vector<route_table::Route> routes() {
    // The whole list goes through one outside_all call under "purchases", so an entry added inside
    // the braces gets the same scope as its neighbours.
    return route_table::scope::outside_all(
        "purchases", {
                         {"GET", "/api/purchase-returns", "list_purchase_returns", list_purchase_returns,
                          route_table::need::view("ops.purchase_returns")},
                         {"POST", "/api/purchase-returns", "create_purchase_return", create_purchase_return,
                          route_table::need::add("ops.purchase_returns")},
                         {"GET", "/api/purchase-returns/returnable/:purchase_order_id", "get_purchase_returnable",
                          get_purchase_returnable, route_table::need::view("ops.purchase_returns")},
                         {"GET", "/api/purchase-returns/:id", "get_purchase_return", get_purchase_return,
                          route_table::need::view("ops.purchase_returns")},
                         {"PUT", "/api/purchase-returns/:id", "update_purchase_return", update_purchase_return,
                          route_table::need::edit("ops.purchase_returns")},
                         {"DELETE", "/api/purchase-returns/:id", "delete_purchase_return", delete_purchase_return,
                          route_table::need::remove("ops.purchase_returns")},
                     });
}

}  // namespace mervane::handlers::purchase_returns_api
