#pragma once
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::active_toggle_api {

// POST /api/active-toggle
http::Response toggle_active(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::active_toggle_api
