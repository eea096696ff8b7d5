/*
 * Reads and writes the account and session rows behind sign-in, on a database session or
 * transaction that the caller owns. A new sign-in runs through issue_session: sign_pair signs both
 * tokens, then insert_session stores the refresh token's digest with the access token's jti and
 * trims the account's older rows. A refresh passes its digest to consume_session, which deletes
 * the row, so a new pair has to be stored for that sign-in to go on. The user lookups share one
 * column list and one reader, whose orders must match.
 */
#include "people/sign_in/queries.hpp"

#include "auth/tokens.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::auth_api::queries {

namespace {

constexpr db::NamedStatement kSignInCountUsers{"sign_in.count_users", "SELECT COUNT(*) FROM local_users"};
constexpr db::NamedStatement kSignInInsertSession{
    "sign_in.insert_session",
    "INSERT INTO local_sessions (id, user_id, refresh_token_hash, expires_at, created_at, access_jti)"
    " VALUES ($1, $2, $3, $4, $5, $6)"};
// The inner SELECT sorts live sessions newest first, with id settling equal times, and skips the
// first $3. With 20 kept and 21 live rows, OFFSET 20 yields just the oldest one.
constexpr db::NamedStatement kSignInInsertSession2{
    "sign_in.insert_session_2",
    "DELETE FROM local_sessions WHERE user_id = $1 AND (expires_at <= $2 OR id IN (SELECT id FROM"
    " local_sessions WHERE user_id = $1 AND expires_at > $2 ORDER BY created_at DESC, id DESC OFFSET $3))"};
// The strict > means a session is already dead in the second it expires, matching the <= used when
// expired rows are deleted.
constexpr db::NamedStatement kSignInConsumeSession{
    "sign_in.consume_session",
    "DELETE FROM local_sessions WHERE refresh_token_hash = $1 AND expires_at > $2 RETURNING user_id"};

}  // namespace

namespace {

// read_user fetches by position, so a column added or moved here must be moved there too.
constexpr std::string_view kUserColumns =
    "id, username, email, password_hash, full_name, role, is_active, created_at, must_change_password, password_unset";

// A null user name becomes an empty string and a null flag becomes false, while a null e-mail
// stays absent so that email_claim can tell the difference.
UserRecord read_user(const db::Row& r) {
    UserRecord u;
    u.row.id = r.get<std::string>(0);
    u.row.username = r.get<std::optional<std::string>>(1).value_or(std::string());
    u.row.email = r.get<std::optional<std::string>>(2);
    u.password_hash = r.get<std::string>(3);
    u.row.full_name = r.get<std::string>(4);
    u.row.role = r.get<std::string>(5);
    u.row.is_active = r.get<bool>(6);
    u.row.created_at = r.get<std::int64_t>(7);
    u.must_change_password = r.get<std::optional<bool>>(8).value_or(false);
    u.password_unset = r.get<std::optional<bool>>(9).value_or(false);
    return u;
}

std::optional<UserRecord> read_opt(std::optional<db::Row> r) {
    if (!r) return std::nullopt;
    return read_user(*r);
}

}  // namespace

// Only the columns are lowered, so the name must arrive in lower case. The sort puts a user-name
// match (true) ahead of an e-mail match (false); NULLS LAST keeps a row without a user name, whose
// comparison is null, from coming first.
std::optional<UserRecord> find_login_user(db::Session& s, const std::string& name) {
    return read_opt(
        s.query_opt(db::NamedStatement::shaped("sign_in.find_login_user",
                                               std::string("SELECT ") + std::string(kUserColumns) +
                                                   " FROM local_users WHERE LOWER(username) = $1 OR LOWER(email) = $1"
                                                   " ORDER BY (LOWER(username) = $1) DESC NULLS LAST LIMIT 1"),
                    name));
}

std::optional<UserRecord> find_user(db::Session& s, const std::string& id) {
    return read_opt(
        s.query_opt(db::NamedStatement::shaped("sign_in.find_user", std::string("SELECT ") + std::string(kUserColumns) +
                                                                        " FROM local_users WHERE id = $1"),
                    id));
}

std::optional<UserRecord> first_owner(db::Session& s) {
    return read_opt(s.query_opt(db::NamedStatement::shaped(
        "sign_in.first_owner", std::string("SELECT ") + std::string(kUserColumns) +
                                   " FROM local_users WHERE role = 'owner' ORDER BY created_at ASC LIMIT 1")));
}

// COUNT gives one row even for an empty table, so query_one is enough.
std::int64_t count_users(db::Session& s) { return s.query_one(kSignInCountUsers).get<std::int64_t>(0); }

