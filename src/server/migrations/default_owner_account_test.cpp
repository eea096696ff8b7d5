// The demo owner account: created only in demo mode and only with its
// password setting; never overwritten; its password never reaches the log.
#include "migrations/default_owner_account.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/password_hash.hpp"
#include "migrations/run_migrations.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::migrations {
namespace {

// A stored text that is no password hash (an account made by hand) matches nothing.
bool matches(std::string_view password, std::string_view stored) {
    try {
        return auth::verify_password(password, stored);
    } catch (const auth::PasswordHashFailure&) {
        // Only a stored text the verifier rejects counts as no match; another kind of exception
        // escapes and fails the test.
        return false;
    }
}

// Captures attach to the logger of this name, so it must be the one the migrations write to. With
// another name the checks for absent text would still pass, having seen nothing.
std::shared_ptr<spdlog::logger> run_log() { return logging::logger("mervane_desktop::server::db"); }

struct OwnerCase {
    const char* name;
    // Presence decides, not the value: nullopt is demo mode off, while "" and "0" both switch it
    // on.
    std::optional<std::string> demo;
    // nullopt leaves the setting out and "" sets it empty; ensure_default_owner_account treats
    // both as no password.
    std::optional<std::string> password;
    const char* existing;  // SQL run first, or ""
    const char* expected;  // the admin row after the run as "role|full_name|active|hash verifies", or "" for none
    bool warns_about_setting;
};

TEST(DefaultOwnerAccount, CreatedOnlyInDemoModeWithItsPasswordSetting) {
    const OwnerCase cases[] = {
        {"demo with password on an empty user table", "", "Mk-demo-2024", "", "owner|Quản trị viên|true|true", false},
        {"demo switched on by 0 too", "0", "Mk-demo-2024", "", "owner|Quản trị viên|true|true", false},
        {"no demo: nothing, even on an empty database", std::nullopt, "Mk-demo-2024", "", "", false},
        {"demo without the password setting: skipped with a warning", "", std::nullopt, "", "", true},
        {"demo with an empty password setting: skipped with a warning", "", "", "", "", true},
        {"an admin with another role is left as it is", "", "Mk-demo-2024",
         "INSERT INTO local_users(id, username, password_hash, full_name, role, is_active, created_at) "
         "VALUES ('u1', 'admin', 'old-hash', 'Người cũ', 'sales', FALSE, 5)",
         "sales|Người cũ|false|false", false},
        {"an owner under another name does not stop it", "", "Mk-demo-2024",
         "INSERT INTO local_users(id, username, password_hash, full_name, role, created_at) "
         "VALUES ('u1', 'chu', 'h', 'Chủ', 'owner', 5)",
         "owner|Quản trị viên|true|true", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, so an admin row left by one case cannot satisfy or block
        // the next.
        auto pool = test::fresh_database("owner_account");
        // Runs before the migrations under test, so the row is already there when
        // seed_default_admin looks for the name "admin".
        if (*c.existing) pool->acquire().exec(c.existing);
        // Both settings and the capture must exist before run_migrations, which reads the
        // environment and logs while it runs.
        test::ScopedEnv demo("MERVANE_SEED_DEMO", c.demo);
        test::ScopedEnv password(std::string(kDemoAdminPasswordSetting), c.password);
        test::LogCapture log(run_log());
        run_migrations(*pool);

        auto row = pool->acquire().query_opt(
            "SELECT role, full_name, is_active, password_hash, id, created_at, must_change_password, password_unset "
            "FROM local_users WHERE username = 'admin'");
        if (!*c.expected) {
            EXPECT_FALSE(row.has_value());
        } else {
            // The assertion leaves the whole test on failure, because the lines below dereference
            // the row.
            ASSERT_TRUE(row.has_value());
            const auto hash = row->get<std::string>(3);
            const std::string got = row->get<std::string>(0) + "|" + row->get<std::string>(1) + "|" +
                                    (row->get<bool>(2) ? "true" : "false") + "|" +
                                    (matches("Mk-demo-2024", hash) ? "true" : "false");
            EXPECT_EQ(got, c.expected);
            // An admin with id "u1" is the one inserted by hand. Another id means the seeding made
            // the row: a 26-character ULID, with two flags that its INSERT does not name and that
            // must still read false.
            if (row->get<std::string>(4) != "u1") {
                EXPECT_EQ(row->get<std::string>(4).size(), 26u);
                EXPECT_FALSE(row->get<bool>(6));
                EXPECT_FALSE(row->get<bool>(7));
                EXPECT_TRUE(log.has(spdlog::level::info, "Seeded default admin account (username: admin)"));
            }
            EXPECT_FALSE(log.mentions("Mk-demo-2024"));
            EXPECT_FALSE(log.mentions(hash));
        }
        // Compared as equality, so the warning must appear in the two cases without a usable
        // password and must be absent from the others, including the one without demo mode.
        EXPECT_EQ(log.mentions("MERVANE_DEMO_ADMIN_PASSWORD is not set"), c.warns_about_setting);
        EXPECT_TRUE(log.has(spdlog::level::info, "Database migrations applied successfully"));
    }
}

TEST(DefaultOwnerAccount, ASecondStartChangesNothing) {
    auto pool = test::fresh_database("owner_account_again");
    test::ScopedEnv demo("MERVANE_SEED_DEMO", "1");
    test::ScopedEnv password(std::string(kDemoAdminPasswordSetting), "Mk-demo-2024");
    run_migrations(*pool);
    // Changes the columns a repeated seeding would overwrite, so a reset of the password, name,
    // role or active flag would show.
    pool->acquire().exec(
        "UPDATE local_users SET password_hash = 'changed', full_name = 'Tên mới', role = 'sales', is_active = FALSE "
        "WHERE username = 'admin'");
    run_migrations(*pool);
    // Aggregates without GROUP BY return one row even if no admin is left, so query_one succeeds
    // and the count tells a lost or doubled account.
    auto row = pool->acquire().query_one(
        "SELECT COUNT(*), MIN(password_hash), MIN(full_name), MIN(role), BOOL_OR(is_active) FROM local_users "
        "WHERE username = 'admin'");
    EXPECT_EQ(row.get<std::int64_t>(0), 1);
    EXPECT_EQ(row.get<std::string>(1), "changed");
    EXPECT_EQ(row.get<std::string>(2), "Tên mới");
    EXPECT_EQ(row.get<std::string>(3), "sales");
    EXPECT_FALSE(row.get<bool>(4));
}

TEST(DefaultOwnerAccount, FailuresCarryTheirOwnText) {
    auto pool = test::fresh_database("owner_account_fail");
    // The trigger lets the existence check pass and refuses the insert, so the failure arises in
    // the last step of seed_default_admin.
    pool->acquire().exec_script(
        "CREATE FUNCTION refuse_admin() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
        "LANGUAGE plpgsql;"
        "CREATE TRIGGER refuse_admin BEFORE INSERT ON local_users FOR EACH ROW EXECUTE FUNCTION refuse_admin()");
    try {
        seed_default_admin(*pool, "Mk-demo-2024");
        FAIL() << "no error";
    } catch (const MigrationError& e) {
        // The text is the label alone; the trigger's "refused" is not part of it.
        EXPECT_STREQ(e.what(), "Failed to seed admin user");
    }
    // The whole run fails with that error, after its success line.
    test::ScopedEnv demo("MERVANE_SEED_DEMO", "");
    test::ScopedEnv password(std::string(kDemoAdminPasswordSetting), "Mk-demo-2024");
    test::LogCapture log(run_log());
    // seed_demo_data turns its own failures into warnings, but ensure_default_owner_account lets
    // the MigrationError through to the caller.
    EXPECT_THROW(run_migrations(*pool), MigrationError);
    EXPECT_TRUE(log.has(spdlog::level::info, "Database migrations applied successfully"));
}

}  // namespace
}  // namespace mervane::migrations
