/*
 * Builds the one-entry route table that binds POST /api/active-toggle to toggle_active; access is
 * marked own_check, and the audit details come from the request body because the fixed path does
 * not say which record is meant.
 */
#include "masters/active_toggle/routes.hpp"

#include "masters/active_toggle/handlers.hpp"

namespace mervane::handlers::active_toggle_api {

std::vector<route_table::Route> routes() {
    return {
        route_table::scope::links({"POST",
                                   "/api/active-toggle",
                                   "toggle_active",
                                   toggle_active,
                                   route_table::need::own_check,
                                   route_table::Work::plain,
                                   std::nullopt,
                                   {.from_body = route_table::AuditFromBody::active_toggle}}),
    };
}

}  // namespace mervane::handlers::active_toggle_api
