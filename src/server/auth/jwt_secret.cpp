/*
 * Produces the token-signing key inside a single database transaction. The rotation flag is
 * claimed first, then the stored key is read and locked, and the two results decide whether that
 * key is returned or a random one takes its place. Flag, key and session changes share the
 * transaction, so a step that throws before the commit leaves none of them behind. The hex helpers
 * translate between the key's bytes and its stored text.
 */
#include "auth/jwt_secret.hpp"

#include <openssl/rand.h>

#include <ctime>

#include "platform/core/failure.hpp"
#include "platform/core/hex.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"

namespace mervane::auth {
namespace {

const auto& jwt_secret_log() {
    static auto lg = logging::logger("mervane_desktop::server::auth_service");
    return lg;
}

// Runs a step; a failure leaves with the step's context text around its cause.
template <class F> auto step(const char* context, F&& f) {
    try {
        return f();
    } catch (...) {
        core::rethrow_with_context(context);
    }
}

std::vector<unsigned char> random_key() {
    std::vector<unsigned char> key(32);
    // RAND_bytes returns 1 only on success; on any other result the buffer must not be used as a
    // key.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) throw core::Failure("random generator failed");
    return key;
}

}  // namespace

std::optional<std::vector<unsigned char>> decode_hex(std::string_view text) {
    // An odd length cannot be split into pairs, and this check also keeps text[i + 1] in range.
    // Empty text passes and gives an empty vector, not nullopt.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = core::hex_digit_value(text[i]), lo = core::hex_digit_value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "4f" hi is 4 and lo is 15, so the byte is 4 * 16 + 15 = 79.
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

std::string encode_hex_lower(const std::vector<unsigned char>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::vector<unsigned char> load_or_rotate_jwt_secret(db::Pool& pool) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    db::Tx tx = step("Failed to begin JWT secret transaction", [&] { return pool.begin(); });
    // The insert reports one row only when the flag was absent, so true means this call claimed
    // the rotation. PostgreSQL makes a second start inserting the same key wait until the first
    // transaction ends.
    const bool rotation_is_new = step("Failed to set JWT rotation flag", [&] {
        return tx.exec(
                   "INSERT INTO app_config (key, value, updated_at) VALUES ($1, '1', $2) ON CONFLICT (key) DO NOTHING",
                   kJwtRotationFlag, now) == 1;
    });
    // FOR UPDATE holds an existing key row until the transaction ends, so no other start can
    // change it between this read and the write below.
    auto stored_row = tx.query_opt("SELECT value FROM app_config WHERE key = $1 FOR UPDATE", kJwtSecretKey);
    std::optional<std::string> stored;
    // A row whose value is NULL leaves stored empty, the same as no row at all.
    if (stored_row) stored = stored_row->get<std::optional<std::string>>(0);

    // When the flag is new the old key is not even decoded, so a damaged value is then replaced
    // instead of reported.
    if (!rotation_is_new && stored) {
        auto bytes = decode_hex(*stored);
        if (!bytes) {
            // Nothing is written: the value must be corrected by hand, and a
            // silent replacement would hide a damaged settings table.
            step("Failed to commit JWT secret transaction", [&] { tx.commit(); });
            throw core::Failure("Failed to decode stored JWT secret");
        }
        if (bytes->size() == 32) {
            step("Failed to commit JWT secret transaction", [&] { tx.commit(); });
            return *bytes;
        }
        // A key of any other length was never written by this program; signing
        // with it would weaken every token, so it is replaced like a rotation.
        jwt_secret_log()->warn("Stored JWT secret has {} bytes instead of 32 — replacing it", bytes->size());
    }

    auto key = random_key();
    step("Failed to store JWT secret", [&] {
        tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, $3)\n"
                "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = EXCLUDED.updated_at",
                kJwtSecretKey, encode_hex_lower(key), now);
    });
    // Runs only when a former key existed; with none stored, the session rows are left alone.
    if (stored) step("Failed to clear sessions after JWT rotation", [&] { tx.exec("DELETE FROM local_sessions"); });
    step("Failed to commit JWT secret transaction", [&] { tx.commit(); });
    // Logged after the commit, so a failed commit never announces a new key.
    if (stored)
        jwt_secret_log()->warn("Rotated JWT secret once ({}) — all sessions must log in again", kJwtRotationFlag);
    else
        jwt_secret_log()->info("Generated new JWT secret and stored in database");
    return key;
}

}  // namespace mervane::auth
