// Every database a test clones comes from a template that the program's own
// migrations brought up to date, so handler tests see the real schema.
#include <gtest/gtest.h>

#include "migrations/run_migrations.hpp"
#include "tests/support/pg_fixture.hpp"

namespace {

struct MigratedTemplate : ::testing::Environment {
    void SetUp() override { mervane::test::set_template_setup(mervane::migrations::run_migrations); }
};

[[maybe_unused]] auto* const migrated_template = ::testing::AddGlobalTestEnvironment(new MigratedTemplate);

}  // namespace
