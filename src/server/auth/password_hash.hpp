#pragma once
// Local passwords: Argon2id hashes in PHC string form, and the one password rule.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/failure.hpp"

namespace mervane::auth {

// "Failed to hash password: …" or "Invalid password hash: …" (a stored text
// that is not a PHC string). The routes decide what it becomes.
class PasswordHashFailure : public core::Failure {
public:
    using core::Failure::Failure;
};

inline constexpr std::size_t kMinPasswordChars = 6;

// Argon2id v19, m=19456 KiB, t=2, p=1, 16-byte random salt, 32-byte hash:
// a 97-character "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>".
std::string hash_password(std::string_view password);

// True when the password matches. The variant, version, costs and salt come
// from the stored text, so hashes made with other costs keep verifying, up to
// the ceiling below. A text that is not a PHC string throws
// PasswordHashFailure; a well-formed string of another algorithm, with
// parameters Argon2 refuses or with costs above the ceiling is simply false
// (the last without hashing anything, logged once per stored text).
bool verify_password(std::string_view password, std::string_view phc);

// The most a stored hash may ask of this PC: a small multiple of the work of
// every new hash. A check's time is its memory times its passes, however the
// two are shared out (m=77824,t=8 passes each bound of four times the own
// costs and is sixteen times the work), so the product is bounded, with the
// memory alone as the most one check holds and the lanes apart. One check of
// a text asking more (a restored row can ask for four billion passes) would
// hold a hashing place for hours, and a few of them every sign-in of the shop.
inline constexpr std::uint64_t kOwnMemoryKiB = 19456;
inline constexpr std::uint64_t kOwnPasses = 2;
inline constexpr std::uint64_t kMaxStoredWork = 4 * kOwnMemoryKiB * kOwnPasses;  // KiB times passes
inline constexpr std::uint64_t kMaxStoredMemoryKiB = 4 * kOwnMemoryKiB;
inline constexpr std::uint64_t kMaxStoredLanes = 4 * 1;

// False when the stored text names a memory, a memory times passes or a lane
// count above the ceiling; true otherwise (also for a text that is not a PHC
// string, which verify_password refuses on its own).
bool stored_hash_payable(std::string_view phc) noexcept;

// The same work as checking a password against a stored hash, against a
// fixed hash of a secret nobody knows; always false. A sign-in for a name with
// no account runs it, so the answer takes as long as for a real account and
// does not tell which names exist.
bool verify_against_dummy_hash(std::string_view password);

// How many Argon2 hashes and checks this process has run (tests: which
// requests paid for one).
std::uint64_t argon2_runs() noexcept;

// At least 6 Unicode code points; else AppError BadRequest
// "Mật khẩu phải có ít nhất 6 ký tự".
void validate_password_length(std::string_view password);

}  // namespace mervane::auth
