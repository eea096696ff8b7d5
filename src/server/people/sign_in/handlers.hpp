#pragma once
// The route functions under /api/auth, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::auth_api {

http::Response auth_status(const app::AppState& st, http::Request& req);
http::Response auth_register(const app::AppState& st, http::Request& req);
http::Response auth_login(const app::AppState& st, http::Request& req);
http::Response auth_refresh(const app::AppState& st, http::Request& req);
http::Response auth_logout(const app::AppState& st, http::Request& req);
http::Response auth_me(const app::AppState& st, http::Request& req);
http::Response change_password(const app::AppState& st, http::Request& req);
http::Response auth_login_cloud(const app::AppState& st, http::Request& req);
http::Response auth_setup_from_cloud(const app::AppState& st, http::Request& req);
http::Response auth_recover_owner(const app::AppState& st, http::Request& req);

}  // namespace mervane::handlers::auth_api
