#pragma once
// The route functions under /api/expense-codes, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::expense_codes_api {

http::Response list_expense_codes(const state::AppState& st, http::Request& req);
http::Response create_expense_code(const state::AppState& st, http::Request& req);
http::Response update_expense_code(const state::AppState& st, http::Request& req);
http::Response delete_expense_code(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::expense_codes_api
