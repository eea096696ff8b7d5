#include "ops/modules/routes.hpp"

#include "ops/modules/handlers.hpp"

namespace mervane::handlers::module_ops_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "owner's tools",
        {
            {"POST", "/api/modules/install", "install_module", install_module, app::need::own_check},
            {"POST", "/api/modules/uninstall", "uninstall_module", uninstall_module, app::need::own_check},
        });
}

}  // namespace mervane::handlers::module_ops_api
