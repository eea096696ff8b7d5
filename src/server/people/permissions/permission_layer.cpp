// Besides the route rights: an attachment upload asks for the edit right of
// the feature owning the record kind its query names, and on a head whose
// body is still unread, a body over 1 MiB from a caller without a valid token
// (or whose account is gone or off) is refused with 401 on any path, before
// it is read.
#include "people/permissions/permission_layer.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "people/permissions/attachment_rule.hpp"
#include "people/permissions/feature_catalog.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/role_keys.hpp"
#include "people/permissions/route_rights.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/http/head_check.hpp"

namespace mervane::permissions {
namespace {

// The session test of every statement below: the access token's own session
// still lives (a logout, a refresh or a new password ended it otherwise).
#define MERVANE_SESSION_LIVE "EXISTS (SELECT 1 FROM local_sessions s WHERE s.access_jti = $2 AND s.user_id = u.id)"

constexpr db::NamedStatement kUserRow{
    "permissions.user_row", "SELECT u.role, u.is_active, COALESCE(u.must_change_password, FALSE), " MERVANE_SESSION_LIVE
                            " FROM local_users u WHERE u.id = $1"};

// The user row and its session with the role's right on the feature in one
// round trip: a guarded request of an ordinary role is the common case. The
// right's column is one of four fixed statements, never request text.
#define MERVANE_WITH_RIGHT(column)                                                                                     \
    "SELECT u.role, u.is_active, COALESCE(u.must_change_password, FALSE), " MERVANE_SESSION_LIVE ", "                  \
    "COALESCE((SELECT " column " FROM role_permissions WHERE role = u.role AND feature = $3), FALSE) "                 \
    "FROM local_users u WHERE u.id = $1"
constexpr std::string_view kWithView = MERVANE_WITH_RIGHT("allowed");
constexpr std::string_view kWithAdd = MERVANE_WITH_RIGHT("can_add");
constexpr std::string_view kWithEdit = MERVANE_WITH_RIGHT("can_edit");
constexpr std::string_view kWithDelete = MERVANE_WITH_RIGHT("can_delete");
#undef MERVANE_WITH_RIGHT
#undef MERVANE_SESSION_LIVE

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
    std::string jti;
};

Token read_token(const state::AppState& state, const http::Request& req) {
    auto bearer = auth::bearer_token(req);
    if (!bearer) return {};
    try {
        auto claims = auth::verify_access_token(*state.jwt_key, *bearer);
        return {TokenState::valid, std::move(claims.sub), std::move(claims.jti)};
    } catch (const auth::TokenFailure&) {
        return {TokenState::invalid, {}, {}};
    }
}

struct UserRow {
    std::string role;
    bool active = false;
    bool must_change_password = false;
    bool session_live = false;  // the token's session has not ended
};

struct Lookup {
    std::optional<UserRow> user;
    bool granted = false;  // the role's row grants the route's column
};

// On a connection of its own, handed back before the request goes on, so the
// handler never waits on the guard's connection.
Lookup look_up(const state::AppState& state, const Token& token, const std::optional<RouteRight>& right) {
    Lookup out;
    auto conn = state.pool->acquire();
    auto row = right ? conn.query_opt(db::NamedStatement::shaped("permissions.user_and_grant",
                                                                 user_and_grant_statement(right->column)),
                                      token.user_id, token.jti, right->feature)
                     : conn.query_opt(kUserRow, token.user_id, token.jti);
    if (!row) return out;
    out.user = UserRow{row->get<std::string>(0), row->get<bool>(1), row->get<bool>(2), row->get<bool>(3)};
    out.granted = right && row->get<bool>(4);
    return out;
}

// Nobody sends more than this without signing in (a sign-in, a refresh, a
// form): a larger body from a caller without a valid token is refused on its
// head, so that anonymous uploads can neither fill memory nor hold the
// large-body slots the owner's imports, restores and pictures need.
constexpr std::size_t kUnsignedBodyLimit = 1024 * 1024;

// Only while the listener holds the head and the body is still unread.
bool body_may_exceed_unsigned_limit(const http::Request& req) {
    const http::UnreadBody* unread = http::unread_body();
    if (!unread) return false;
    return unread->announced_length ? *unread->announced_length > kUnsignedBodyLimit
                                    : req.body_limit > kUnsignedBodyLimit;
}

// The caller of a request whose body may be large has no valid token, or its
// account is gone or off: a body announced too large is refused with the
// reason; one sent in chunks of unknown total is read only up to the limit.
void bound_unsigned_body(http::Request& req, std::string_view reason) {
    const http::UnreadBody* unread = http::unread_body();
    if (unread && unread->announced_length) throw core::AppError::unauthorized(std::string(reason));
    req.body_limit = std::min(req.body_limit, kUnsignedBodyLimit);
}

std::string_view token_refusal(TokenState state) {
    return state == TokenState::invalid ? "Token không hợp lệ hoặc đã hết hạn" : "Thiếu token đăng nhập";
}

http::Response guard(const state::AppState& state, http::Request& req, const http::Next& next) {
    std::string_view path = req.path;
    const bool large_unread = body_may_exceed_unsigned_limit(req);
    if (!path.starts_with("/api/") || caller_unread(req)) {
        if (large_unread) {
            if (auto t = read_token(state, req); t.state != TokenState::valid)
                bound_unsigned_body(req, token_refusal(t.state));
        }
        return next(req);
    }

    // An upload names its record in the query: the right is the edit right
    // of the feature owning that kind of record.
    const bool attaching = is_attachment_upload(req);
    const auto attach_kind = attaching ? attachment_upload_kind(req.query) : std::nullopt;
    std::optional<RouteRight> right;
    if (!attaching) {
        right = route_right(req);
    } else if (attach_kind) {
        if (auto feature = attachment_feature(*attach_kind))
            right = RouteRight{*feature, action_column(Action::edit), action_verb(Action::edit)};
    }
    const bool guarded = right || attaching;
    // A route that asks for no right and stays open during a password change
    // needs nothing from the account here: its handler reads it anyway.
    if (!guarded && !large_unread && allowed_during_password_change(req)) return next(req);
    Token token = read_token(state, req);
    Lookup found = token.state == TokenState::valid ? look_up(state, token, right) : Lookup{};
    // A token whose session ended is as good as a forged one. A switched-off
    // account's token keeps saying so, although switching off ended its
    // sessions too: the user learns why, not just that they were signed out.
    if (found.user && found.user->active && !found.user->session_live) {
        token.state = TokenState::invalid;
        found = {};
    }

    if (found.user && found.user->active) req.active_user_id = token.user_id;
    // Before every refusal and before the owner/admin pass, also on routes
    // that ask for no right.
    if (found.user && found.user->active && found.user->must_change_password && !allowed_during_password_change(req))
        return password_change_required();

    using core::AppError;
    if (large_unread) {
        if (token.state != TokenState::valid)
            bound_unsigned_body(req, token_refusal(token.state));
        else if (!found.user)
            bound_unsigned_body(req, "Tài khoản không tồn tại");
        else if (!found.user->active)
            bound_unsigned_body(req, "Tài khoản đã bị vô hiệu hoá");
    }
    // Unguarded: the handler's own current-user check answers for the token.
    if (!guarded) return next(req);

    if (token.state != TokenState::valid) throw AppError::unauthorized(std::string(token_refusal(token.state)));
    if (!found.user) throw AppError::unauthorized("Tài khoản không tồn tại");
    if (!found.user->active) throw AppError::unauthorized("Tài khoản đã bị vô hiệu hoá");
    if (is_owner_or_admin_role(found.user->role)) return next(req);
    if (attaching) {
        // A missing or blank kind is the route's own refusal, after sign-in.
        if (!attach_kind) return next(req);
        if (!right) throw AppError::forbidden(std::string(kAttachmentKindRefusal));
        if (!found.granted) throw AppError::forbidden(attachment_edit_refusal(found.user->role, right->feature));
        return next(req);
    }
    if (found.granted) return next(req);
    throw AppError::forbidden(missing_right_message(found.user->role, right->verb, right->feature));
}

}  // namespace

http::Layer permission_layer(state::AppState state) {
    return [state = std::move(state)](http::Request& req, const http::Next& next) { return guard(state, req, next); };
}

http::Response password_change_required() {
    return http::json_text_response(403, "{\"code\":\"must_change_password\","
                                         "\"error\":\"Bạn cần đổi mật khẩu tạm trước khi tiếp tục sử dụng.\","
                                         "\"message\":\"Bạn cần đổi mật khẩu tạm trước khi tiếp tục sử dụng.\"}");
}

}  // namespace mervane::permissions
