/*
 * Adds the product handlers to the registry, each keyed by its own function name. Besides the
 * products themselves, the entries cover their units, suggested price, images and groups. Nothing
 * is called here: the functions are stored and run later, when a request is matched to a key.
 */
#include "handlers/products/routes.hpp"

#include "handlers/products/handlers.hpp"

namespace mervane::handlers::products_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_products", list_products);
    r.emplace("create_product", create_product);
    r.emplace("get_product", get_product);
    r.emplace("update_product", update_product);
    r.emplace("delete_product", delete_product);
    r.emplace("add_product_unit", add_product_unit);
    r.emplace("delete_product_unit", delete_product_unit);
    r.emplace("get_suggested_price", get_suggested_price);
    r.emplace("upload_product_image", upload_product_image);
    r.emplace("get_product_image", get_product_image);
    r.emplace("list_product_groups", list_product_groups);
    r.emplace("create_product_group", create_product_group);
    r.emplace("update_product_group", update_product_group);
    r.emplace("delete_product_group", delete_product_group);
}

}  // namespace mervane::handlers::products_api
