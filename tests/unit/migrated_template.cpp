// Every database a test clones comes from a template that the program's own
// migrations brought up to date, so handler tests see the real schema. The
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
        mervane::test::set_template_setup(mervane::migrations::run_migrations);
    }
    void TearDown() override {
        std::error_code ec;
        if (!data_dir.empty()) std::filesystem::remove_all(data_dir, ec);
    }
};

[[maybe_unused]] auto* const migrated_template = ::testing::AddGlobalTestEnvironment(new MigratedTemplate);

}  // namespace
