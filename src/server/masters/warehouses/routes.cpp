#include "masters/warehouses/routes.hpp"

#include "masters/warehouses/handlers.hpp"

namespace mervane::handlers::warehouses_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "warehouses",
        {
            {"GET", "/api/warehouses", "list_warehouses", list_warehouses, app::need::open_read},
            {"POST", "/api/warehouses", "create_warehouse", create_warehouse, app::need::add("master.warehouses")},
            {"GET", "/api/warehouses/:id", "get_warehouse", get_warehouse, app::need::open_read},
            {"PUT", "/api/warehouses/:id", "update_warehouse", update_warehouse, app::need::edit("master.warehouses")},
            {"DELETE", "/api/warehouses/:id", "delete_warehouse", delete_warehouse,
             app::need::remove("master.warehouses")},
        });
}

}  // namespace mervane::handlers::warehouses_api
