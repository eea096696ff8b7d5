#include "permissions/permission_layer.hpp"

#include <optional>
#include <string>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "core/app_error.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "permissions/feature_rights.hpp"
#include "permissions/role_keys.hpp"
#include "permissions/route_rights.hpp"

namespace mervane::permissions {
namespace {

constexpr std::string_view kUserRow =
    "SELECT role, is_active, COALESCE(must_change_password, FALSE) FROM local_users WHERE id = $1";

// The user row with the role's right on the feature in one round trip: a
// guarded request of an ordinary role is the common case. The right's column
// is one of four fixed statements, never request text.
constexpr std::string_view kWithView =
    "SELECT u.role, u.is_active, COALESCE(u.must_change_password, FALSE), "
    "COALESCE((SELECT allowed FROM role_permissions WHERE role = u.role AND feature = $2), FALSE) "
    "FROM local_users u WHERE u.id = $1";
constexpr std::string_view kWithAdd =
    "SELECT u.role, u.is_active, COALESCE(u.must_change_password, FALSE), "
    "COALESCE((SELECT can_add FROM role_permissions WHERE role = u.role AND feature = $2), FALSE) "
    "FROM local_users u WHERE u.id = $1";
constexpr std::string_view kWithEdit =
    "SELECT u.role, u.is_active, COALESCE(u.must_change_password, FALSE), "
    "COALESCE((SELECT can_edit FROM role_permissions WHERE role = u.role AND feature = $2), FALSE) "
    "FROM local_users u WHERE u.id = $1";
constexpr std::string_view kWithDelete =
    "SELECT u.role, u.is_active, COALESCE(u.must_change_password, FALSE), "
    "COALESCE((SELECT can_delete FROM role_permissions WHERE role = u.role AND feature = $2), FALSE) "
    "FROM local_users u WHERE u.id = $1";

std::string_view user_and_grant_statement(std::string_view column) {
    if (column == "can_add") return kWithAdd;
    if (column == "can_edit") return kWithEdit;
    if (column == "can_delete") return kWithDelete;
    return kWithView;
}

enum class TokenState { missing, invalid, valid };

struct Token {
    TokenState state = TokenState::missing;
    std::string user_id;
};

Token read_token(const app::AppState& state, const http::Request& req) {
    auto bearer = auth::bearer_token(req);
    if (!bearer) return {};
    try {
        return {TokenState::valid, auth::verify_access_token(*state.jwt_key, *bearer).sub};
    } catch (const auth::TokenFailure&) {
        return {TokenState::invalid, {}};
    }
}

struct UserRow {
    std::string role;
    bool active = false;
    bool must_change_password = false;
};

struct Lookup {
    std::optional<UserRow> user;
    bool granted = false;  // the role's row grants the route's column
};

// On a connection of its own, handed back before the request goes on, so the
// handler never waits on the guard's connection.
Lookup look_up(const app::AppState& state, const std::string& user_id, const std::optional<RouteRight>& right) {
    Lookup out;
    auto conn = state.pool->acquire();
    auto row = right ? conn.query_opt(user_and_grant_statement(right->column), user_id, right->feature)
                     : conn.query_opt(kUserRow, user_id);
    if (!row) return out;
    out.user = UserRow{row->get<std::string>(0), row->get<bool>(1), row->get<bool>(2)};
    out.granted = right && row->get<bool>(3);
    return out;
}

http::Response guard(const app::AppState& state, http::Request& req, const http::Next& next) {
    std::string_view path = req.path;
    if (!path.starts_with("/api/") || path == "/api/health") return next(req);

    const auto right = route_right(req.method, path);
    // A route that asks for no right and stays open during a password change
    // needs nothing from the account here: its handler reads it anyway.
    if (!right && allowed_during_password_change(path)) return next(req);
    const Token token = read_token(state, req);
    Lookup found;
    if (token.state == TokenState::valid) found = look_up(state, token.user_id, right);

    if (found.user && found.user->active) req.active_user_id = token.user_id;
    // Before every refusal and before the owner/admin pass, also on routes
    // that ask for no right.
    if (found.user && found.user->active && found.user->must_change_password && !allowed_during_password_change(path))
        return password_change_required();
    // Unguarded: the handler's own current-user check answers for the token.
    if (!right) return next(req);

    using core::AppError;
    if (token.state == TokenState::invalid) throw AppError::unauthorized("Token không hợp lệ hoặc đã hết hạn");
    if (token.state == TokenState::missing) throw AppError::unauthorized("Thiếu token đăng nhập");
    if (!found.user) throw AppError::unauthorized("Tài khoản không tồn tại");
    if (!found.user->active) throw AppError::unauthorized("Tài khoản đã bị vô hiệu hoá");
    if (is_owner_or_admin_role(found.user->role) || found.granted) return next(req);
    throw AppError::forbidden(missing_right_message(found.user->role, right->verb, right->feature));
}

}  // namespace

http::Layer permission_layer(app::AppState state) {
    return [state = std::move(state)](http::Request& req, const http::Next& next) { return guard(state, req, next); };
}

http::Response password_change_required() {
    return http::json_text_response(
        403,
        "{\"code\":\"must_change_password\","
        "\"error\":\"Bạn cần đổi mật khẩu tạm trước khi tiếp tục sử dụng.\","
        "\"message\":\"Bạn cần đổi mật khẩu tạm trước khi tiếp tục sử dụng.\"}");
}

}  // namespace mervane::permissions
