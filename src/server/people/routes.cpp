/*
 * Gathers the route lists of four resources, each under the name the table sorts it by, so the
 * order of the calls here carries no meaning.
 */
#include "people/routes.hpp"

#include "people/audit_logs/routes.hpp"
#include "people/employees/routes.hpp"
#include "people/roles/routes.hpp"
#include "people/sign_in/routes.hpp"

namespace mervane::people {

std::vector<route_table::ResourceRoutes> routes() {
    std::vector<route_table::ResourceRoutes> r;
    r.push_back({"audit_logs", handlers::audit_logs_api::routes()});
    r.push_back({"employees", handlers::employees_api::routes()});
    // The role routes come in under this name as well.
    r.push_back({"permissions", handlers::permissions_api::routes()});
    r.push_back({"auth", handlers::auth_api::routes()});
    return r;
}

}  // namespace mervane::people
