/*
 * Declares the routes that list and save permissions and those that create, change and remove
 * roles, and places them all outside the sales scope with the reason "rights". The permissions
 * save names its right in the declaration, while the three role routes carry own_check.
 */
#include "people/roles/routes.hpp"

#include "people/roles/handlers.hpp"

namespace mervane::handlers::permissions_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "rights", {
                      {"GET", "/api/permissions", "list_permissions", list_permissions, route_table::need::open_read},
                      {"PUT", "/api/permissions", "update_permissions", update_permissions,
                       route_table::need::edit("admin.permissions")},
                      {"POST", "/api/roles", "create_role", create_role, route_table::need::own_check},
                      {"PUT", "/api/roles/:key", "update_role", update_role, route_table::need::own_check},
                      {"DELETE", "/api/roles/:key", "delete_role", delete_role, route_table::need::own_check},
                  });
}

}  // namespace mervane::handlers::permissions_api
