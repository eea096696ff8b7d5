/*
 * Joins the route lists of the ops modules into one vector, each list under its module's name. The
 * paths and rights come from each module's own routes(); nothing is filtered or checked here.
 */
#include "ops/routes.hpp"

#include "ops/admin_tools/routes.hpp"
#include "ops/health/routes.hpp"
#include "ops/imports/routes.hpp"
#include "ops/modules/routes.hpp"
#include "ops/period_close/routes.hpp"
#include "ops/settings/routes.hpp"
#include "ops/vat_repair/routes.hpp"

namespace mervane::ops {

std::vector<route_table::ResourceRoutes> routes() {
    std::vector<route_table::ResourceRoutes> r;
    // A module missing from these calls is missing from the result.
    r.push_back({"admin_tools", handlers::admin_tools_api::routes()});
    r.push_back({"health", handlers::health_api::routes()});
    r.push_back({"imports", handlers::imports_api::routes()});
    r.push_back({"module_ops", handlers::module_ops_api::routes()});
    r.push_back({"period_locks", handlers::period_locks_api::routes()});
    r.push_back({"settings", handlers::settings_api::routes()});
    r.push_back({"vat_repair", handlers::vat_repair_api::routes()});
    return r;
}

}  // namespace mervane::ops
