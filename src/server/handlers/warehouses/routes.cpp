/*
 * Enters the warehouse list, get, create, update and delete handlers into the registry passed in,
 * each under its own function name.
 */
#include "handlers/warehouses/routes.hpp"

#include "handlers/warehouses/handlers.hpp"

namespace mervane::handlers::warehouses_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_warehouses", list_warehouses);
    r.emplace("get_warehouse", get_warehouse);
    r.emplace("create_warehouse", create_warehouse);
    r.emplace("update_warehouse", update_warehouse);
    r.emplace("delete_warehouse", delete_warehouse);
}

}  // namespace mervane::handlers::warehouses_api
