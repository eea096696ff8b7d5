/*
 * Declares the six account route functions with one shared signature, so a route table can hold
 * them side by side. Each takes the shared application state and one request and returns the
 * finished response; refusals leave as thrown errors.
 */
#pragma once
// The route functions under /api/accounts, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::accounts_api {

http::Response list_accounts(const state::AppState& st, http::Request& req);
http::Response get_account(const state::AppState& st, http::Request& req);
http::Response list_negative_cash_accounts(const state::AppState& st, http::Request& req);
http::Response create_account(const state::AppState& st, http::Request& req);
http::Response update_account(const state::AppState& st, http::Request& req);
http::Response delete_account(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::accounts_api
