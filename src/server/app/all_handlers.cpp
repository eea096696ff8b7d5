#include "app/route_table.hpp"
#include "handlers/health/routes.hpp"

namespace mervane::app {

HandlerRegistry all_handlers() {
    HandlerRegistry r;
    handlers::health::register_routes(r);
    return r;
}

}  // namespace mervane::app
