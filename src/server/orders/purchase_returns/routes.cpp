#include "orders/purchase_returns/routes.hpp"

#include "orders/purchase_returns/handlers.hpp"

namespace mervane::handlers::purchase_returns_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "purchases", {
                         {"GET", "/api/purchase-returns", "list_purchase_returns", list_purchase_returns,
                          app::need::view("ops.purchase_returns")},
                         {"POST", "/api/purchase-returns", "create_purchase_return", create_purchase_return,
                          app::need::add("ops.purchase_returns")},
                         {"GET", "/api/purchase-returns/returnable/:purchase_order_id", "get_purchase_returnable",
                          get_purchase_returnable, app::need::view("ops.purchase_returns")},
                         {"GET", "/api/purchase-returns/:id", "get_purchase_return", get_purchase_return,
                          app::need::view("ops.purchase_returns")},
                         {"PUT", "/api/purchase-returns/:id", "update_purchase_return", update_purchase_return,
                          app::need::edit("ops.purchase_returns")},
                         {"DELETE", "/api/purchase-returns/:id", "delete_purchase_return", delete_purchase_return,
                          app::need::remove("ops.purchase_returns")},
                     });
}

}  // namespace mervane::handlers::purchase_returns_api
