#include "app/route_table.hpp"
#include "handlers/auth/routes.hpp"
#include "handlers/health/routes.hpp"
#include "handlers/permissions/routes.hpp"

namespace mervane::app {

HandlerRegistry all_handlers() {
    HandlerRegistry r;
    handlers::health::register_routes(r);
    handlers::auth::register_routes(r);
    handlers::permissions::register_routes(r);
    return r;
}

}  // namespace mervane::app
