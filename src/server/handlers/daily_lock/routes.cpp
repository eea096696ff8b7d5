/*
 * Puts the daily lock handlers into the registry under their function names: one for the lock's
 * status, four to list, create, approve and deny unlock requests.
 */
#include "handlers/daily_lock/routes.hpp"

#include "handlers/daily_lock/handlers.hpp"

namespace mervane::handlers::daily_lock_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("daily_lock_status", daily_lock_status);
    r.emplace("list_unlock_requests", list_unlock_requests);
    r.emplace("create_unlock_request", create_unlock_request);
    r.emplace("approve_unlock_request", approve_unlock_request);
    r.emplace("deny_unlock_request", deny_unlock_request);
}

}  // namespace mervane::handlers::daily_lock_api
