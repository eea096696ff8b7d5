/*
 * Declares route functions that share one signature: the application state comes in as const, the
 * request by mutable reference, and the whole response goes back by value. The picture and price
 * functions check the signed-in user before anything else and report a refusal by throwing
 * AppError, not by returning an error response.
 */
#pragma once
// The route functions of the product catalogue, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::products_api {

http::Response list_products(const state::AppState& st, http::Request& req);
http::Response get_product(const state::AppState& st, http::Request& req);
http::Response create_product(const state::AppState& st, http::Request& req);
http::Response update_product(const state::AppState& st, http::Request& req);
http::Response delete_product(const state::AppState& st, http::Request& req);
http::Response add_product_unit(const state::AppState& st, http::Request& req);
http::Response delete_product_unit(const state::AppState& st, http::Request& req);
http::Response get_suggested_price(const state::AppState& st, http::Request& req);
// The picture is stored under the product id, so the client takes the name for get_product_image
// from this answer.
http::Response upload_product_image(const state::AppState& st, http::Request& req);
http::Response get_product_image(const state::AppState& st, http::Request& req);

http::Response list_product_groups(const state::AppState& st, http::Request& req);
http::Response create_product_group(const state::AppState& st, http::Request& req);
http::Response update_product_group(const state::AppState& st, http::Request& req);
http::Response delete_product_group(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::products_api
