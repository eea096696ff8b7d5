/*
 * Enters the install and uninstall handlers for modules in the registry under their function
 * names.
 */
#include "handlers/module_ops/routes.hpp"

#include "handlers/module_ops/handlers.hpp"

namespace mervane::handlers::module_ops_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("install_module", install_module);
    r.emplace("uninstall_module", uninstall_module);
}

}  // namespace mervane::handlers::module_ops_api
