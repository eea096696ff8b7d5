/*
 * Binds each settings path and method to its handler, together with the right the route asks for.
 * Reads of the everyday settings, the tunnel status and the local address are open reads; the
 * other routes name admin.system_config with a view, add or edit need.
 */
#include "ops/settings/routes.hpp"

#include "ops/settings/handlers.hpp"

namespace mervane::handlers::settings_api {

std::vector<route_table::Route> routes() {
    // The needs on these rows matter to the saves: update_settings itself only requires a
    // signed-in user, and update_system_settings makes no check of its own, so the edit need is
    // stated here alone. get_system_settings does test admin.system_config again in its body, so a
    // change of that right has to be made in both places.
    return {
        route_table::scope::outside(
            "shop settings", {"GET", "/api/settings", "get_settings", get_settings, route_table::need::open_read}),
        route_table::scope::outside("shop settings", {"PUT", "/api/settings", "update_settings", update_settings,
                                                      route_table::need::edit("admin.system_config")}),
        route_table::scope::outside("owner's tools", {"GET", "/api/tunnel/status", "tunnel_status", tunnel_status,
                                                      route_table::need::open_read}),
        route_table::scope::outside("owner's tools", {"POST", "/api/tunnel/start", "start_tunnel", start_tunnel,
                                                      route_table::need::add("admin.system_config")}),
        route_table::scope::outside("owner's tools", {"POST", "/api/tunnel/stop", "stop_tunnel", stop_tunnel,
                                                      route_table::need::add("admin.system_config")}),
        route_table::scope::outside(
            "owner's tools", {"GET", "/api/system/local-ip", "local_ip", local_ip, route_table::need::open_read}),
        route_table::scope::outside("shop settings",
                                    {"GET", "/api/settings/system", "get_system_settings", get_system_settings,
                                     route_table::need::view("admin.system_config")}),
        route_table::scope::outside("shop settings",
                                    {"PUT", "/api/settings/system", "update_system_settings", update_system_settings,
                                     route_table::need::edit("admin.system_config")}),
    };
}

}  // namespace mervane::handlers::settings_api
