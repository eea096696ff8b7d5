#pragma once
// The signed-in user of a request: a valid bearer access token of an account
// that still exists and is active. Every route that acts for a user starts with
// require_user; nothing reaches such a handler otherwise.
#include "app/app_state.hpp"
#include "auth/tokens.hpp"
#include "http/message.hpp"

namespace mervane::auth {

struct AuthUser {
    Claims claims;  // exactly as issued; role is the role at issue time
    const std::string& id() const noexcept { return claims.sub; }
    const std::string& role() const noexcept { return claims.role; }
};

// Throws AppError Unauthorized ("Chưa đăng nhập hoặc thiếu mã đăng nhập",
// "Phiên đăng nhập không hợp lệ hoặc đã hết hạn", "Tài khoản đã bị vô hiệu hoá")
// or a database failure.
AuthUser require_user(const app::AppState& state, const http::Request& req);

}  // namespace mervane::auth
