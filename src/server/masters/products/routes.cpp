/*
 * Declares the HTTP routes for products, product groups, unit lines and product images as one
 * table, tying each method and path to its handler and to the right a caller needs.
 */
#include "masters/products/routes.hpp"

#include "masters/products/handlers.hpp"

namespace mervane::handlers::products_api {

// The right follows the method: GET is open_read, while POST, PUT and DELETE need add, edit and
// remove on master.products. Unit lines and images follow the same rule, so adding a unit to an
// existing product takes the add right and not edit. A new route should keep to this, or a user
// could reach by one path what another denies.
std::vector<route_table::Route> routes() {
    // The "goods" scope is given once for the whole list. Only the suggested-price entry is
    // wrapped in links, so it alone departs from the plain form of its neighbours.
    return route_table::scope::outside_all(
        "goods",
        {
            {"GET", "/api/product-groups", "list_product_groups", list_product_groups, route_table::need::open_read},
            {"POST", "/api/product-groups", "create_product_group", create_product_group,
             route_table::need::add("master.products")},
            {"PUT", "/api/product-groups/:id", "update_product_group", update_product_group,
             route_table::need::edit("master.products")},
            {"DELETE", "/api/product-groups/:id", "delete_product_group", delete_product_group,
             route_table::need::remove("master.products")},
            {"GET", "/api/products", "list_products", list_products, route_table::need::open_read},
            {"POST", "/api/products", "create_product", create_product, route_table::need::add("master.products")},
            {"GET", "/api/products/:id", "get_product", get_product, route_table::need::open_read},
            {"PUT", "/api/products/:id", "update_product", update_product, route_table::need::edit("master.products")},
            {"DELETE", "/api/products/:id", "delete_product", delete_product,
             route_table::need::remove("master.products")},
            {"POST", "/api/products/:id/units", "add_product_unit", add_product_unit,
             route_table::need::add("master.products")},
            {"DELETE", "/api/products/:id/units/:unit_id", "delete_product_unit", delete_product_unit,
             route_table::need::remove("master.products")},
            route_table::scope::links({"GET", "/api/products/:id/suggested-price", "get_suggested_price",
                                       get_suggested_price, route_table::need::open_read}),
            {"POST", "/api/products/:id/image", "upload_product_image", upload_product_image,
             route_table::need::add("master.products"), route_table::Work::plain, 6 * route_table::kMiB},
            {"GET", "/api/products/images/:filename", "get_product_image", get_product_image,
             route_table::need::open_read},
        });
}

}  // namespace mervane::handlers::products_api
