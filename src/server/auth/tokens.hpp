#pragma once
// Signed access and refresh tokens (compact JWS, HS256) and the digest under
// which a refresh token is stored in its session. Pure computations: the key
// and, for tests, the current time come from the caller.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/failure.hpp"
#include "platform/core/record.hpp"

namespace mervane::auth {

// The payload of both kinds; members in the order they are written.
struct Claims {
    std::string sub;    // local user id
    std::string email;  // the account's e-mail, or its user name when it has none
    std::string role;   // role at issue time
    std::int64_t exp = 0;
    std::int64_t iat = 0;
    std::string token_type;  // "access" or "refresh"
    std::string jti;         // 32 lower-case hex digits, random
};
MERVANE_RECORD(Claims, (sub, email, role, exp, iat, token_type, jti))

using Key = std::span<const unsigned char>;

inline constexpr std::int64_t kAccessLifetime = 900;
inline constexpr std::int64_t kRefreshLifetime = 2'592'000;
inline constexpr std::int64_t kExpiryLeeway = 60;

// A token that was not signed ("Failed to sign JWT") or does not verify
// ("Invalid token: …", "Not an access token"). Its text never reaches a client.
class TokenFailure : public core::Failure {
public:
    using core::Failure::Failure;
};

// Whole Unix seconds now: the system clock, or the time a test fixed.
std::int64_t unix_now();
// Tests: every unix_now() answers `t` until cleared with nullopt.
void set_fixed_now(std::optional<std::int64_t> t);

std::string create_access_token(Key key, std::string_view user_id, std::string_view email, std::string_view role);
std::string create_refresh_token(Key key, std::string_view user_id, std::string_view email, std::string_view role);
// Same, at a given issue instant (tests of the lifetimes).
std::string create_token_at(Key key, std::string_view user_id, std::string_view email, std::string_view role,
                            std::string_view token_type, std::int64_t now);

std::string encode_jwt(Key key, const Claims& claims);
// Throws TokenFailure "Invalid token: …".
Claims decode_jwt(Key key, std::string_view token, std::int64_t now);
Claims decode_jwt(Key key, std::string_view token);
// decode_jwt, then token_type "access"; else TokenFailure "Not an access token".
Claims verify_access_token(Key key, std::string_view token, std::int64_t now);
Claims verify_access_token(Key key, std::string_view token);

// Lower-case hex SHA-256 of the text's bytes (64 characters).
std::string sha256_hex(std::string_view text);
// The same of a file's bytes, read in pieces; nullopt when it cannot be read.
std::optional<std::string> sha256_hex_of_file(const std::string& path);

}  // namespace mervane::auth
