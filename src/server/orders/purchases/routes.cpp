/*
 * Builds the table that ties the purchase order endpoints to their handlers. Each entry pairs a
 * method and path with a name, a handler and the right it needs on `ops.purchases`: view, add,
 * edit or remove. The whole list goes through `outside_all` under the name `purchases`.
 */
#include "orders/purchases/routes.hpp"

#include "orders/purchases/handlers.hpp"

namespace mervane::handlers::purchases_api {

std::vector<route_table::Route> routes() {
    // `suggest-price` stands ahead of `/:id`, whose pattern has the same shape and could otherwise
    // take it for an id.
    return route_table::scope::outside_all(
        "purchases",
        {
            {"GET", "/api/purchases", "list_purchases", list_purchases, route_table::need::view("ops.purchases")},
            {"POST", "/api/purchases", "create_purchase", create_purchase, route_table::need::add("ops.purchases")},
            {"GET", "/api/purchases/suggest-price", "suggest_purchase_price", suggest_purchase_price,
             route_table::need::view("ops.purchases")},
            {"GET", "/api/purchases/:id/consumption", "get_purchase_consumption", get_purchase_consumption,
             route_table::need::view("ops.purchases")},
            {"PUT", "/api/purchases/:id/vat-method", "change_purchase_vat_method", change_purchase_vat_method_route,
             route_table::need::edit("ops.purchases")},
            {"GET", "/api/purchases/:id", "get_purchase", get_purchase, route_table::need::view("ops.purchases")},
            {"PUT", "/api/purchases/:id", "update_purchase", update_purchase, route_table::need::edit("ops.purchases")},
            {"DELETE", "/api/purchases/:id", "delete_purchase", delete_purchase,
             route_table::need::remove("ops.purchases")},
        });
}

}  // namespace mervane::handlers::purchases_api
