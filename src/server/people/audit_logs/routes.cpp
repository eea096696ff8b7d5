#include "people/audit_logs/routes.hpp"

#include "people/audit_logs/handlers.hpp"

namespace mervane::handlers::audit_logs_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "owner's tools", {
                             {"GET", "/api/audit-logs", "list_audit_logs", list_audit_logs, app::need::open_read},
                         });
}

}  // namespace mervane::handlers::audit_logs_api
