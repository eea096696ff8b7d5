/*
 * The list, get, create, update and delete routes each check the signed-in user first and then
 * hand back a finished response, while a refusal leaves them as a thrown AppError and not as a
 * return value.
 */
#pragma once
// The route functions under /api/quotations, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::quotations_api {

http::Response list_quotations(const state::AppState& st, http::Request& req);
http::Response create_quotation(const state::AppState& st, http::Request& req);
http::Response get_quotation(const state::AppState& st, http::Request& req);
http::Response update_quotation(const state::AppState& st, http::Request& req);
http::Response delete_quotation(const state::AppState& st, http::Request& req);
http::Response convert_quotation(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::quotations_api
