#include "auth/current_user.hpp"

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::auth {

namespace {

bool is_header_text(std::string_view v) {
    for (unsigned char c : v)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
    return true;
}

}  // namespace

std::optional<std::string_view> bearer_token(const http::Request& req) {
    auto value = req.header("authorization");
    if (!value || !is_header_text(*value) || !value->starts_with("Bearer ")) return std::nullopt;
    return value->substr(7);
}

Claims require_access_token(const state::AppState& state, const http::Request& req) {
    static constexpr std::string_view kNoToken = "Chưa đăng nhập hoặc thiếu mã đăng nhập";
    auto token = bearer_token(req);
    if (!token) throw core::AppError::unauthorized(std::string(kNoToken));
    try {
        return verify_access_token(*state.jwt_key, *token);
    } catch (const TokenFailure&) {
        // The reason stays here: a client learns nothing about why a token failed.
        throw core::AppError::unauthorized("Phiên đăng nhập không hợp lệ hoặc đã hết hạn");
    }
}

core::AppError account_gone_error() { return core::AppError::unauthorized("Tài khoản đã bị vô hiệu hoá"); }

core::AppError session_ended_error() {
    return core::AppError::unauthorized("Phiên đăng nhập không hợp lệ hoặc đã hết hạn");
}

AuthUser require_user(const state::AppState& state, const http::Request& req) {
    Claims claims = require_access_token(state, req);
    if (req.active_user_id && *req.active_user_id == claims.sub) return AuthUser{std::move(claims)};
    // The account and the token's session in one round trip: a token whose
    // session ended (logout, refresh, new password) is refused like an expired one.
    auto row = state.pool->acquire().query_opt(
        "SELECT u.is_active, EXISTS (SELECT 1 FROM local_sessions s WHERE s.access_jti = $2 AND s.user_id = u.id)"
        " FROM local_users u WHERE u.id = $1",
        claims.sub, claims.jti);
    if (!row || !row->get<bool>(0)) throw account_gone_error();
    if (!row->get<bool>(1)) throw session_ended_error();
    return AuthUser{std::move(claims)};
}

}  // namespace mervane::auth
