/*
 * Puts the settings, tunnel and local address handlers into the registry it is given, each under
 * its own function name as a string key; no handler is called here.
 */
#include "handlers/settings/routes.hpp"

#include "handlers/settings/handlers.hpp"

namespace mervane::handlers::settings_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("get_settings", get_settings);
    r.emplace("update_settings", update_settings);
    r.emplace("get_system_settings", get_system_settings);
    r.emplace("update_system_settings", update_system_settings);
    r.emplace("start_tunnel", start_tunnel);
    r.emplace("stop_tunnel", stop_tunnel);
    r.emplace("tunnel_status", tunnel_status);
    r.emplace("local_ip", local_ip);
}

}  // namespace mervane::handlers::settings_api
