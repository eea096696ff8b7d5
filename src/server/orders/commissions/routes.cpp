/*
 * Maps each commission path and method to its handler and the permission it needs. Reads are
 * listed as open_read, rule changes fall under master.products, and saving group rates falls under
 * admin.system_config.
 */
#include "orders/commissions/routes.hpp"

#include "orders/commissions/handlers.hpp"

namespace mervane::handlers::commissions_api {

std::vector<route_table::Route> routes() {
    // The group-rate save handler also checks admin.system_config itself, so changing that key
    // here alone would leave the handler still asking for the old one.
    return route_table::scope::outside_all(
        "goods and their commission rates",
        {
            {"GET", "/api/product-commissions", "list_product_commissions", list_product_commissions,
             route_table::need::open_read},
            {"POST", "/api/product-commissions", "create_product_commission", create_product_commission,
             route_table::need::add("master.products")},
            {"DELETE", "/api/product-commissions/:id", "delete_product_commission", delete_product_commission,
             route_table::need::remove("master.products")},
            {"GET", "/api/product-commissions/group-rates", "list_group_commission_rates", list_group_commission_rates,
             route_table::need::open_read},
            {"PUT", "/api/product-commissions/group-rates", "save_group_commission_rates", save_group_commission_rates,
             route_table::need::edit("admin.system_config")},
        });
}

}  // namespace mervane::handlers::commissions_api
