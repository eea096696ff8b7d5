#pragma once
// The route functions under /api/stock-adjustments, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::stock_adjustments_api {

http::Response list_stock_adjustments(const app::AppState& st, http::Request& req);
http::Response suggest_stock_adjustment_cost(const app::AppState& st, http::Request& req);
http::Response get_stock_adjustment(const app::AppState& st, http::Request& req);
http::Response create_stock_adjustment(const app::AppState& st, http::Request& req);
http::Response update_stock_adjustment(const app::AppState& st, http::Request& req);
http::Response delete_stock_adjustment(const app::AppState& st, http::Request& req);

}  // namespace mervane::handlers::stock_adjustments_api
