/*
 * Makes and checks Argon2 password hashes in PHC text form. verify_password takes a stored text
 * through a fixed order: its shape, its algorithm, its costs, and only then the Argon2 run, so a
 * malformed or too costly text is turned away before any memory is spent on it. stored_costs reads
 * the costs both for that decision and for the log line. The state shared across calls is the run
 * counter, the set of texts already logged and the dummy hash, which is made on first use through
 * hash_password.
 */
#include "auth/password_hash.hpp"

#include <argon2.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/core/app_error.hpp"
#include "platform/logging/log.hpp"

namespace mervane::auth {

namespace {

constexpr uint32_t kTimeCost = kOwnPasses;
constexpr uint32_t kMemoryKiB = kOwnMemoryKiB;
constexpr uint32_t kLanes = 1;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kHashLen = 32;

bool is_b64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Unpadded standard base64 of a length that encodes whole bytes.
bool is_b64_field(std::string_view s) {
    // Each character carries 6 bits, so a single one left over after groups of four cannot fill a
    // byte. A 16-byte salt takes 22 characters, and 22 % 4 is 2.
    if (s.empty() || s.size() % 4 == 1) return false;
    for (char c : s)
        if (!is_b64_char(c)) return false;
    return true;
}

bool is_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool is_param_value_char(char c) { return is_b64_char(c) || c == '.' || c == '-'; }

// Returns at least one piece and keeps empty ones: "a,,b" gives "a", "" and "b". The pieces are
// views into `s` and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto p = s.find(sep, start);
        out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) return out;
        start = p + 1;
    }
}

bool is_param_list(std::string_view field) {
    for (auto pair : split(field, ',')) {
        auto eq = pair.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == pair.size()) return false;
        for (char c : pair.substr(0, eq))
            if (!is_id_char(c)) return false;
        for (char c : pair.substr(eq + 1))
            if (!is_param_value_char(c)) return false;
    }
    return true;
}

bool is_decimal(std::string_view s) {
    // Ten digits are enough for the largest 32-bit number, 4294967295.
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The shape of a PHC string: $id[$v=N][$k=v,...][$salt[$hash]]. Returns the
// reason it is not one, or an empty text.
std::string phc_shape_error(std::string_view phc) {
    if (phc.empty()) return "empty text";
    if (phc.front() != '$') return "does not begin with '$'";
    auto fields = split(phc.substr(1), '$');
    auto id = fields[0];
    if (id.empty() || id.size() > 32) return "bad identifier";
    for (char c : id)
        if (!is_id_char(c)) return "bad identifier";
    // `i` moves on only past a field that is present, so each may be left out but none may change
    // places. A full text has five fields after the first '$' and ends with `i` at 5; anything
    // beyond that is reported at the end.
    std::size_t i = 1;
    if (i < fields.size() && fields[i].starts_with("v=")) {
        if (!is_decimal(fields[i].substr(2))) return "bad version";
        ++i;
    }
    // The '=' tells parameters from a salt, as unpadded base64 has no such character.
    if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
        if (!is_param_list(fields[i])) return "bad parameters";
        ++i;
    }
    if (i < fields.size()) {
        if (!is_b64_field(fields[i])) return "bad salt";
        ++i;
    }
    if (i < fields.size()) {
        if (!is_b64_field(fields[i])) return "bad hash";
        ++i;
    }
    if (i != fields.size()) return "unexpected fields";
    return {};
}

// Atomic because hashes and checks may run on several threads at once.
std::atomic<std::uint64_t> argon2_run_count{0};

struct StoredCosts {
    std::uint64_t m = 0, t = 0, p = 0;
};

// The m, t and p the parameter field names (0 where it names none or a value
// that is no number: Argon2 refuses those by itself).
StoredCosts stored_costs(std::string_view phc) {
    StoredCosts out;
    for (auto field : split(phc, '$')) {
        // Passes over the identifier and the version; the first field left that has a '=' is the
        // parameter list, and the loop stops after it.
        if (field.find('=') == std::string_view::npos || field.starts_with("v=")) continue;
        for (auto pair : split(field, ',')) {
            const auto eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            const auto name = pair.substr(0, eq);
            const auto value = pair.substr(eq + 1);
            std::uint64_t n = 0;
            // A number too large for 64 bits becomes UINT64_MAX, so it exceeds the ceiling. Left
            // at 0, the most extreme cost would pass as the cheapest.
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec == std::errc::result_out_of_range)
                n = UINT64_MAX;
            else if (ec != std::errc() || end != value.data() + value.size())
                continue;
            if (name == "m")
                out.m = n;
            else if (name == "t")
                out.t = n;
            else if (name == "p")
                out.p = n;
        }
        break;
    }
    return out;
}

