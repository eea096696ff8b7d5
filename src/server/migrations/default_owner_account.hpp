#pragma once
// The ready-made owner account of demonstration installations: user name
// "admin", role owner. Its initial password is the installation setting
// MERVANE_DEMO_ADMIN_PASSWORD; the program has no built-in one and never logs it.
#include <optional>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::migrations {

inline constexpr std::string_view kDemoAdminPasswordSetting = "MERVANE_DEMO_ADMIN_PASSWORD";

// Creates the account when no account is named "admin" (whatever its role);
// an existing one is left exactly as it is. Throws MigrationError: "Hash
// password failed: <hasher's text>", "Failed to check admin user" or "Failed
// to seed admin user" (with the database error as cause).
void seed_default_admin(db::Pool& pool, std::string_view initial_password);

}  // namespace mervane::migrations
