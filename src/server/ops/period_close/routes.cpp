/*
 * Builds the route table for month closing: the list asks only for open_read, while closing and
 * reopening both require use of admin.period_lock and are marked as tool work, so the two should
 * change together.
 */
#include "ops/period_close/routes.hpp"

#include "ops/period_close/handlers.hpp"

namespace mervane::handlers::period_locks_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "month close",
        {
            {"GET", "/api/period-locks", "list_period_locks", list_period_locks, route_table::need::open_read},
            {"POST", "/api/period-locks/lock", "close_period", close_period,
             route_table::need::use("admin.period_lock"), route_table::Work::tool},
            {"POST", "/api/period-locks/unlock", "reopen_period", reopen_period,
             route_table::need::use("admin.period_lock"), route_table::Work::tool},
        });
}

}  // namespace mervane::handlers::period_locks_api
