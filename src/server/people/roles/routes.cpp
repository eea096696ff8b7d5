#include "people/roles/routes.hpp"

#include "people/roles/handlers.hpp"

namespace mervane::handlers::permissions_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "rights",
        {
            {"GET", "/api/permissions", "list_permissions", list_permissions, app::need::open_read},
            {"PUT", "/api/permissions", "update_permissions", update_permissions, app::need::edit("admin.permissions")},
            {"POST", "/api/roles", "create_role", create_role, app::need::own_check},
            {"PUT", "/api/roles/:key", "update_role", update_role, app::need::own_check},
            {"DELETE", "/api/roles/:key", "delete_role", delete_role, app::need::own_check},
        });
}

}  // namespace mervane::handlers::permissions_api
