/*
 * Declares the request handlers for purchase orders: listing, reading, creating, editing,
 * deleting, switching whether costs include VAT, reporting consumption and suggesting a price. All
 * share one signature, with the application state const and the request mutable, and return the
 * response by value.
 */
#pragma once
// The route functions under /api/purchases, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::purchases_api {

http::Response list_purchases(const state::AppState& st, http::Request& req);
http::Response get_purchase(const state::AppState& st, http::Request& req);
http::Response create_purchase(const state::AppState& st, http::Request& req);
http::Response update_purchase(const state::AppState& st, http::Request& req);
http::Response delete_purchase(const state::AppState& st, http::Request& req);
http::Response change_purchase_vat_method_route(const state::AppState& st, http::Request& req);
http::Response get_purchase_consumption(const state::AppState& st, http::Request& req);
http::Response suggest_purchase_price(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::purchases_api
