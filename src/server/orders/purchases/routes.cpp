#include "orders/purchases/routes.hpp"

#include "orders/purchases/handlers.hpp"

namespace mervane::handlers::purchases_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "purchases",
        {
            {"GET", "/api/purchases", "list_purchases", list_purchases, app::need::view("ops.purchases")},
            {"POST", "/api/purchases", "create_purchase", create_purchase, app::need::add("ops.purchases")},
            {"GET", "/api/purchases/suggest-price", "suggest_purchase_price", suggest_purchase_price,
             app::need::view("ops.purchases")},
            {"GET", "/api/purchases/:id/consumption", "get_purchase_consumption", get_purchase_consumption,
             app::need::view("ops.purchases")},
            {"PUT", "/api/purchases/:id/vat-method", "change_purchase_vat_method", change_purchase_vat_method_route,
             app::need::edit("ops.purchases")},
            {"GET", "/api/purchases/:id", "get_purchase", get_purchase, app::need::view("ops.purchases")},
            {"PUT", "/api/purchases/:id", "update_purchase", update_purchase, app::need::edit("ops.purchases")},
            {"DELETE", "/api/purchases/:id", "delete_purchase", delete_purchase, app::need::remove("ops.purchases")},
        });
}

}  // namespace mervane::handlers::purchases_api
