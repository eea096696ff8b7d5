/*
 * Gives the sale handlers one common signature, with the application state read-only and the
 * request mutable, so the route table can hold them alike. A refusal such as a missing order
 * leaves as a thrown AppError.
 */
#pragma once
// The route functions under /api/sales, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::sales_api {

http::Response list_sales(const state::AppState& st, http::Request& req);
http::Response get_sale(const state::AppState& st, http::Request& req);
http::Response create_sale(const state::AppState& st, http::Request& req);
http::Response update_sale(const state::AppState& st, http::Request& req);
http::Response delete_sale(const state::AppState& st, http::Request& req);
http::Response get_sale_customer_info(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::sales_api
