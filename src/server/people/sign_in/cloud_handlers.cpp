// The owner's sign-in, first-run set-up and password recovery through the
// cloud account. Served only to a direct request from this PC.
#include "auth/client_address.hpp"
#include "auth/cloud_verifier.hpp"
#include "auth/login_name.hpp"
#include "auth/login_throttle.hpp"
#include "auth/password_hash.hpp"
#include "auth/tokens.hpp"
#include "people/sign_in/cloud_username.hpp"
#include "people/sign_in/dto.hpp"
#include "people/sign_in/handlers.hpp"
#include "people/sign_in/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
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

// The role, the active flag and password_unset are literals here, so auth_setup_from_cloud has to
// repeat the same values in the row and profile it builds, or its answer would differ from what is
// stored.
constexpr db::NamedStatement kSignInInsertCloudOwner{
    "sign_in.insert_cloud_owner",
    "INSERT INTO local_users (id, username, email, password_hash, full_name, role, is_active, created_at, "
    "password_unset)"
    " VALUES ($1, $2, $3, $4, $5, 'owner', TRUE, $6, TRUE)"};
// Also makes a disabled owner active again, and clears password_unset because the owner has now
// chosen a password.
constexpr db::NamedStatement kSignInRecoverOwnerPassword{
    "sign_in.recover_owner_password",
    "UPDATE local_users SET password_hash = $1, is_active = TRUE, password_unset = FALSE WHERE id = $2"};
constexpr db::NamedStatement kSignInRecoverOwnerSessions{"sign_in.recover_owner_sessions",
                                                         "DELETE FROM local_sessions WHERE user_id = $1"};

constexpr std::string_view kNoOwner = "Chưa có tài khoản chủ trên máy này";
constexpr std::string_view kNotOwnersAccount =
    "Tài khoản Mervane này không phải tài khoản của chủ cửa hàng trên máy này";
constexpr std::size_t kFullNameChars = 120;

auto cloud_log() { return logging::logger("mervane_desktop::server::handlers::auth"); }

std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_space(s)); }

constexpr std::string_view kNoBoundCloudAccount =
    "Tài khoản chủ trên máy này chưa gắn email tài khoản Mervane. Đăng nhập bằng tên đăng nhập và mật khẩu, rồi đặt "
    "email của tài khoản Mervane vào hồ sơ chủ trước khi dùng cách này.";

// The cloud account bound to the owner: the owner's e-mail. Without one, no
// cloud account is the owner's, however valid: any account would otherwise
// open the owner's books, whatever the verifier answers.
std::string bound_cloud_email(const queries::UserRecord& owner) {
    // Normalised in the same way as the token's e-mail, so the two can be compared as plain
    // strings. A missing e-mail and one that normalises to nothing are refused alike.
    std::string email = owner.row.email ? a::normalise_login_name(*owner.row.email) : std::string();
    if (email.empty()) throw AppError::forbidden(std::string(kNoBoundCloudAccount));
    return email;
}

// Expects bound_email already normalised, as bound_cloud_email returns it. Since that is never
// empty, an identity whose e-mail normalises to nothing cannot match.
void ensure_owners_cloud_account(const std::string& bound_email, const a::CloudIdentity& id) {
    if (a::normalise_login_name(id.email) != bound_email) throw AppError::forbidden(std::string(kNotOwnersAccount));
}

}  // namespace

// POST /api/auth/login-cloud
http::Response auth_login_cloud(const state::AppState& st, http::Request& req) {
    auto body = http::json_body<CloudTokenRequest>(req);
    a::require_local_request(req, kCloudSignInHereOnly);
    // Verified before a connection is taken from the pool, so none is held during the check.
    auto identity = a::verify_cloud_token(trimmed(body.license_token));
    std::optional<queries::UserRecord> owner;
    {
        // The connection goes back at the end of the block, so the transaction below does not ask
        // the pool for a second one while this one is held.
        auto c = st.pool->acquire();
        owner = queries::first_owner(c);
    }
    if (!owner) throw AppError::not_found(std::string(kNoOwner));
    // The match comes before the active check, so another person's cloud account is refused
    // without learning whether the owner is disabled.
    ensure_owners_cloud_account(bound_cloud_email(*owner), identity);
    if (!owner->row.is_active) throw AppError::unauthorized("Tài khoản đã bị vô hiệu hoá");
    auto tx = st.pool->begin();
    auto pair = queries::issue_session(st, tx, owner->row);
    tx.commit();
    cloud_log()->info("Owner logged in via Mervane account {}", identity.email);
    return http::json_response(
        CloudLoginResponse{pair.access_token, pair.refresh_token,
                           full_profile(owner->row, owner->must_change_password, owner->password_unset)});
}

