/*
 * Each handler takes the shared application state and one request, and returns the finished
 * response; a refusal leaves as an exception instead, so the code that calls these functions has
 * to turn a thrown error into an answer.
 */
#pragma once
// The route functions under /api/employees, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::employees_api {

http::Response list_employees(const state::AppState& st, http::Request& req);
http::Response get_employee(const state::AppState& st, http::Request& req);
http::Response list_owner_accounts(const state::AppState& st, http::Request& req);
http::Response create_employee(const state::AppState& st, http::Request& req);
http::Response reset_employee_password(const state::AppState& st, http::Request& req);
http::Response update_employee(const state::AppState& st, http::Request& req);
http::Response delete_employee(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::employees_api
