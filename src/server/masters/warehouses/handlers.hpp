#pragma once
// The route functions under /api/warehouses, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::warehouses_api {

http::Response list_warehouses(const state::AppState& st, http::Request& req);
http::Response get_warehouse(const state::AppState& st, http::Request& req);
http::Response create_warehouse(const state::AppState& st, http::Request& req);
http::Response update_warehouse(const state::AppState& st, http::Request& req);
http::Response delete_warehouse(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::warehouses_api
