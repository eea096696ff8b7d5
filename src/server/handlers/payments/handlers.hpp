#pragma once
// The route functions under /api/payments, bound by name in routes.cpp.
#include "app/app_state.hpp"
#include "http/message.hpp"

namespace mervane::handlers::payments {

http::Response list_payments(const app::AppState& st, http::Request& req);
http::Response get_payment(const app::AppState& st, http::Request& req);
http::Response create_payment(const app::AppState& st, http::Request& req);
http::Response update_payment(const app::AppState& st, http::Request& req);
http::Response delete_payment(const app::AppState& st, http::Request& req);

}  // namespace mervane::handlers::payments
