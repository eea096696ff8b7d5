/*
 * Binds the five method and path pairs under /api/warehouses to their handlers. The two reads need
 * only open_read, while create, update and delete each ask for their own right on
 * master.warehouses.
 */
#include "masters/warehouses/routes.hpp"

#include "masters/warehouses/handlers.hpp"

namespace mervane::handlers::warehouses_api {

// The ":id" in a path must keep that name, because the handlers read it with req.param("id").
std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "warehouses", {
                          {"GET", "/api/warehouses", "list_warehouses", list_warehouses, route_table::need::open_read},
                          {"POST", "/api/warehouses", "create_warehouse", create_warehouse,
                           route_table::need::add("master.warehouses")},
                          {"GET", "/api/warehouses/:id", "get_warehouse", get_warehouse, route_table::need::open_read},
                          {"PUT", "/api/warehouses/:id", "update_warehouse", update_warehouse,
                           route_table::need::edit("master.warehouses")},
                          {"DELETE", "/api/warehouses/:id", "delete_warehouse", delete_warehouse,
                           route_table::need::remove("master.warehouses")},
                      });
}

}  // namespace mervane::handlers::warehouses_api
