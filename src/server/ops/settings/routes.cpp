#include "ops/settings/routes.hpp"

#include "ops/settings/handlers.hpp"

namespace mervane::handlers::settings_api {

std::vector<app::Route> routes() {
    return {
        app::scope::outside("shop settings",
                            {"GET", "/api/settings", "get_settings", get_settings, app::need::open_read}),
        app::scope::outside("shop settings", {"PUT", "/api/settings", "update_settings", update_settings,
                                              app::need::edit("admin.system_config")}),
        app::scope::outside("owner's tools",
                            {"GET", "/api/tunnel/status", "tunnel_status", tunnel_status, app::need::open_read}),
        app::scope::outside("owner's tools", {"POST", "/api/tunnel/start", "start_tunnel", start_tunnel,
                                              app::need::add("admin.system_config")}),
        app::scope::outside("owner's tools", {"POST", "/api/tunnel/stop", "stop_tunnel", stop_tunnel,
                                              app::need::add("admin.system_config")}),
        app::scope::outside("owner's tools",
                            {"GET", "/api/system/local-ip", "local_ip", local_ip, app::need::open_read}),
        app::scope::outside("shop settings", {"GET", "/api/settings/system", "get_system_settings", get_system_settings,
                                              app::need::view("admin.system_config")}),
        app::scope::outside("shop settings", {"PUT", "/api/settings/system", "update_system_settings",
                                              update_system_settings, app::need::edit("admin.system_config")}),
    };
}

}  // namespace mervane::handlers::settings_api
