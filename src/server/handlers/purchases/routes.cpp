/*
 * Registers the purchase handlers by name. The VAT method entry points to the function with the
 * _route suffix, since the plain name already belongs to the transaction function in this
 * namespace.
 */
#include "handlers/purchases/routes.hpp"

#include "handlers/purchases/handlers.hpp"

namespace mervane::handlers::purchases_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_purchases", list_purchases);
    r.emplace("create_purchase", create_purchase);
    r.emplace("get_purchase", get_purchase);
    r.emplace("update_purchase", update_purchase);
    r.emplace("delete_purchase", delete_purchase);
    r.emplace("change_purchase_vat_method", change_purchase_vat_method_route);
    r.emplace("get_purchase_consumption", get_purchase_consumption);
    r.emplace("suggest_purchase_price", suggest_purchase_price);
}

}  // namespace mervane::handlers::purchases_api