// POST /api/auth/setup-from-cloud: the first owner, made from the cloud account.
http::Response auth_setup_from_cloud(const state::AppState& st, http::Request& req) {
    auto body = http::json_body<CloudTokenRequest>(req);
    a::require_local_request(req, kCloudSetUpHereOnly);
    // Nobody knows this password; password_unset tells the interface to ask for one.
    std::string hash = a::hash_password(core::new_ulid() + core::new_ulid());

    auto tx = st.pool->begin();
    // Must come before the count: without the lock, two set-ups at once could both count zero
    // users and both insert an owner.
    tx.advisory_lock(queries::kFirstRunLock);
    if (queries::count_users(tx) > 0)
        throw AppError::forbidden(
            "Máy này đã có tài khoản — đăng nhập bằng tài khoản Mervane hoặc tên đăng nhập của anh/chị");
    auto identity = a::verify_cloud_token(trimmed(body.license_token));
    const std::int64_t now = a::unix_now();
    // An empty result is stored as NULL below; bound_cloud_email then refuses this owner cloud
    // sign-in and recovery until an e-mail is set.
    std::string email = a::normalise_login_name(identity.email);
    std::string username = username_from_email(email);
    std::string full_name = username;
    // Trimmed before it is cut, so leading spaces do not use up the 120 characters. A missing or
    // blank name leaves the username in its place.
    if (body.full_name && !core::is_blank(*body.full_name))
        full_name = core::take_chars(core::trim_unicode_space(*body.full_name), kFullNameChars);
    // This one row feeds the insert, the session and the profile, so all three agree on the id and
    // the creation time.
    LocalUserRow row{
        core::new_ulid(), username, email.empty() ? std::nullopt : std::optional(email), full_name, "owner", true, now};
    tx.exec(kSignInInsertCloudOwner, row.id, row.username, row.email, hash, row.full_name, row.created_at);
    // Issued in the transaction that inserts the owner, so a failure here leaves no owner behind
    // and the set-up can be tried again.
    auto pair = queries::issue_session(st, tx, row);
    tx.commit();
    cloud_log()->info("Owner account auto-created from Mervane account {}", identity.email);
    return http::json_response(
        CloudLoginResponse{pair.access_token, pair.refresh_token, full_profile(row, false, true)});
}

// POST /api/auth/recover-owner: a new local password for the first owner.
http::Response auth_recover_owner(const state::AppState& st, http::Request& req) {
    auto body = http::json_body<RecoverOwnerRequest>(req);
    a::require_local_request(req, kRecoverHereOnly);
    // Checked first, so a password of unacceptable length is refused before the token is verified.
    a::validate_password_length(body.new_password);
    auto identity = a::verify_cloud_token(trimmed(body.license_token));
    std::optional<queries::UserRecord> owner;
    {
        auto c = st.pool->acquire();
        owner = queries::first_owner(c);
    }
    if (!owner) throw AppError::not_found(std::string(kNoOwner));
    // Throws before anything is written, since the clearing of login attempts and the answer below
    // both need the name.
    if (owner->row.username.empty()) throw core::Failure("first owner has no user name");
    ensure_owners_cloud_account(bound_cloud_email(*owner), identity);
    // Hashed before the transaction begins, so the owner's row is not kept locked while the hash
    // is computed.
    std::string hash = a::hash_password(body.new_password);
    {
        auto tx = st.pool->begin();
        // The new password and the removal of the owner's stored sessions commit together, so
        // neither takes effect without the other. No new session is issued; the answer carries
        // only the username and e-mail, and the owner still has to sign in.
        tx.exec(kSignInRecoverOwnerPassword, hash, owner->row.id);
        tx.exec(kSignInRecoverOwnerSessions, owner->row.id);
        tx.commit();
    }
    // Comes after the commit, so a failed update leaves the recorded attempts as they were.
    a::login_attempts().clear_name_everywhere(a::normalise_login_name(owner->row.username));
    cloud_log()->info("Owner password recovered via cloud account {}", identity.email);
    return http::json_response(RecoveryAnswer{RecoveredOwner{owner->row.username, identity.email}});
}

}  // namespace mervane::handlers::auth_api
