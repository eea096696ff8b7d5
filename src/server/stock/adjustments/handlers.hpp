#pragma once
// The route functions under /api/stock-adjustments, bound by name in routes.cpp;
// the writes are the stock documents' shared ones (stock_doc_routes.hpp).
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::stock_adjustments_api {

http::Response list_stock_adjustments(const state::AppState& st, http::Request& req);
http::Response suggest_stock_adjustment_cost(const state::AppState& st, http::Request& req);
http::Response get_stock_adjustment(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::stock_adjustments_api
