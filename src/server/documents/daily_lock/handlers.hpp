#pragma once
// The routes under /api/daily-lock: the lock's state for the interface and
// the unlock requests (ask, list, approve, deny).
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::daily_lock_api {

http::Response daily_lock_status(const state::AppState& st, http::Request& req);
http::Response list_unlock_requests(const state::AppState& st, http::Request& req);
http::Response create_unlock_request(const state::AppState& st, http::Request& req);
http::Response approve_unlock_request(const state::AppState& st, http::Request& req);
http::Response deny_unlock_request(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::daily_lock_api
