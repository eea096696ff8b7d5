#pragma once
// An access token with a live session, as a sign-in would leave it: the
// server serves a token only while the session holding its id exists. For
// tests and benchmarks that act as a user without going through the sign-in.
// A token for an account that does not exist gets no session (there is
// nothing to hang it on); it is refused as the account's absence.
#include <openssl/rand.h>

#include <string>

#include "auth/tokens.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::test {

inline std::string session_token(db::Pool& pool, auth::Key key, const std::string& user_id, const std::string& email,
                                 const std::string& role) {
    std::string token = auth::create_access_token(key, user_id, email, role);
    const std::string jti = auth::decode_jwt(key, token).jti;
    const std::int64_t now = auth::unix_now();
    pool.acquire().exec(
        "INSERT INTO local_sessions (id, user_id, refresh_token_hash, expires_at, created_at, access_jti)"
        " SELECT $1, $2, $3, $4, $5, $6 WHERE EXISTS (SELECT 1 FROM local_users WHERE id = $2)",
        "t" + jti.substr(0, 25), user_id, auth::sha256_hex("test-session-" + jti), now + auth::kRefreshLifetime, now,
        jti);
    return token;
}

}  // namespace mervane::test
