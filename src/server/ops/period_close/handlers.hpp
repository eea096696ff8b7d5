#pragma once
// Closing an accounting month, reopening it, and the list of closed months.
// A close records the month, rewrites the month's sale costs under the
// monthly-average method, and stores the month's closing stock as the
// snapshot that later valuations take as anchors.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::period_locks_api {

http::Response list_period_locks(const state::AppState& st, http::Request& req);  // GET /api/period-locks
http::Response close_period(const state::AppState& st, http::Request& req);       // POST /api/period-locks/lock
http::Response reopen_period(const state::AppState& st, http::Request& req);      // POST /api/period-locks/unlock

}  // namespace mervane::handlers::period_locks_api
