#include "migrations/default_owner_account.hpp"

#include <cstdlib>
#include <exception>
#include <string>

#include "auth/password_hash.hpp"
#include "migrations/migration_error.hpp"
#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"

namespace mervane::migrations {

void seed_default_admin(db::Pool& pool, std::string_view initial_password) {
    std::string hash;
    try {
        hash = auth::hash_password(initial_password);
    } catch (const std::exception& e) {
        throw MigrationError("Hash password failed: " + std::string(e.what()));
    }
    const bool exists = labelled("Failed to check admin user", [&] {
        return pool.acquire()
            .query_one("SELECT EXISTS(SELECT 1 FROM local_users WHERE username = 'admin')")
            .get<bool>(0);
    });
    if (exists) return;
    // No lock between the check and the insert: an "admin" created meanwhile
    // makes the insert fail on the unique user name, which stops the run.
    labelled("Failed to seed admin user", [&] {
        pool.acquire().exec(
            "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at) "
            "VALUES ($1, 'admin', $2, 'Quản trị viên', 'owner', TRUE, $3)",
            core::new_ulid(), hash, unix_now());
    });
    migration_log()->info("Seeded default admin account (username: admin)");
}

void ensure_default_owner_account(db::Pool& pool) {
    // Without the setting there is no password to give the account: the demo
    // data still loads, and the first owner is registered as on any
    // installation. An empty value is no password either.
    const char* password = std::getenv(std::string(kDemoAdminPasswordSetting).c_str());
    if (password == nullptr || *password == '\0') {
        migration_log()->warn("{} is not set: the default admin account of the demo data is not created",
                              kDemoAdminPasswordSetting);
        return;
    }
    seed_default_admin(pool, password);
}

}  // namespace mervane::migrations
