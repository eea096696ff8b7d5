#pragma once
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::audit_logs_api {

// GET /api/audit-logs: owners and administrators page through the log.
http::Response list_audit_logs(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::audit_logs_api
