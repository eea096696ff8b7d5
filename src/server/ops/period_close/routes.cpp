#include "ops/period_close/routes.hpp"

#include "ops/period_close/handlers.hpp"

namespace mervane::handlers::period_locks_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "month close", {
                           {"GET", "/api/period-locks", "list_period_locks", list_period_locks, app::need::open_read},
                           {"POST", "/api/period-locks/lock", "close_period", close_period,
                            app::need::use("admin.period_lock"), app::Work::tool},
                           {"POST", "/api/period-locks/unlock", "reopen_period", reopen_period,
                            app::need::use("admin.period_lock"), app::Work::tool},
                       });
}

}  // namespace mervane::handlers::period_locks_api
