/*
 * Declares six request handlers of one shape, with the application state and the request going in
 * and a response coming out, so the route list can name them alike; debt, statement and ageing
 * each have a customer and a supplier handler.
 */
#pragma once
// The debt report routes, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::debt_reports_api {

http::Response customer_debt_report(const state::AppState& st, http::Request& req);
http::Response supplier_debt_report(const state::AppState& st, http::Request& req);
http::Response customer_statement_report(const state::AppState& st, http::Request& req);
http::Response supplier_statement_report(const state::AppState& st, http::Request& req);
http::Response customer_aging_report(const state::AppState& st, http::Request& req);
http::Response supplier_aging_report(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::debt_reports_api
