/*
 * Puts the single audit log handler, which lists entries, into the handler registry under its
 * function name.
 */
#include "handlers/audit_logs/routes.hpp"

#include "handlers/audit_logs/handlers.hpp"

namespace mervane::handlers::audit_logs_api {

void register_routes(app::HandlerRegistry& r) { r.emplace("list_audit_logs", list_audit_logs); }

}  // namespace mervane::handlers::audit_logs_api
