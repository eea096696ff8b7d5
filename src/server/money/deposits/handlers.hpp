/*
 * Declares the HTTP entry points for listing, reading, creating, deleting, refunding, cancelling
 * and previewing deposits. Each takes the shared application state and one request and returns the
 * whole response, so nothing is carried from one call to the next here.
 */
#pragma once
// The route functions of deposits, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::deposits_api {

http::Response list_deposits(const state::AppState& st, http::Request& req);
http::Response get_deposit(const state::AppState& st, http::Request& req);
http::Response create_deposit(const state::AppState& st, http::Request& req);
http::Response delete_deposit(const state::AppState& st, http::Request& req);
http::Response refund_deposit(const state::AppState& st, http::Request& req);
http::Response cancel_deposit(const state::AppState& st, http::Request& req);
http::Response deposit_preview(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::deposits_api
