/*
 * Declares the request functions for listing, reading, balances, creating, updating and deleting.
 * They share the app state read-only and report refusals by throwing. Create, update and delete
 * also serve one-sided adjustments, which live in the same table.
 */
#pragma once
// The route functions under /api/debt-nettings, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::debt_nettings_api {

http::Response list_debt_nettings(const state::AppState& st, http::Request& req);
http::Response get_debt_netting(const state::AppState& st, http::Request& req);
http::Response debt_netting_balances(const state::AppState& st, http::Request& req);
http::Response create_debt_netting(const state::AppState& st, http::Request& req);
http::Response update_debt_netting(const state::AppState& st, http::Request& req);
http::Response delete_debt_netting(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::debt_nettings_api