// Once per stored text (the text itself never goes to the log): a sign-in
// refused this way looks like a wrong password to the one who tried it.
void log_unpayable_once(std::string_view phc, const StoredCosts& c) {
    static std::mutex mutex;
    static std::unordered_set<std::size_t> logged;
    {
        // The lock covers the set alone and is released before the log is written.
        std::lock_guard lock(mutex);
        // Bounds the memory the set can take; after 4096 different texts nothing more is logged.
        if (logged.size() >= 4096) return;
        if (!logged.insert(std::hash<std::string_view>{}(phc)).second) return;
    }
    // A failure to log is swallowed, so the sign-in is still answered as a plain refusal.
    try {
        static const auto lg = logging::logger("mervane_desktop::server::auth_service");
        lg->warn(
            "Mật khẩu đã lưu của một tài khoản đòi chi phí băm quá sức máy (m={}, t={}, p={}; tối đa m={}, "
            "m×t={}, p={}): đăng nhập bằng tài khoản này bị từ chối như sai mật khẩu, đặt lại mật khẩu để dùng lại",
            c.m, c.t, c.p, kMaxStoredMemoryKiB, kMaxStoredWork, kMaxStoredLanes);
    } catch (...) {}
}

}  // namespace

bool stored_hash_payable(std::string_view phc) noexcept {
    try {
        // The bounds are inclusive: m=77824 with t=2 gives 155648, exactly kMaxStoredWork, and
        // passes, while t=3 does not. Splitting the text allocates, and should that fail the
        // answer is false, so the hash is not run.
        const auto c = stored_costs(phc);
        // m is at most kMaxStoredMemoryKiB here, so the product cannot overflow.
        return c.m <= kMaxStoredMemoryKiB && c.t <= kMaxStoredWork && c.m * c.t <= kMaxStoredWork &&
               c.p <= kMaxStoredLanes;
    } catch (...) {
        return false;
    }
}

std::uint64_t argon2_runs() noexcept { return argon2_run_count.load(); }

bool verify_against_dummy_hash(std::string_view password) {
    // Made once per process with the costs of every new hash, from a secret
    // nobody knows; it matches no typed password.
    static const std::string dummy = [] {
        // Runs on the first call only; callers arriving meanwhile wait for it. That call therefore
        // adds two to argon2_runs, one for making the hash and one for the check, and later calls
        // add one.
        std::array<unsigned char, 32> secret{};
        RAND_bytes(secret.data(), static_cast<int>(secret.size()));
        return hash_password(std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size()));
    }();
    verify_password(password, dummy);
    return false;
}

std::string hash_password(std::string_view password) {
    ++argon2_run_count;
    std::array<unsigned char, kSaltLen> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw PasswordHashFailure("Failed to hash password: no random salt");
    // The length includes the terminating NUL, so the buffer is cut back to the text itself after
    // hashing.
    std::size_t len = argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltLen, kHashLen, Argon2_id);
    std::string encoded(len, '\0');
    int rc = argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, password.data(), password.size(), salt.data(),
                                   salt.size(), kHashLen, encoded.data(), encoded.size());
    if (rc != ARGON2_OK) throw PasswordHashFailure(std::string("Failed to hash password: ") + argon2_error_message(rc));
    encoded.resize(std::char_traits<char>::length(encoded.c_str()));
    return encoded;
}

bool verify_password(std::string_view password, std::string_view phc) {
    // Must come first: the identifier is cut out below on the assumption that the text begins with
    // '$'.
    if (auto why = phc_shape_error(phc); !why.empty()) throw PasswordHashFailure("Invalid password hash: " + why);
    auto id = phc.substr(1, phc.find('$', 1) == std::string_view::npos ? std::string_view::npos : phc.find('$', 1) - 1);
    argon2_type type;
    if (id == "argon2id")
        type = Argon2_id;
    else if (id == "argon2i")
        type = Argon2_i;
    else if (id == "argon2d")
        type = Argon2_d;
    else
        return false;
    // Has to stand before argon2_verify, which would allocate the memory the text asks for.
    if (!stored_hash_payable(phc)) {
        log_unpayable_once(phc, stored_costs(phc));
        return false;
    }
    // The library reads its own copy up to the terminating NUL. A text without
    // a version field means version 19 to us, while the library would read 16.
    std::string stored(phc);
    // For "$argon2id$m=..." this is 9, and the text becomes "$argon2id$v=19$m=...". With an
    // identifier alone it equals the length, which both compare and insert accept.
    const std::size_t after_id = 1 + id.size();
    if (stored.compare(after_id, 3, "$v=") != 0) stored.insert(after_id, "$v=19");
    ++argon2_run_count;
    int rc = argon2_verify(stored.c_str(), password.data(), password.size(), type);
    // Any other result is false too, so parameters Argon2 refuses look the same as a wrong
    // password.
    return rc == ARGON2_OK;
}

void validate_password_length(std::string_view password) {
    std::size_t chars = 0;
    // "mật12" has 7 bytes, but the three of "ậ" count once, which makes 5 characters and is
    // refused.
    for (unsigned char c : password)
        if ((c & 0xC0) != 0x80) ++chars;  // counts lead bytes: one per code point of valid UTF-8
    if (chars < kMinPasswordChars)
        throw core::AppError::bad_request("Mật khẩu phải có ít nhất " + std::to_string(kMinPasswordChars) + " ký tự");
}

}  // namespace mervane::auth
