#include "ops/modules/routes.hpp"

#include "ops/modules/handlers.hpp"

namespace mervane::handlers::module_ops_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all("owner's tools",
                                           {
                                               // An install waits on a package server and unpacks for up to a
                                               // minute, an uninstall may wait behind it: both take a place of
                                               // the bounded heavy-work pool, never one of the owner's request places.
                                               {"POST", "/api/modules/install", "install_module", install_module,
                                                route_table::need::own_check, route_table::Work::heavy_tool},
                                               {"POST", "/api/modules/uninstall", "uninstall_module", uninstall_module,
                                                route_table::need::own_check, route_table::Work::heavy_tool},
                                           });
}

}  // namespace mervane::handlers::module_ops_api
