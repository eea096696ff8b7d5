// The migration run of a program start: it leaves the schema batches out only
// when the last complete run was made with the program's own SQL texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "migrations/run_migrations.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

constexpr const char* kRecordKey = "migration_sql_applied";

std::int64_t start_run_count(db::Pool& pool, const std::string& sql) {
    return pool.acquire().query_one(sql).get<std::int64_t>(0);
}

std::optional<std::string> start_run_record(db::Pool& pool) {
    auto row = pool.acquire().query_opt("SELECT value FROM app_config WHERE key = $1", std::string(kRecordKey));
    if (!row) return std::nullopt;
    return row->get<std::string>(0);
}

// Damage a batch would repair (an index of the lookup batch dropped) and a
// receipt without lines, as an older release left it, that only the
// voucher-line backfill gives its line.
constexpr const char* kDamage = "DROP INDEX idx_netting_allocations_order;"
                                "INSERT INTO receipts (id, receipt_no, receipt_date, account_id, amount, created_at) "
                                "VALUES ('r1', 'PT1', 1, 'seed_acc_tm', 10, 1);"
                                "DELETE FROM receipt_lines;";

constexpr const char* kIndexCount = "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'idx_netting_allocations_order'";

struct StartRunCase {
    const char* name;
    const char* record_sql;  // what happens to the record after the complete run
    bool batches_run;
};

TEST(StartMigrations, BatchesRunUnlessTheRecordNamesTheseTexts) {
    const StartRunCase cases[] = {
        {"the record of this program's texts", "", false},
        {"no record (an older release)", "DELETE FROM app_config WHERE key = 'migration_sql_applied'", true},
        {"the record of other texts",
         "UPDATE app_config SET value = '0000000000000000' WHERE key = 'migration_sql_applied'", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = test::fresh_database("start_migrations");
        const auto current = start_run_record(*pool);
        ASSERT_TRUE(current);
        EXPECT_EQ(current->size(), 16u);
        pool->acquire().exec_script(std::string(kDamage) + c.record_sql);

        run_start_migrations(*pool);
        const std::int64_t expected = c.batches_run ? 1 : 0;
        EXPECT_EQ(start_run_count(*pool, kIndexCount), expected);
        EXPECT_EQ(start_run_count(*pool, "SELECT COUNT(*) FROM receipt_lines WHERE voucher_id = 'r1' AND mirror"),
                  expected);
        EXPECT_EQ(start_run_record(*pool), current);
    }
}

TEST(StartMigrations, ARunThatStopsHalfWayLeavesNoRecordSoTheNextStartRunsEverything) {
    auto pool = test::fresh_database("start_migrations_stopped");
    const auto current = start_run_record(*pool);
    pool->acquire().exec_script(std::string(kDamage) +
                                "ALTER TABLE netting_allocations RENAME COLUMN order_id TO order_ref");
    EXPECT_THROW(run_migrations(*pool), MigrationError);
    EXPECT_EQ(start_run_record(*pool), std::nullopt);

    pool->acquire().exec("ALTER TABLE netting_allocations RENAME COLUMN order_ref TO order_id");
    run_start_migrations(*pool);
    EXPECT_EQ(start_run_count(*pool, kIndexCount), 1);
    EXPECT_EQ(start_run_count(*pool, "SELECT COUNT(*) FROM receipt_lines WHERE voucher_id = 'r1' AND mirror"), 1);
    EXPECT_EQ(start_run_record(*pool), current);
}

}  // namespace
}  // namespace mervane::migrations
