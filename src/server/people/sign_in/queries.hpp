#pragma once
// SQL of the auth routes and the session writer they share.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "people/sign_in/dto.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::db {
class Session;
class Row;
}  // namespace mervane::db

namespace mervane::handlers::auth_api::queries {

inline constexpr std::int64_t kFirstRunLock = 7432001;

// A user row with the extra columns some routes need.
struct UserRecord {
    LocalUserRow row;
    std::string password_hash;
    bool must_change_password = false;
    bool password_unset = false;
};

// By user name or e-mail (normalised); a user-name match wins.
std::optional<UserRecord> find_login_user(db::Session& s, const std::string& name);
std::optional<UserRecord> find_user(db::Session& s, const std::string& id);
// The owner with the smallest created_at, active or not.
std::optional<UserRecord> first_owner(db::Session& s);
std::int64_t count_users(db::Session& s);

// The tokens of a user: e-mail claim = e-mail, else user name.
struct TokenPair {
    std::string access_token;
    std::string refresh_token;
    std::string access_jti;  // the access token's id, kept in its session
};
TokenPair sign_pair(const state::AppState& st, const std::string& user_id, const std::string& email_claim,
                    const std::string& role);
std::string email_claim(const LocalUserRow& row);

// Live sessions one account keeps at most: a sign-in beyond them ends the oldest.
inline constexpr std::int64_t kSessionsPerAccount = 20;

// Inserts the session row of a pair issued at `now`: the refresh token's
// digest and the access token's id, which lives only as long as this row.
// The account's sessions past kSessionsPerAccount, and its expired ones, end.
void insert_session(db::Session& s, const std::string& user_id, const TokenPair& pair, std::int64_t now);
// Signs a pair for the row and stores its session on the caller's transaction.
TokenPair issue_session(const state::AppState& st, db::Session& tx, const LocalUserRow& row);

// Removes the live session of this digest and returns its user; none when the
// token was already rotated, revoked or has expired. One statement, so of two
// refreshes racing with one token only one gets the row.
std::optional<std::string> consume_session(db::Session& tx, const std::string& digest, std::int64_t now);

// The first owner, set up on an empty database.
void insert_first_owner(db::Session& s, const LocalUserRow& row, const std::string& password_hash);
// Ends the session of this refresh token or access token's jti.
void end_session(db::Session& s, const std::string& user_id, const std::string& token_digest, const std::string& jti);
// Ends every session of the user.
void end_all_sessions(db::Session& s, const std::string& user_id);
// A password the user chose: nothing left to change.
void set_own_password(db::Session& s, const std::string& user_id, const std::string& password_hash);
// Marks the administrator password as changed by its owner.
void lock_admin_password(db::Session& s, std::int64_t now);

}  // namespace mervane::handlers::auth_api::queries
