#include "masters/active_toggle/routes.hpp"

#include "masters/active_toggle/handlers.hpp"

namespace mervane::handlers::active_toggle_api {

std::vector<app::Route> routes() {
    return {
        app::scope::links({"POST",
                           "/api/active-toggle",
                           "toggle_active",
                           toggle_active,
                           app::need::own_check,
                           app::Work::plain,
                           std::nullopt,
                           {.from_body = app::AuditFromBody::active_toggle}}),
    };
}

}  // namespace mervane::handlers::active_toggle_api
