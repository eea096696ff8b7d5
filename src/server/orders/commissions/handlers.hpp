/*
 * Declares the commission route handlers, which share one signature so that the route table can
 * hold them; their definitions check the user first and report refusals by throwing AppError.
 */
#pragma once
// The routes under /api/product-commissions, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::commissions_api {

http::Response list_product_commissions(const state::AppState& st, http::Request& req);
http::Response create_product_commission(const state::AppState& st, http::Request& req);
http::Response delete_product_commission(const state::AppState& st, http::Request& req);
http::Response list_group_commission_rates(const state::AppState& st, http::Request& req);
http::Response save_group_commission_rates(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::commissions_api
