#pragma once
// The token-signing key: 32 random bytes kept in app_config as 64 lowercase
// hex characters. Made once per database, replaced once by the one-time
// rotation flag, read at every other start.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::db {
class Pool;
}

namespace mervane::auth {

inline constexpr std::string_view kJwtSecretKey = "jwt_secret";
inline constexpr std::string_view kJwtRotationFlag = "jwt_secret_rotated_0164";

// Loads the key, storing a new one when none is stored, when this start sets
// the rotation flag, or when the stored one is not a 32-byte key. Replacing a
// stored key ends every session. Throws core::Failure with context texts.
std::vector<unsigned char> load_or_rotate_jwt_secret(db::Pool& pool);

// Hex of either case, two characters per byte; nothing for odd length or a
// character outside 0-9, a-f, A-F.
std::optional<std::vector<unsigned char>> decode_hex(std::string_view text);
std::string encode_hex_lower(const std::vector<unsigned char>& bytes);

}  // namespace mervane::auth
