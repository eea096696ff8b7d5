#pragma once
// The route functions under /api/quotations, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::quotations_api {

http::Response list_quotations(const app::AppState& st, http::Request& req);
http::Response create_quotation(const app::AppState& st, http::Request& req);
http::Response get_quotation(const app::AppState& st, http::Request& req);
http::Response update_quotation(const app::AppState& st, http::Request& req);
http::Response delete_quotation(const app::AppState& st, http::Request& req);
http::Response convert_quotation(const app::AppState& st, http::Request& req);

}  // namespace mervane::handlers::quotations_api
