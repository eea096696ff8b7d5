/*
 * These handlers share one signature, with the application state read-only and the request
 * mutable, so the route table can hold each of them in the same field; method, path and permission
 * are set there, not here.
 */
#pragma once
// The route functions under /api/stock-transfers, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::stock_transfers_api {

http::Response list_stock_transfers(const state::AppState& st, http::Request& req);
http::Response get_stock_transfer(const state::AppState& st, http::Request& req);
http::Response create_stock_transfer(const state::AppState& st, http::Request& req);
http::Response update_stock_transfer(const state::AppState& st, http::Request& req);
http::Response delete_stock_transfer(const state::AppState& st, http::Request& req);
http::Response stock_transfer_consumption(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::stock_transfers_api
