/*
 * Adds the permission handlers and those that create, update and delete roles to the registry,
 * each keyed by its own function name.
 */
#include "handlers/permissions/routes.hpp"

#include "handlers/permissions/handlers.hpp"

namespace mervane::handlers::permissions_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_permissions", list_permissions);
    r.emplace("update_permissions", update_permissions);
    r.emplace("create_role", create_role);
    r.emplace("update_role", update_role);
    r.emplace("delete_role", delete_role);
}

}  // namespace mervane::handlers::permissions_api
