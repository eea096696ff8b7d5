#include "orders/sale_returns/routes.hpp"

#include "orders/sale_returns/handlers.hpp"

namespace mervane::handlers::sale_returns_api {

std::vector<app::Route> routes() {
    return {
        app::scope::filter({"GET", "/api/sale-returns", "list_sale_returns", list_sale_returns, app::need::open_read}),
        app::scope::links({"POST", "/api/sale-returns", "create_sale_return", create_sale_return,
                           app::need::add("ops.sale_returns")}),
        app::scope::by_id({"GET", "/api/sale-returns/returnable/:sale_order_id", "get_sale_returnable",
                           get_sale_returnable, app::need::open_read}),
        app::scope::by_id({"GET", "/api/sale-returns/:id", "get_sale_return", get_sale_return, app::need::open_read}),
        app::scope::by_id_links({"PUT", "/api/sale-returns/:id", "update_sale_return", update_sale_return,
                                 app::need::edit("ops.sale_returns")}),
        app::scope::by_id({"DELETE", "/api/sale-returns/:id", "delete_sale_return", delete_sale_return,
                           app::need::remove("ops.sale_returns")}),
    };
}

}  // namespace mervane::handlers::sale_returns_api
