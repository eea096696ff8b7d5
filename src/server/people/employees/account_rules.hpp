#pragma once
// The account rules that employee creation, update, password reset and
// deletion share. Each refusal is an AppError with the text the interface shows.
// The reads run on the session the caller already holds: a handler inside its
// transaction never waits for a second pooled connection.
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/app_error.hpp"

namespace mervane::db {
class Session;
class Error;
}  // namespace mervane::db

namespace mervane::handlers::employees_api {

inline constexpr std::string_view kEmployeeNotFound = "Không tìm thấy nhân viên";
inline constexpr std::string_view kNeedLoginName = "Vui lòng nhập tên đăng nhập hoặc email để nhân viên đăng nhập";
inline constexpr std::string_view kAssignPeerRole = "Không được gán vai trò ngang cấp hoặc cao cấp hơn mình";

// Trimmed and lower-cased; none when absent or blank. Accepted: 3 to 32 of
// a-z, 0-9, "." and "_"; else BadRequest.
std::optional<std::string> validate_username(const std::optional<std::string>& text);

// Trimmed and lower-cased; none when absent or blank. Accepted when it holds
// an at-sign that is neither its first nor its last character; else BadRequest.
std::optional<std::string> validate_email(const std::optional<std::string>& text);

// Conflict when another account (inactive ones included), other than
// exclude_id, has the user name or the e-mail, compared in lower case.
void check_username_email_unique(db::Session& s, std::string_view exclude_id,
                                 const std::optional<std::string>& username, const std::optional<std::string>& email);

// Forbidden when the actor acts on their own account, on the owner, or (not
// being the owner) on an admin. `action` is the verb of the refusal ("xoá").
void check_target_account(std::string_view actor_id, std::string_view actor_role, std::string_view target_id,
                          std::string_view target_role, std::string_view action);

// The account's role as stored now; "" when no account has the id.
std::string user_role(db::Session& s, std::string_view user_id);

// BadRequest "Vai trò '<key>' không tồn tại" unless a role has exactly the key.
void role_exists(db::Session& s, std::string_view role);

// Eight characters of "23456789abcdefghjkmnpqrstuvwxyz" from the system's
// cryptographic source, at least one digit and one letter: a temporary
// password an administrator can read out without 0/o or 1/l/i mix-ups.
std::string random_code();

// The refusal for a write that lost a race on the user name or e-mail
// (SQLSTATE 23505 on their constraints); none for any other failure.
std::optional<core::AppError> login_name_conflict(const db::Error& error);

}  // namespace mervane::handlers::employees_api
