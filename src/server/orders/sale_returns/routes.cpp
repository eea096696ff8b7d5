/*
 * Builds the table that ties each method and path of customer returns to its handler, a scope and
 * a need. The reads are open_read, though their handlers still require a user; the writes need
 * add, edit or remove on ops.sale_returns. The scope follows where the ids come from: the path for
 * by_id, the body for links, both for the edit, and filter for the list.
 */
#include "orders/sale_returns/routes.hpp"

#include "orders/sale_returns/handlers.hpp"

namespace mervane::handlers::sale_returns_api {

std::vector<route_table::Route> routes() {
    return {
        route_table::scope::filter(
            {"GET", "/api/sale-returns", "list_sale_returns", list_sale_returns, route_table::need::open_read}),
        route_table::scope::links({"POST", "/api/sale-returns", "create_sale_return", create_sale_return,
                                   route_table::need::add("ops.sale_returns")}),
        route_table::scope::by_id({"GET", "/api/sale-returns/returnable/:sale_order_id", "get_sale_returnable",
                                   get_sale_returnable, route_table::need::open_read}),
        route_table::scope::by_id(
            {"GET", "/api/sale-returns/:id", "get_sale_return", get_sale_return, route_table::need::open_read}),
        route_table::scope::by_id_links({"PUT", "/api/sale-returns/:id", "update_sale_return", update_sale_return,
                                         route_table::need::edit("ops.sale_returns")}),
        route_table::scope::by_id({"DELETE", "/api/sale-returns/:id", "delete_sale_return", delete_sale_return,
                                   route_table::need::remove("ops.sale_returns")}),
    };
}

}  // namespace mervane::handlers::sale_returns_api
