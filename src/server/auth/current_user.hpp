#pragma once
// The signed-in user of a request: a valid bearer access token of an account
// that still exists and is active, whose session still lives (the session row
// keeps the token's jti; ending the session ends the token). Every route that
// acts for a user starts with require_user; nothing reaches such a handler
// otherwise.
#include <optional>
#include <string_view>

#include "auth/tokens.hpp"
#include "platform/core/app_error.hpp"
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::auth {

struct AuthUser {
    Claims claims;  // exactly as issued; role is the role at issue time
    const std::string& id() const noexcept { return claims.sub; }
    const std::string& role() const noexcept { return claims.role; }
};

// Throws AppError Unauthorized ("Chưa đăng nhập hoặc thiếu mã đăng nhập",
// "Phiên đăng nhập không hợp lệ hoặc đã hết hạn" also for a token whose session
// ended, "Tài khoản đã bị vô hiệu hoá") or a database failure.
AuthUser require_user(const state::AppState& state, const http::Request& req);

// The token of an "authorization: Bearer <token>" header of visible ASCII;
// nothing for a missing, malformed or other-scheme header.
std::optional<std::string_view> bearer_token(const http::Request& req);

// The token half of require_user: a valid bearer access token; neither the
// account nor the session read.
Claims require_access_token(const state::AppState& state, const http::Request& req);
core::AppError account_gone_error();

}  // namespace mervane::auth
