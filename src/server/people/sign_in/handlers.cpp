// Password sign-in, first-run registration, refresh, logout, the current
// profile and the password change.
#include "people/sign_in/handlers.hpp"

#include "auth/client_address.hpp"
#include "auth/current_user.hpp"
#include "auth/hash_gate.hpp"
#include "auth/login_name.hpp"
#include "auth/login_throttle.hpp"
#include "auth/password_hash.hpp"
#include "auth/tokens.hpp"
#include "people/sign_in/dto.hpp"
#include "people/sign_in/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/logging/log.hpp"

namespace mervane::handlers::auth_api {

namespace a = mervane::auth;
using core::AppError;

namespace {

constexpr std::string_view kWrongCredentials = "Sai tên đăng nhập hoặc mật khẩu";
constexpr std::string_view kAlreadySetUp = "Hệ thống đã khởi tạo. Liên hệ quản trị viên để được cấp tài khoản.";
constexpr std::string_view kInactive = "Tài khoản đã bị vô hiệu hoá";
constexpr std::string_view kNoAccount = "Không tìm thấy tài khoản";
constexpr std::string_view kRefreshInvalid = "Phiên đăng nhập đã hết hạn, vui lòng đăng nhập lại";
constexpr std::string_view kRefreshRevoked = "Phiên đăng nhập đã bị thu hồi hoặc hết hạn, vui lòng đăng nhập lại";
constexpr std::string_view kWrongCurrent = "Mật khẩu hiện tại không đúng";
// A renewal refused for the account, not the session, names which: the
// interface then says so instead of asking to sign in again.
constexpr std::string_view kAccountMissingCode = "account_missing";
constexpr std::string_view kAccountDisabledCode = "account_disabled";

auto auth_log() { return logging::logger("mervane_desktop::server::handlers::auth"); }

AppError unauthorized(std::string_view m) { return AppError::unauthorized(std::string(m)); }

// A stored hash we cannot read is treated as a wrong password: the account
// owner gets the ordinary answer (and the throttle still counts), the log tells
// the administrator which account needs a new password.
bool password_matches(std::string_view password, const queries::UserRecord& user) {
    try {
        return a::verify_password(password, user.password_hash);
    } catch (const a::PasswordHashFailure& e) {
        auth_log()->warn("Stored password hash of user {} is unreadable: {}", user.row.id, e.what());
        return false;
    }
}

// The throttle name of an account for routes that know the account, not the
// typed name: the name it signs in with.
std::string throttle_name(const queries::UserRecord& user) {
    if (!user.row.username.empty()) return a::normalise_login_name(user.row.username);
    if (user.row.email) return a::normalise_login_name(*user.row.email);
    return user.row.id;
}

bool is_user_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// A place of the hashing gate for this request's caller. Only the desktop
// window goes first: any other program on this PC shares its address, and a
// flood from those must never fill the window's lane.
a::HashCaller hash_caller(const http::Request& req, std::string_view name = {}) {
    return {.this_pc = req.from_window, .shared = a::is_shared_address(req), .name = name};
}

}  // namespace

UserProfile user_profile(const LocalUserRow& r, bool must_change_password) {
    return UserProfile{r.id, r.username, r.email, r.full_name, r.role, r.is_active, r.created_at, must_change_password};
}

FullProfile full_profile(const LocalUserRow& r, bool must_change_password, bool password_unset) {
    return FullProfile{r.id,         r.username,           r.email,       r.full_name, r.role, r.is_active,
                       r.created_at, must_change_password, password_unset};
}

// GET /api/auth/status
http::Response auth_status(const state::AppState& st, http::Request&) {
    auto c = st.pool->acquire();
    return http::json_response(StatusAnswer{queries::count_users(c) == 0});
}

// POST /api/auth/register: the first account of an installation, always the owner.
http::Response auth_register(const state::AppState& st, http::Request& req) {
    auto body = http::json_body<RegisterRequest>(req);
    std::string username = a::normalise_login_name(body.username);
    auto full_name = core::trim_unicode_space(body.full_name);
    if (username.empty() || full_name.empty()) throw AppError::bad_request("Vui lòng nhập tên đăng nhập và họ tên");
    a::validate_password_length(body.password);
    bool name_ok = username.size() >= 3 && username.size() <= a::kMaxLoginNameBytes;
    for (char c : username) name_ok = name_ok && is_user_name_char(c);
    if (!name_ok) throw AppError::bad_request("Username chỉ chứa chữ, số, dấu gạch dưới, dấu chấm (≥3 ký tự)");
    std::optional<std::string> email;
    if (body.email) {
        auto e = a::normalise_login_name(*body.email);
        // Sign-in refuses longer names unread; such an account could never sign in.
        if (e.size() > a::kMaxLoginNameBytes) throw AppError::bad_request("Email không hợp lệ");
        if (!e.empty()) email = std::move(e);
    }
    // Once set up, registration is refused before any Argon2 work: requests
    // after set-up must not occupy the threads with 19 MiB hashes.
    {
        auto c = st.pool->acquire();
        if (queries::count_users(c) > 0) throw AppError::forbidden(std::string(kAlreadySetUp));
    }
    // Hash before the lock: the first-run lock is never held for 19 MiB of Argon2.
    std::string hash = a::hash_password(body.password);

    auto tx = st.pool->begin();
    tx.advisory_lock(queries::kFirstRunLock);
    if (queries::count_users(tx) > 0) throw AppError::forbidden(std::string(kAlreadySetUp));
    LocalUserRow row{core::new_ulid(), username, email, std::string(full_name), "owner", true, a::unix_now()};
    queries::insert_first_owner(tx, row, hash);
    auto pair = queries::sign_pair(st, row.id, queries::email_claim(row), row.role);
    queries::insert_session(tx, row.id, pair, row.created_at);
    tx.commit();
    return http::json_response(AuthResponse{pair.access_token, pair.refresh_token, row});
}

// POST /api/auth/login
http::Response auth_login(const state::AppState& st, http::Request& req) {
    auto body = http::json_body<LoginRequest>(req);
    // A name longer than any account's is wrong whatever the password: it is
    // answered like one, without a throttle entry or a database read.
    auto bounded = a::normalise_bounded_login_name(body.username);
    if (!bounded) throw unauthorized(kWrongCredentials);
    std::string name = std::move(*bounded);
    std::string address = a::sign_in_address(req);
    const auto counted = a::address_count_of(req);
    const std::int64_t now = a::unix_now();
    auto& throttle = a::login_attempts();
    if (auto left = throttle.lock_remaining(name, address, now, counted)) return a::login_locked_response(*left);

    // The account's read and the password check take one place of the
    // hashing gate: a flood of sign-ins waits for neither the database's
    // connections nor the threads, it is answered at once.
    std::optional<queries::UserRecord> user;
    bool matches = false;
    {
        http::Response busy;
        auto slot = a::password_hashing().enter(address, busy, hash_caller(req, name));
        if (!slot) return busy;
        {
            auto c = st.pool->acquire();
            user = queries::find_login_user(c, name);
        }
        // A missing account costs the same Argon2 work as a wrong password, so
        // the time of the answer does not tell which names exist.
        matches = user ? password_matches(body.password, *user) : a::verify_against_dummy_hash(body.password);
    }
    if (!matches) {
        throttle.record_failure(name, address, now, counted);
        throw unauthorized(kWrongCredentials);
    }
    throttle.clear(name, address, counted);
    if (!user->row.is_active) throw unauthorized(kInactive);

    auto pair = queries::sign_pair(st, user->row.id, queries::email_claim(user->row), user->row.role);
    {
        auto c = st.pool->acquire();
        queries::insert_session(c, user->row.id, pair, a::unix_now());
    }
    return http::json_response(
        LoginResponse{pair.access_token, pair.refresh_token, user_profile(user->row, user->must_change_password)});
}

// POST /api/auth/refresh: strict rotation. The presented token's session is
// taken out with one DELETE … RETURNING inside the transaction that writes the
// new one, so two refreshes with one token cannot both get a new pair.
http::Response auth_refresh(const state::AppState& st, http::Request& req) {
    auto body = http::json_body<RefreshRequest>(req);
    a::Claims claims;
    try {
        claims = a::decode_jwt(*st.jwt_key, body.refresh_token);
    } catch (const a::TokenFailure&) {
        throw unauthorized(kRefreshInvalid);
    }
    if (claims.token_type != "refresh") throw unauthorized(kRefreshInvalid);
    const std::string digest = a::sha256_hex(body.refresh_token);
    const std::int64_t now = a::unix_now();

    auto tx = st.pool->begin();
    const bool live = queries::consume_session(tx, digest, now).has_value();
    // The account's refusals come first and roll back, so a live session
    // survives them; a switched-off account hears why even though switching
    // off ended its sessions, rather than being asked to sign in again.
    auto user = queries::find_user(tx, claims.sub);
    if (!user) throw AppError::unauthorized(std::string(kNoAccount), kAccountMissingCode);
    if (!user->row.is_active) throw AppError::unauthorized(std::string(kInactive), kAccountDisabledCode);
    if (!live) throw unauthorized(kRefreshRevoked);
    auto pair = queries::sign_pair(st, user->row.id, queries::email_claim(user->row), user->row.role);
    queries::insert_session(tx, user->row.id, pair, now);
    tx.commit();
    return http::json_response(AuthResponse{pair.access_token, pair.refresh_token, user->row});
}

// POST /api/auth/logout: one session (of this user only) or all of them. The
// session of the access token that asks always ends too, and with it that
// token: it is refused from the next request on.
http::Response auth_logout(const state::AppState& st, http::Request& req) {
    auto user = a::require_user(st, req);
    std::optional<std::string> token;
    try {
        token = http::json_body<RefreshRequest>(req).refresh_token;
    } catch (const http::Rejection&) {
        // Any unusable body means "sign me out everywhere"; it is never refused.
    }
    auto c = st.pool->acquire();
    if (token)
        queries::end_session(c, user.id(), a::sha256_hex(*token), user.claims.jti);
    else
        queries::end_all_sessions(c, user.id());
    return http::json_response(MessageAnswer{"Đã đăng xuất"});
}

// GET /api/auth/me: the account as stored now, with both password flags.
http::Response auth_me(const state::AppState& st, http::Request& req) {
    auto user = a::require_user(st, req);
    auto c = st.pool->acquire();
    auto u = queries::find_user(c, user.id());
    if (!u || !u->row.is_active) throw a::account_gone_error();
    return http::json_response(full_profile(u->row, u->must_change_password, u->password_unset));
}

// POST /api/auth/change-password. A wrong current password counts against the
// account in the login throttle: a stolen access token must not become an
// unlimited password-guessing oracle.
http::Response change_password(const state::AppState& st, http::Request& req) {
    auto user = a::require_user(st, req);
    auto body = http::json_body<ChangePasswordRequest>(req);
    a::validate_password_length(body.new_password);
    std::optional<queries::UserRecord> row;
    {
        auto c = st.pool->acquire();
        row = queries::find_user(c, user.id());
    }
    if (!row) throw AppError::not_found(std::string(kNoAccount));
    const std::string address = a::sign_in_address(req);
    // One place in the hashing queue covers the check and the new hash.
    http::Response busy;
    auto hashing = a::password_hashing().enter(address, busy, hash_caller(req));
    if (!hashing) return busy;
    if (!row->password_unset) {
        auto& throttle = a::login_attempts();
        const std::string name = throttle_name(*row);
        const std::int64_t now = a::unix_now();
        const auto counted = a::address_count_of(req);
        if (auto left = throttle.lock_remaining(name, address, now, counted)) return a::login_locked_response(*left);
        if (!password_matches(body.old_password, *row)) {
            throttle.record_failure(name, address, now, counted);
            throw AppError::bad_request(std::string(kWrongCurrent));
        }
        throttle.clear(name, address, counted);
        if (body.old_password == body.new_password)
            throw AppError::bad_request("Mật khẩu mới phải khác mật khẩu hiện tại");
    }
    std::string hash = a::hash_password(body.new_password);
    hashing.reset();
    std::string email = row->row.email ? *row->row.email : row->row.username;
    auto pair = queries::sign_pair(st, user.id(), email, row->row.role);
    const std::int64_t now = a::unix_now();
    {
        auto tx = st.pool->begin();
        queries::set_own_password(tx, user.id(), hash);
        queries::end_all_sessions(tx, user.id());
        queries::insert_session(tx, user.id(), pair, now);
        tx.commit();
    }
    try {
        auto c = st.pool->acquire();
        queries::lock_admin_password(c, now);
    } catch (const std::exception&) {
        // The password is changed and committed; this flag must not undo that answer.
    }
    return http::json_response(ChangePasswordAnswer{pair.access_token, "Đã đổi mật khẩu", pair.refresh_token});
}

}  // namespace mervane::handlers::auth_api
