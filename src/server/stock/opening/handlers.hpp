#pragma once
// The route functions under /api/opening-stocks, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::opening_stocks_api {

http::Response list_opening_stocks(const state::AppState& st, http::Request& req);
http::Response upsert_opening_stock(const state::AppState& st, http::Request& req);
http::Response delete_opening_stock(const state::AppState& st, http::Request& req);
http::Response opening_stock_consumption(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::opening_stocks_api
