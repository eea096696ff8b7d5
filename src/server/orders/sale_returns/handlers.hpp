/*
 * Declares the six entry points for customer returns; they share one signature so that a route can
 * hold each of them. Each one first requires a user, then applies that user's sales scope to what
 * is read or written.
 */
#pragma once
// The routes under /api/sale-returns, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::sale_returns_api {

http::Response list_sale_returns(const state::AppState& st, http::Request& req);
http::Response create_sale_return(const state::AppState& st, http::Request& req);
http::Response get_sale_returnable(const state::AppState& st, http::Request& req);
http::Response get_sale_return(const state::AppState& st, http::Request& req);
http::Response update_sale_return(const state::AppState& st, http::Request& req);
http::Response delete_sale_return(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::sale_returns_api
