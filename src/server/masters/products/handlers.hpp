#pragma once
// The route functions of the product catalogue, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::products_api {

http::Response list_products(const app::AppState& st, http::Request& req);
http::Response get_product(const app::AppState& st, http::Request& req);
http::Response create_product(const app::AppState& st, http::Request& req);
http::Response update_product(const app::AppState& st, http::Request& req);
http::Response delete_product(const app::AppState& st, http::Request& req);
http::Response add_product_unit(const app::AppState& st, http::Request& req);
http::Response delete_product_unit(const app::AppState& st, http::Request& req);
http::Response get_suggested_price(const app::AppState& st, http::Request& req);
http::Response upload_product_image(const app::AppState& st, http::Request& req);
http::Response get_product_image(const app::AppState& st, http::Request& req);

http::Response list_product_groups(const app::AppState& st, http::Request& req);
http::Response create_product_group(const app::AppState& st, http::Request& req);
http::Response update_product_group(const app::AppState& st, http::Request& req);
http::Response delete_product_group(const app::AppState& st, http::Request& req);

}  // namespace mervane::handlers::products_api
