/*
 * Builds the route table of the audit log listing: a single GET handled by list_audit_logs,
 * declared with the open_read need and grouped outside_all under the label "owner's tools".
 */
#include "people/audit_logs/routes.hpp"

#include "people/audit_logs/handlers.hpp"

namespace mervane::handlers::audit_logs_api {

std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all("owner's tools", {
                                                                {"GET", "/api/audit-logs", "list_audit_logs",
                                                                 list_audit_logs, route_table::need::open_read},
                                                            });
}

}  // namespace mervane::handlers::audit_logs_api