std::string email_claim(const LocalUserRow& row) { return row.email ? *row.email : row.username; }

// The access token is decoded right after signing to learn its jti, which insert_session stores so
// that the access token can be tied to its row. Nothing is written here.
TokenPair sign_pair(const state::AppState& st, const std::string& user_id, const std::string& email,
                    const std::string& role) {
    TokenPair p;
    p.access_token = auth::create_access_token(*st.jwt_key, user_id, email, role);
    p.refresh_token = auth::create_refresh_token(*st.jwt_key, user_id, email, role);
    p.access_jti = auth::decode_jwt(*st.jwt_key, p.access_token).jti;
    return p;
}

void insert_session(db::Session& s, const std::string& user_id, const TokenPair& pair, std::int64_t now) {
    std::int64_t expires_at = 0;
    // The builtin returns true when the sum does not fit, and the throw comes before the first
    // statement, so no row is left behind.
    if (__builtin_add_overflow(now, auth::kRefreshLifetime, &expires_at))
        throw auth::TokenFailure("session expiry out of range");
    // The row goes in before the trimming below, so the new session counts as one of those kept.
    s.exec(kSignInInsertSession, core::new_ulid(), user_id, auth::sha256_hex(pair.refresh_token), expires_at, now,
           pair.access_jti);
    // Signing in again and again must not pile rows up: the account keeps its
    // newest live sessions, the oldest beyond them end (and its expired ones go).
    s.exec(kSignInInsertSession2, user_id, now, kSessionsPerAccount);
}

// The pair is only good once the caller's transaction commits; after a rollback its tokens have no
// session row.
TokenPair issue_session(const state::AppState& st, db::Session& tx, const LocalUserRow& row) {
    auto pair = sign_pair(st, row.id, email_claim(row), row.role);
    insert_session(tx, row.id, pair, auth::unix_now());
    return pair;
}

// If the caller's transaction rolls back, the deleted row returns and the token can be used again.
std::optional<std::string> consume_session(db::Session& tx, const std::string& digest, std::int64_t now) {
    auto r = tx.query_opt(kSignInConsumeSession, digest, now);
    if (!r) return std::nullopt;
    return r->get<std::string>(0);
}

namespace {

constexpr db::NamedStatement kSignInInsertFirstOwner{
    "sign_in.insert_first_owner",
    "INSERT INTO local_users (id, username, email, password_hash, full_name, role, is_active, created_at)"
    " VALUES ($1, $2, $3, $4, $5, $6, TRUE, $7)"};
// The user id guards both alternatives, so a digest of another account's token matches nothing.
// One call can end two rows: one by digest and another by jti.
constexpr db::NamedStatement kSignInEndSession{
    "sign_in.end_session",
    "DELETE FROM local_sessions WHERE user_id = $1 AND (refresh_token_hash = $2 OR access_jti = $3)"};
constexpr db::NamedStatement kSignInEndAllSessions{"sign_in.end_all_sessions",
                                                   "DELETE FROM local_sessions WHERE user_id = $1"};
constexpr db::NamedStatement kSignInSetOwnPassword{
    "sign_in.set_own_password",
    "UPDATE local_users SET password_hash = $1, must_change_password = FALSE, password_unset = FALSE WHERE "
    "id = $2"};
constexpr db::NamedStatement kSignInLockAdminPassword{
    "sign_in.lock_admin_password",
    "INSERT INTO app_config (key, value, updated_at) VALUES ('admin_pwd_locked', 'true', $1)"
    " ON CONFLICT (key) DO UPDATE SET value = 'true', updated_at = EXCLUDED.updated_at"};

}  // namespace

// The statement writes is_active as TRUE itself, so row.is_active has no effect.
void insert_first_owner(db::Session& s, const LocalUserRow& row, const std::string& password_hash) {
    s.exec(kSignInInsertFirstOwner, row.id, row.username, row.email, password_hash, row.full_name, row.role,
           row.created_at);
}

void end_session(db::Session& s, const std::string& user_id, const std::string& token_digest, const std::string& jti) {
    s.exec(kSignInEndSession, user_id, token_digest, jti);
}

void end_all_sessions(db::Session& s, const std::string& user_id) { s.exec(kSignInEndAllSessions, user_id); }

// The hash binds to $1 and the id to $2, the reverse of the parameter order.
void set_own_password(db::Session& s, const std::string& user_id, const std::string& password_hash) {
    s.exec(kSignInSetOwnPassword, password_hash, user_id);
}

void lock_admin_password(db::Session& s, std::int64_t now) { s.exec(kSignInLockAdminPassword, now); }

}  // namespace mervane::handlers::auth_api::queries
