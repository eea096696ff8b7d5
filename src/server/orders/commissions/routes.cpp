#include "orders/commissions/routes.hpp"

#include "orders/commissions/handlers.hpp"

namespace mervane::handlers::commissions_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all("goods and their commission rates",
                                   {
                                       {"GET", "/api/product-commissions", "list_product_commissions",
                                        list_product_commissions, app::need::open_read},
                                       {"POST", "/api/product-commissions", "create_product_commission",
                                        create_product_commission, app::need::add("master.products")},
                                       {"DELETE", "/api/product-commissions/:id", "delete_product_commission",
                                        delete_product_commission, app::need::remove("master.products")},
                                       {"GET", "/api/product-commissions/group-rates", "list_group_commission_rates",
                                        list_group_commission_rates, app::need::open_read},
                                       {"PUT", "/api/product-commissions/group-rates", "save_group_commission_rates",
                                        save_group_commission_rates, app::need::edit("admin.system_config")},
                                   });
}

}  // namespace mervane::handlers::commissions_api
