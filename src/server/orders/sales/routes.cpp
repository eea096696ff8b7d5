/*
 * Builds the route table for sales, tying each method and path to its handler, the right it needs
 * and a scope wrapper that marks how the request relates to stored records.
 */
#include "orders/sales/routes.hpp"

#include "orders/sales/create_sale_order.hpp"
#include "orders/sales/handlers.hpp"

namespace mervane::handlers::sales_api {

// Reads are declared open_read because their handlers narrow access themselves, by sales scope or
// the ops.sales feature. Writes name their ops.sales right here.
std::vector<route_table::Route> routes() {
    return {
        route_table::scope::links({"GET", "/api/sales/customer-info/:id", "get_sale_customer_info",
                                   get_sale_customer_info, route_table::need::open_read}),
        route_table::scope::filter({"GET", "/api/sales", "list_sales", list_sales, route_table::need::open_read}),
        route_table::scope::links(
            {kCreateSaleMethod, kCreateSalePath, "create_sale", create_sale, route_table::need::add("ops.sales")}),
        route_table::scope::by_id({"GET", "/api/sales/:id", "get_sale", get_sale, route_table::need::open_read}),
        route_table::scope::by_id_links(
            {"PUT", "/api/sales/:id", "update_sale", update_sale, route_table::need::edit("ops.sales")}),
        route_table::scope::by_id(
            {"DELETE", "/api/sales/:id", "delete_sale", delete_sale, route_table::need::remove("ops.sales")}),
    };
}

}  // namespace mervane::handlers::sales_api
