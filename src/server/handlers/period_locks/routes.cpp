/*
 * Adds the handlers that list, close and reopen periods to the registry, each keyed by its own
 * function name.
 */
#include "handlers/period_locks/routes.hpp"

#include "handlers/period_locks/handlers.hpp"

namespace mervane::handlers::period_locks_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_period_locks", list_period_locks);
    r.emplace("close_period", close_period);
    r.emplace("reopen_period", reopen_period);
}

}  // namespace mervane::handlers::period_locks_api
