#include "orders/sales/routes.hpp"

#include "orders/sales/create_sale_order.hpp"
#include "orders/sales/handlers.hpp"

namespace mervane::handlers::sales_api {

std::vector<app::Route> routes() {
    return {
        app::scope::links({"GET", "/api/sales/customer-info/:id", "get_sale_customer_info", get_sale_customer_info,
                           app::need::open_read}),
        app::scope::filter({"GET", "/api/sales", "list_sales", list_sales, app::need::open_read}),
        app::scope::links(
            {kCreateSaleMethod, kCreateSalePath, "create_sale", create_sale, app::need::add("ops.sales")}),
        app::scope::by_id({"GET", "/api/sales/:id", "get_sale", get_sale, app::need::open_read}),
        app::scope::by_id_links({"PUT", "/api/sales/:id", "update_sale", update_sale, app::need::edit("ops.sales")}),
        app::scope::by_id({"DELETE", "/api/sales/:id", "delete_sale", delete_sale, app::need::remove("ops.sales")}),
    };
}

}  // namespace mervane::handlers::sales_api
