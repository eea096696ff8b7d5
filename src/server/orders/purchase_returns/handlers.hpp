/*
 * Declares the request handlers for supplier returns: reads of the list, of one return and of what
 * an order can still give back, and the create, edit and delete writes, all with one signature so
 * that a route table can hold them.
 */
#pragma once
// The routes under /api/sale-returns, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::purchase_returns_api {

http::Response list_purchase_returns(const state::AppState& st, http::Request& req);
http::Response create_purchase_return(const state::AppState& st, http::Request& req);
http::Response get_purchase_returnable(const state::AppState& st, http::Request& req);
http::Response get_purchase_return(const state::AppState& st, http::Request& req);
http::Response update_purchase_return(const state::AppState& st, http::Request& req);
http::Response delete_purchase_return(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::purchase_returns_api
