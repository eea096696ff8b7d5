/*
 * Enters each sale handler in the registry it is given, under a string key equal to the function's
 * own name; it calls none of them.
 */
#include "handlers/sales/routes.hpp"

#include "handlers/sales/handlers.hpp"

namespace mervane::handlers::sales_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("get_sale_customer_info", get_sale_customer_info);
    r.emplace("list_sales", list_sales);
    r.emplace("create_sale", create_sale);
    r.emplace("get_sale", get_sale);
    r.emplace("update_sale", update_sale);
    r.emplace("delete_sale", delete_sale);
}

}  // namespace mervane::handlers::sales_api
