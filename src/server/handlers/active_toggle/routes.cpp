/*
 * Puts the active-toggle handler into the registry under its text name.
 */
#include "handlers/active_toggle/routes.hpp"

#include "handlers/active_toggle/handlers.hpp"

namespace mervane::handlers::active_toggle_api {

void register_routes(app::HandlerRegistry& r) { r.emplace("toggle_active", toggle_active); }

}  // namespace mervane::handlers::active_toggle_api
