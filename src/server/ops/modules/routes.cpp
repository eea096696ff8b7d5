#include "ops/modules/routes.hpp"

#include "ops/modules/handlers.hpp"

namespace mervane::handlers::module_ops_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "owner's tools",
        {
            {"POST", "/api/modules/install", "install_module", install_module, route_table::need::own_check},
            {"POST", "/api/modules/uninstall", "uninstall_module", uninstall_module, route_table::need::own_check},
        });
}

}  // namespace mervane::handlers::module_ops_api
