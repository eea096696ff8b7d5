#pragma once
// Local passwords are stored as Argon2 PHC strings, so every stored text
// carries its own variant, version, costs and salt: hashes made with other
// costs (an older release, another tool) keep verifying.
#include <string>
#include <string_view>

namespace mervane::auth {

// Argon2id, version 19, m=19456 KiB, t=2, p=1, 16 random salt bytes, 32-byte
// hash: "$argon2id$v=19$m=19456,t=2,p=1$<22 salt chars>$<43 hash chars>"
// (97 characters). Each call draws a new salt, so one password hashed twice
// gives two texts that both verify. Throws core::Failure
// "Failed to hash password: <reason>" when the hasher fails.
std::string hash_password(std::string_view password);

// True when `phc` is an Argon2 PHC string (argon2d, argon2i or argon2id;
// version 16 or 19, 19 when absent) whose hash matches `password`; costs,
// salt, hash length and associated data come from the string itself.
// Everything else gives false: a text that is no PHC string, another
// algorithm, parameters Argon2 refuses, a mismatch. Never throws.
bool verify_password(std::string_view password, std::string_view phc);

}  // namespace mervane::auth
