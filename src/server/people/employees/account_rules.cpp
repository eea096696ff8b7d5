/*
 * Checks the login names, roles and targets of account changes, and draws temporary passwords. The
 * validators hand back normalised text, and the uniqueness check depends on that, because its SQL
 * lower-cases the stored column but not the parameter. A name can still be taken between that
 * check and the write; login_name_conflict then turns the database error into the same refusal.
 * Nothing is cached here: stored names and roles are read through the caller's session on each
 * call.
 */
#include "people/employees/account_rules.hpp"

#include <openssl/rand.h>

#include "auth/login_name.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/error.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::employees_api {

using core::AppError;

namespace {

// The id <> $2 part lets an account keep its own name on update; without it, saving an unchanged
// name would count as taken.
constexpr db::NamedStatement kEmployeesCountUsernameTaken{
    "employees.count_username_taken", "SELECT COUNT(*) FROM local_users WHERE LOWER(username) = $1 AND id <> $2"};
constexpr db::NamedStatement kEmployeesCountEmailTaken{
    "employees.count_email_taken", "SELECT COUNT(*) FROM local_users WHERE LOWER(email) = $1 AND id <> $2"};
constexpr db::NamedStatement kEmployeesUserRole{"employees.user_role", "SELECT role FROM local_users WHERE id = $1"};
constexpr db::NamedStatement kEmployeesRoleExists{"employees.role_exists",
                                                  "SELECT EXISTS(SELECT 1 FROM roles WHERE key = $1)"};

constexpr std::string_view kUsernameRule =
    "Tên đăng nhập 3–32 ký tự, chỉ gồm chữ không dấu, số, dấu chấm hoặc gạch dưới";
constexpr std::string_view kUsernameTaken = "Tên đăng nhập đã tồn tại";
constexpr std::string_view kEmailTaken = "Email đã tồn tại";

bool is_username_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'; }

// A whole number in [0, n), unbiased: bytes from the top partial block are
// drawn again instead of folding onto the small results.
unsigned uniform_below(unsigned n) {
    // n must lie in 1 to 256. The limit is the largest multiple of n that fits in 256: for n = 3
    // it is 255, so byte 255 is redrawn and each result has 85 bytes behind it; for n = 8 it is
    // 256 and no byte is refused.
    const unsigned limit = 256 - 256 % n;
    for (;;) {
        unsigned char b = 0;
        // A failed draw must throw, because b would still hold its initial 0 and yield a
        // predictable character.
        if (RAND_bytes(&b, 1) != 1) throw core::Failure("random_code: the system random source failed");
        if (b < limit) return b % n;
    }
}

// The pattern must contain "{}"; the first one is replaced and any later one stays as text.
std::string fill(std::string_view pattern, std::string_view action) {
    std::string out;
    auto at = pattern.find("{}");
    out.append(pattern.substr(0, at)).append(action).append(pattern.substr(at + 2));
    return out;
}

}  // namespace

std::optional<std::string> validate_username(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string name = auth::normalise_login_name(*text);
    if (name.empty()) return std::nullopt;
    // size() counts bytes, which equals characters for an accepted name since the allowed set is
    // ASCII. An accented letter takes several bytes and fails the character test anyway.
    bool ok = name.size() >= 3 && name.size() <= 32;
    for (char c : name) ok = ok && is_username_char(c);
    if (!ok) throw AppError::bad_request(std::string(kUsernameRule));
    return name;
}

std::optional<std::string> validate_email(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string email = auth::normalise_login_name(*text);
    if (email.empty()) return std::nullopt;
    // Sign-in refuses longer names unread; such an account could never sign in.
    if (email.size() > auth::kMaxLoginNameBytes || email.find('@') == std::string::npos || email.front() == '@' ||
        email.back() == '@')
        throw AppError::bad_request("Email không hợp lệ");
    return email;
}

void check_username_email_unique(db::Session& s, std::string_view exclude_id,
                                 const std::optional<std::string>& username, const std::optional<std::string>& email) {
    if (username && s.query_one(kEmployeesCountUsernameTaken, *username, exclude_id).get<std::int64_t>(0) > 0)
        throw AppError::conflict(std::string(kUsernameTaken));
    if (email && s.query_one(kEmployeesCountEmailTaken, *email, exclude_id).get<std::int64_t>(0) > 0)
        throw AppError::conflict(std::string(kEmailTaken));
}

void check_target_account(std::string_view actor_id, std::string_view actor_role, std::string_view target_id,
                          std::string_view target_role, std::string_view action) {
    // The order decides the text: an owner acting on themselves matches this rule and the next,
    // and is told about their own account.
    if (actor_id == target_id) throw AppError::forbidden(fill("Không thể {} tài khoản của chính mình", action));
    if (target_role == "owner") throw AppError::forbidden(fill("Không thể {} tài khoản chủ doanh nghiệp", action));
    if (target_role == "admin" && actor_role != "owner")
        throw AppError::forbidden(fill("Chỉ chủ doanh nghiệp mới được {} tài khoản Admin", action));
}

std::string user_role(db::Session& s, std::string_view user_id) {
    auto row = s.query_opt(kEmployeesUserRole, user_id);
    return row ? row->get<std::string>(0) : std::string();
}

void role_exists(db::Session& s, std::string_view role) {
    if (!s.query_one(kEmployeesRoleExists, role).get<bool>(0))
        throw AppError::bad_request(fill("Vai trò '{}' không tồn tại", role));
}

std::string random_code() {
    static constexpr std::string_view kDigits = "23456789";
    static constexpr std::string_view kLetters = "abcdefghjkmnpqrstuvwxyz";
    for (;;) {
        std::string code;
        bool digit = false, letter = false;
        for (int i = 0; i < 8; ++i) {
            // One position in three becomes a digit on average. Drawing from a single joined
            // alphabet would give 8 in 31, about one in four.
            if (uniform_below(3) == 0) {
                code += kDigits[uniform_below(kDigits.size())];
                digit = true;
            } else {
                code += kLetters[uniform_below(kLetters.size())];
                letter = true;
            }
        }
        // A code lacking either kind is thrown away whole, so no position is forced to be a digit
        // or a letter. About 4% of draws are all letters, (2/3)^8, so the loop rarely repeats.
        if (digit && letter) return code;
    }
}

std::optional<AppError> login_name_conflict(const db::Error& error) {
    if (!error.is_unique_violation()) return std::nullopt;
    // The constraint names must match the schema exactly; after a rename there, the lost race
    // would no longer be recognised and the function would return none.
    if (error.constraint() == "local_users_username_key") return AppError::conflict(std::string(kUsernameTaken));
    if (error.constraint() == "local_users_email_key") return AppError::conflict(std::string(kEmailTaken));
    return std::nullopt;
}

}  // namespace mervane::handlers::employees_api
