#pragma once
// The route functions under /api/receipts, bound by name in routes.cpp.
#include "app/app_state.hpp"
#include "http/message.hpp"

namespace mervane::handlers::receipts {

http::Response list_receipts(const app::AppState& st, http::Request& req);
http::Response get_receipt(const app::AppState& st, http::Request& req);
http::Response create_receipt(const app::AppState& st, http::Request& req);
http::Response update_receipt(const app::AppState& st, http::Request& req);
http::Response delete_receipt(const app::AppState& st, http::Request& req);

}  // namespace mervane::handlers::receipts
