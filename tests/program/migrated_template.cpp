// Every database a test clones comes from a template that the program's own
// migrations brought up to date, so handler tests see the real schema (the
// unit tests' binary, built with this file too, has no cluster at all). The
// data directory of the test binary is a temporary folder, so nothing a test
// runs (settings backups, data-directory look-ups) touches the user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "migrations/run_migrations.hpp"
#include "tests/support/pg_fixture.hpp"

namespace {

struct MigratedTemplate : ::testing::Environment {
    std::string data_dir;
    void SetUp() override {
        if (!std::getenv("MERVANE_DATA_DIR")) {
            char tmpl[] = "/tmp/mervane-test-data-XXXXXX";
            if (char* made = ::mkdtemp(tmpl)) {
                data_dir = made;
                ::setenv("MERVANE_DATA_DIR", made, 1);
            }
        }
#ifdef MERVANE_UNIT_TIER
        // The unit tests' binary has no cluster; a file that needs one moves
        // to the database binary by including the database fixtures.
        mervane::test::refuse_cluster(
            "the unit tests have no database: include tests/support/pg_fixture.hpp (or a fixture that does) "
            "so that this test file is built into mervane_tests");
#else
        mervane::test::set_template_setup(mervane::migrations::run_migrations);
#endif
    }
    void TearDown() override {
        std::error_code ec;
        if (!data_dir.empty()) std::filesystem::remove_all(data_dir, ec);
    }
};

[[maybe_unused]] auto* const migrated_template = ::testing::AddGlobalTestEnvironment(new MigratedTemplate);

}  // namespace
