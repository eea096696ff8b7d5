#pragma once
// The route functions under /api/auth, bound by name in routes.cpp.
#include <string_view>

#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::auth_api {

// The refusals of the routes only this PC may call, to a caller elsewhere and
// to a page of another site in a browser on this PC alike.
inline constexpr std::string_view kCloudSignInHereOnly =
    "Chỉ đăng nhập bằng tài khoản Mervane được ngay trên máy cài Mervane";
inline constexpr std::string_view kCloudSetUpHereOnly = "Chỉ tạo tài khoản chủ được ngay trên máy cài Mervane";
inline constexpr std::string_view kRecoverHereOnly = "Chỉ lấy lại mật khẩu chủ được ngay trên máy cài Mervane";
// The first owner's registration and the sign-in, which the shop's network
// may call too, refuse only a page of another site on this PC: such a page
// could make the owner account before the owner does, or lock the window's
// sign-in with wrong passwords.
inline constexpr std::string_view kRegisterFromOwnPages = "Chỉ tạo tài khoản chủ được từ cửa sổ hoặc trang của Mervane";
inline constexpr std::string_view kSignInFromOwnPages = "Chỉ đăng nhập được từ cửa sổ hoặc trang của Mervane";

http::Response auth_status(const state::AppState& st, http::Request& req);
http::Response auth_register(const state::AppState& st, http::Request& req);
http::Response auth_login(const state::AppState& st, http::Request& req);
http::Response auth_refresh(const state::AppState& st, http::Request& req);
http::Response auth_logout(const state::AppState& st, http::Request& req);
http::Response auth_me(const state::AppState& st, http::Request& req);
http::Response change_password(const state::AppState& st, http::Request& req);
http::Response auth_login_cloud(const state::AppState& st, http::Request& req);
http::Response auth_setup_from_cloud(const state::AppState& st, http::Request& req);
http::Response auth_recover_owner(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::auth_api
