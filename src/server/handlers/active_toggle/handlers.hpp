#pragma once
#include "app/app_state.hpp"
#include "http/message.hpp"

namespace mervane::handlers::active_toggle_api {

// POST /api/active-toggle
http::Response toggle_active(const app::AppState& st, http::Request& req);

}  // namespace mervane::handlers::active_toggle_api
