#pragma once
// The stock and customer alert routes, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::alerts_api {

http::Response low_stock_alerts(const state::AppState& st, http::Request& req);
http::Response expiring_lot_alerts(const state::AppState& st, http::Request& req);
http::Response inactive_customer_alerts(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::alerts_api
