/*
 * Defines the JSON shapes that the auth handlers read and write, each struct paired with a
 * MERVANE_RECORD list of its fields. A handler parses the body into a request struct and answers
 * with tokens, a message or a view of the user. The three user views grow step by step: the stored
 * row, then the forced-change flag, then the unset-password flag. A new field has to be added to
 * the struct, its list and any function that fills the struct by position.
 */
#pragma once
// Request and answer records of the routes under /api/auth.
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/record.hpp"

namespace mervane::handlers::auth_api {

struct LoginRequest {
    std::string username;  // user name or e-mail, any case, any surrounding space
    std::string password;  // exactly as typed
};
MERVANE_RECORD(LoginRequest, (username, password))

struct RegisterRequest {
    std::string username;
    std::string password;
    std::string full_name;
    std::optional<std::string> role;  // accepted and ignored: the first account is the owner
    // Normalised at registration; a blank one is stored as no e-mail.
    std::optional<std::string> email;
};
MERVANE_RECORD(RegisterRequest, (username, password, full_name, role, email))

struct RefreshRequest {
    // Logout reads this record too, but there an unusable body ends all of the user's sessions
    // instead of being refused.
    std::string refresh_token;
};
MERVANE_RECORD(RefreshRequest, (refresh_token))

struct ChangePasswordRequest {
    // Not checked while the account is still marked password_unset.
    std::string old_password;
    std::string new_password;
};
MERVANE_RECORD(ChangePasswordRequest, (old_password, new_password))

struct CloudTokenRequest {
    std::string license_token;
    std::optional<std::string> full_name;
};
MERVANE_RECORD(CloudTokenRequest, (license_token, full_name))

struct RecoverOwnerRequest {
    std::string license_token;
    std::string new_password;
};
MERVANE_RECORD(RecoverOwnerRequest, (license_token, new_password))

// The user as the auth routes show it.
struct LocalUserRow {
    // Registration fills this struct by position, so the field order matters.
    std::string id;
    std::string username;  // "" when the column is NULL
    std::optional<std::string> email;
    std::string full_name;
    std::string role;
    bool is_active = true;
    std::int64_t created_at = 0;
};
MERVANE_RECORD(LocalUserRow, (id, username, email, full_name, role, is_active, created_at))

struct UserProfile {
    std::string id;
    std::string username;
    std::optional<std::string> email;
    std::string full_name;
    std::string role;
    bool is_active = true;
    std::int64_t created_at = 0;
    bool must_change_password = false;
};
MERVANE_RECORD(UserProfile, (id, username, email, full_name, role, is_active, created_at, must_change_password))

// The profile with the "no own password yet" flag (current profile, cloud sign-in).
struct FullProfile {
    std::string id;
    std::string username;
    std::optional<std::string> email;
    std::string full_name;
    std::string role;
    bool is_active = true;
    std::int64_t created_at = 0;
    // This flag and the next are filled by position in full_profile(); swapping them would still
    // compile and exchange their meaning.
    bool must_change_password = false;
    bool password_unset = false;
};
MERVANE_RECORD(FullProfile,
               (id, username, email, full_name, role, is_active, created_at, must_change_password, password_unset))

struct AuthResponse {
    std::string access_token;
    std::string refresh_token;
    LocalUserRow user;
};
MERVANE_RECORD(AuthResponse, (access_token, refresh_token, user))

struct LoginResponse {
    std::string access_token;
    std::string refresh_token;
    UserProfile user;
};
MERVANE_RECORD(LoginResponse, (access_token, refresh_token, user))

struct CloudLoginResponse {
    std::string access_token;
    std::string refresh_token;
    FullProfile user;
};
MERVANE_RECORD(CloudLoginResponse, (access_token, refresh_token, user))

struct StatusAnswer {
    // True while no user exists.
    bool needs_setup = false;
};
MERVANE_RECORD(StatusAnswer, (needs_setup))

struct MessageAnswer {
    std::string message;
};
MERVANE_RECORD(MessageAnswer, (message))

struct ChangePasswordAnswer {
    // A new pair is needed because the password change ends all earlier sessions.
    std::string access_token;
    std::string message;
    std::string refresh_token;
};
MERVANE_RECORD(ChangePasswordAnswer, (access_token, message, refresh_token))

struct RecoveredOwner {
    std::string username;
    std::string cloud_email;
};
MERVANE_RECORD(RecoveredOwner, (username, cloud_email))

struct RecoveryAnswer {
    // Puts the result under a "data" key, unlike the other answers here.
    RecoveredOwner data;
};
MERVANE_RECORD(RecoveryAnswer, (data))

UserProfile user_profile(const LocalUserRow& row, bool must_change_password);
FullProfile full_profile(const LocalUserRow& row, bool must_change_password, bool password_unset);

}  // namespace mervane::handlers::auth_api
