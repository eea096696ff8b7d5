/*
 * Puts the commission handlers into the registry under their function names: three work on product
 * commissions one at a time, two list and save the rates of groups.
 */
#include "handlers/commissions/routes.hpp"

#include "handlers/commissions/handlers.hpp"

namespace mervane::handlers::commissions_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_product_commissions", list_product_commissions);
    r.emplace("create_product_commission", create_product_commission);
    r.emplace("delete_product_commission", delete_product_commission);
    r.emplace("list_group_commission_rates", list_group_commission_rates);
    r.emplace("save_group_commission_rates", save_group_commission_rates);
}

}  // namespace mervane::handlers::commissions_api
