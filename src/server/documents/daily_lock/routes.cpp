/*
 * Ties the five daily-lock endpoints to their handlers, registered together through outside_all
 * under one shared label.
 */
#include "documents/daily_lock/routes.hpp"

#include "documents/daily_lock/handlers.hpp"

namespace mervane::handlers::daily_lock_api {

// The two GET routes are marked open_read and the three POST routes own_check: approve and deny
// themselves answer 403 to a user without the right.
std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "edit-lock requests",
        {
            {"GET", "/api/daily-lock/status", "daily_lock_status", daily_lock_status, route_table::need::open_read},
            {"GET", "/api/daily-lock/requests", "list_unlock_requests", list_unlock_requests,
             route_table::need::open_read},
            {"POST", "/api/daily-lock/requests", "create_unlock_request", create_unlock_request,
             route_table::need::own_check},
            {"POST", "/api/daily-lock/requests/:id/approve", "approve_unlock_request", approve_unlock_request,
             route_table::need::own_check},
            {"POST", "/api/daily-lock/requests/:id/deny", "deny_unlock_request", deny_unlock_request,
             route_table::need::own_check},
        });
}

}  // namespace mervane::handlers::daily_lock_api
