// The whole migration run against real databases: fresh, re-run, older,
// racing, and with faults injected into single steps.
#include "migrations/run_migrations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "migrations/demo_switch.hpp"
#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/empty_database.hpp"
#include "tests/support/log_capture.hpp"

namespace mervane::migrations {
namespace {

using spdlog::level::info;
using spdlog::level::warn;

// Logged once the schema steps are through and before the closing steps, so finding it proves that
// no schema step stopped the run.
constexpr const char* kSuccess = "Database migrations applied successfully";

std::shared_ptr<spdlog::logger> runner_log() { return logging::logger("mervane_desktop::server::db"); }

// Everything a migration could change in the schema, plus the settings and
// marker rows, one line per object.
std::vector<std::string> catalogue(db::Pool& pool) {
    // Every query yields one text column. In SQL a NULL operand turns a whole concatenation into
    // NULL, hence the COALESCE around the column default. Column positions and the updated_at of
    // settings are part of the lines, so a reordered column or a marker written again with a new
    // time counts as a change.
    static const char* const queries[] = {
        "SELECT 'column ' || table_name || '.' || column_name || ' #' || ordinal_position || ' ' || data_type"
        " || ' ' || is_nullable || ' ' || COALESCE(column_default, '-')"
        " FROM information_schema.columns WHERE table_schema = 'public'",
        "SELECT 'index ' || indexdef FROM pg_indexes WHERE schemaname = 'public'",
        "SELECT 'constraint ' || conrelid::regclass::text || ' ' || conname || ' ' || pg_get_constraintdef(oid)"
        " FROM pg_constraint WHERE connamespace = 'public'::regnamespace",
        "SELECT 'extension ' || extname || ' ' || extversion FROM pg_extension",
        "SELECT 'trigger ' || tgrelid::regclass::text || ' ' || tgname FROM pg_trigger WHERE NOT tgisinternal",
        "SELECT 'function ' || oid::regprocedure::text || ' ' || md5(prosrc) FROM pg_proc"
        " WHERE pronamespace = 'public'::regnamespace",
        "SELECT 'config ' || key || '=' || value || ' @' || updated_at FROM app_config",
    };
    std::vector<std::string> out;
    auto conn = pool.acquire();
    for (const char* q : queries)
        for (auto row : conn.query(q)) out.push_back(row.get<std::string>(0));
    // The queries have no ORDER BY, so the server may return rows in another order each time;
    // sorted lines let two catalogues be compared with ==.
    std::sort(out.begin(), out.end());
    return out;
}

// Gives nullopt only when the row is missing, which tells a step that never left its marker from
// one that left some value.
std::optional<std::string> runner_marker(db::Pool& pool, const std::string& key) {
    auto row = pool.acquire().query_opt("SELECT value FROM app_config WHERE key = $1", key);
    if (!row) return std::nullopt;
    return row->get<std::string>(0);
}

// A trigger that refuses to write one app_config key: a fault in exactly the
// step that writes that marker.
void refuse_marker(db::Pool& pool, const std::string& key) {
    // The exception aborts the transaction that writes the marker, so the step's own work is
    // rolled back with it; other keys pass through RETURN NEW. The key is spliced into the SQL as
    // a trigger argument, so it must not contain a quote. Replacing the function and dropping an
    // earlier trigger lets a test call this again with another key.
    pool.acquire().exec_script("CREATE OR REPLACE FUNCTION refuse_marker() RETURNS trigger AS $$ BEGIN "
                               "IF NEW.key = TG_ARGV[0] THEN RAISE EXCEPTION 'refused %', NEW.key; END IF; RETURN NEW; "
                               "END $$ LANGUAGE plpgsql; "
                               "DROP TRIGGER IF EXISTS refuse_marker ON app_config; "
                               "CREATE TRIGGER refuse_marker BEFORE INSERT OR UPDATE ON app_config "
                               "FOR EACH ROW EXECUTE FUNCTION refuse_marker('" +
                               key + "')");
}

void allow_markers(db::Pool& pool) {
    // The trigger goes first because PostgreSQL refuses to drop a function that a trigger still
    // depends on. There is no IF EXISTS, so this fails unless refuse_marker ran before.
    pool.acquire().exec_script("DROP TRIGGER refuse_marker ON app_config; DROP FUNCTION refuse_marker()");
}

std::shared_ptr<db::Pool> migrated_database(const std::string& name) {
    auto pool = test::empty_database(name);
    run_migrations(*pool);
    return pool;
}

TEST(RunMigrations, FreshDatabaseMigratesAndASecondRunChangesNothing) {
    auto pool = test::empty_database("migrate_fresh");
    test::LogCapture log(runner_log());
    run_migrations(*pool);
    EXPECT_TRUE(log.has(info, kSuccess));

    // Taken after the first run, as the state the second one must reproduce line by line.
    auto first = catalogue(*pool);
    for (const char* object :
         {"extension unaccent 1.1", "index CREATE UNIQUE INDEX idx_local_users_code ON "
                                    "public.local_users USING btree (code) WHERE (code IS NOT NULL)"})
        EXPECT_NE(std::find(first.begin(), first.end(), object), first.end()) << object;
    // The one-shot markers whose value does not depend on what they found.
    for (auto [key, value] : {std::pair{"perm_viewonly_repair_v1", "true"},
                              {"perm_grant_defaults_v2", "true"},
                              {"perm_all_sales_v2", "true"},
                              {"mig_refund_deposit_v1", "1"},
                              {"mig_deposit_qty_v1", "1"}}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(runner_marker(*pool, key), value);
    }

    // This entry point never skips the schema batches, so every SQL text is sent again to a
    // database that already has its objects. The run deletes its record of the applied texts and
    // writes it back with the time it had, which is why even the updated_at values must match.
    run_migrations(*pool);
    EXPECT_EQ(catalogue(*pool), first);
}

TEST(RunMigrations, OlderDatabaseGainsMissingColumns) {
    auto pool = test::empty_database("migrate_older");
    // The table exists before the run, with a mandatory e-mail and without the columns read below.
    // The run therefore has to alter it in place and keep its row.
    pool->acquire().exec_script(
        "CREATE TABLE local_users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL, "
        "full_name TEXT NOT NULL, role TEXT NOT NULL DEFAULT 'employee', is_active BOOLEAN NOT NULL DEFAULT TRUE, "
        "kpi_target DOUBLE PRECISION DEFAULT 0, created_at BIGINT NOT NULL);"
        "INSERT INTO local_users(id, email, password_hash, full_name, created_at) "
        "VALUES ('u1', 'chu@shop.vn', 'h', 'Chủ', 10);");
    run_migrations(*pool);
    auto row = pool->acquire().query_one(
        "SELECT code, username IS NULL, must_change_password, password_unset FROM local_users WHERE id = 'u1'");
    // The existing user is given a code, but no username, and neither password flag is raised for
    // an account that already had a password.
    EXPECT_EQ(row.get<std::string>(0), "NV0001");
    EXPECT_TRUE(row.get<bool>(1));
    EXPECT_FALSE(row.get<bool>(2));
    EXPECT_FALSE(row.get<bool>(3));
    // The e-mail address became optional.
    pool->acquire().exec(
        "INSERT INTO local_users(id, password_hash, full_name, created_at) VALUES ('u2', 'h', 'B', 11)");
}

struct RunnerOneShotCase {
    // The marker row that both identifies the step and is the write made to fail.
    const char* key;
    // Only the start of the warning; the run appends the text of the current error to it.
    const char* failure_text;
};

// A failing one-shot permission step is logged, the run still succeeds, and
// the step runs again at the next start.
TEST(RunMigrations, FailingOneShotPermissionStepIsLoggedAndRetried) {
    const RunnerOneShotCase cases[] = {
        {"perm_viewonly_repair_v1", "Vá quyền chỉ-xem lỗi (bỏ qua): "},
        {"perm_grant_defaults_v2", "Cấp bù quyền mặc định lỗi (bỏ qua): "},
        {"perm_defaults_v3", "Chuyển quyền mặc định v3 lỗi (bỏ qua): "},
        {"perm_all_sales_v2", "Cấp quyền xem số bán hàng mọi NV lỗi (bỏ qua): "},
        {"perm_roles_v4", "Thêm vai trò Kế toán trưởng/Phó phòng lỗi (bỏ qua): "},
    };
    // One database serves all cases, which works because each case ends with a successful run that
    // puts its marker back.
    auto pool = migrated_database("one_shot_failure");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Without this the step would find its marker, do nothing and never reach the refused
        // write. The deletion itself is not hindered by the trigger, which fires on INSERT and
        // UPDATE.
        pool->acquire().exec("DELETE FROM app_config WHERE key = $1", std::string(c.key));
        refuse_marker(*pool, c.key);
        {
            test::LogCapture log(runner_log());
            EXPECT_NO_THROW(run_migrations(*pool));
            auto entries = log.entries();
            // The first warning of the run is the one examined, so a warning from any earlier step
            // would fail the prefix check below.
            auto it = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.level == warn; });
            ASSERT_NE(it, entries.end());
            EXPECT_EQ(it->text.rfind(c.failure_text, 0), 0u) << it->text;
            // The refusal text names the key, which proves that the warning comes from the
            // injected error and not from some other failure of the same step.
            EXPECT_NE(it->text.find(std::string("refused ") + c.key), std::string::npos) << it->text;
            EXPECT_TRUE(log.has(info, kSuccess));
        }
        // No marker may survive the failure, or the next start would take the step for done.
        EXPECT_EQ(runner_marker(*pool, c.key), std::nullopt);

        allow_markers(*pool);
        run_migrations(*pool);
        // Only presence is checked, since the value differs by step: some markers hold the keys
        // the step collected, others a plain true.
        EXPECT_NE(runner_marker(*pool, c.key), std::nullopt);
    }
}

// The one-shot step takes its lock before it reads its marker: while another
// transaction holds the lock the run waits, and once that transaction has
// committed the marker the step finds it and does nothing.
TEST(RunMigrations, OneShotWaitsForItsLockThenFindsTheMarker) {
    auto pool = migrated_database("one_shot_lock");
    // Static, so the lambda below can count without a capture. A static keeps its value if the
    // test is repeated in one process, hence the reset on the next line.
    static int work_runs = 0;
    work_runs = 0;
    const OneShot step{"test_one_shot_v1", 7432099, OneShot::Marker::collected_keys,
                       [](db::Tx&, std::int64_t) -> std::vector<std::string> {
                           ++work_runs;
                           return {"a"};
                       }};
    db::PoolOptions o;
    // One connection for the transaction that holds the lock and one for the watcher, both in use
    // at the same time.
    o.max_connections = 2;
    // A pool of its own keeps these two connections from competing with the one the step needs.
    auto holder_pool = db::Pool::open(pool->settings(), o);
    db::Tx holder = holder_pool->begin();
    holder.advisory_lock(step.lock);
    // Still uncommitted, so no other connection can see this marker yet. A step that read its
    // marker before taking the lock would find none and do the work.
    holder.exec("INSERT INTO app_config(key, value, updated_at) VALUES ('test_one_shot_v1', 'other run', 1)");

    // An exception that leaves a thread's function ends the process, so it is carried out and
    // checked after the join.
    std::exception_ptr failure;
    std::thread run([&] {
        try {
            run_one_shot(*pool, step);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Wait until the step queues behind our lock (the test fails by timeout,
    // not by measuring time, if it never does).
    auto watcher = holder_pool->acquire();
    // PostgreSQL shows a one-number advisory key split in two: the high half in classid, here 0,
    // the low half in objid, and objsubid 1; the two-number space has objsubid 2. A row not
    // granted is the step waiting.
    while (watcher
               .query_one("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND classid = 0 "
                          "AND objid = 7432099 AND objsubid = 1 AND NOT granted")
               .get<std::int64_t>(0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The commit releases the lock and makes the marker visible together, so the step cannot get
    // the one without seeing the other.
    holder.commit();
    run.join();

    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(work_runs, 0);
    EXPECT_EQ(runner_marker(*pool, "test_one_shot_v1"), "other run");

    // Without a marker the work runs once and leaves its keys as the marker.
    pool->acquire().exec("DELETE FROM app_config WHERE key = 'test_one_shot_v1'");
    // The first call returns the keys its work collected, the second finds the marker and returns
    // nothing; the count of 1 confirms that the work was not repeated.
    EXPECT_EQ(run_one_shot(*pool, step), std::vector<std::string>{"a"});
    EXPECT_TRUE(run_one_shot(*pool, step).empty());
    EXPECT_EQ(work_runs, 1);
    EXPECT_EQ(runner_marker(*pool, "test_one_shot_v1"), "a");
}

// Two starts racing on one database: both succeed and the result is the same
// as one run alone.
TEST(RunMigrations, TwoConcurrentRunsOnOneDatabase) {
    auto alone = migrated_database("concurrent_reference");
    auto reference = catalogue(*alone);
    alone.reset();

    auto first = test::empty_database("concurrent_runs");
    db::PoolOptions o;
    // A run keeps one connection for its run lock and borrows another for its steps, so two are
    // just enough; a step that needed a third at the same time could not get it here.
    o.max_connections = 2;
    // A separate pool on the same database stands for a second program start.
    auto second = db::Pool::open(first->settings(), o);
    std::exception_ptr failures[2];
    std::thread a([&] {
        try {
            run_migrations(*first);
        } catch (...) {
            failures[0] = std::current_exception();
        }
    });
    std::thread b([&] {
        try {
            run_migrations(*second);
        } catch (...) {
            failures[1] = std::current_exception();
        }
    });
    a.join();
    b.join();
    // On failure the whole nested error is printed, as the step's label alone would not tell the
    // cause.
    for (auto& f : failures) EXPECT_EQ(f, nullptr) << core::full_report(f);

    // Markers carry their run's clock, so compare them without it.
    auto strip_times = [](std::vector<std::string> lines) {
        // A line such as "config perm_all_sales_v2=true @17" becomes "config
        // perm_all_sales_v2=true". Searching from the end cuts at the time even when the value
        // itself contains " @". Lines of other kinds are compared whole.
        for (auto& l : lines)
            if (l.rfind("config ", 0) == 0) l = l.substr(0, l.rfind(" @"));
        return lines;
    };
    EXPECT_EQ(strip_times(catalogue(*first)), strip_times(reference));
}

struct RunnerStopCase {
    const char* name;
    // False when the fault has to be there before the first schema batch, true when it concerns a
    // step of an already migrated database.
    bool migrate_first;
    const char* fault;     // SQL that breaks the step
    const char* label;     // the run's error
    const char* sqlstate;  // of its cause
    const char* applied;   // TRUE: what earlier steps did stays
    const char* not_run;   // TRUE: later steps did not run
    const char* repair;    // SQL that removes the fault
    const char* one_shot;  // the one-shot the case needs, or nullptr
};

// A stopping failure ends the run with the step's label over the database
// error; earlier steps stay applied, later ones do not run, and once the cause
// is gone the next run completes.
TEST(RunMigrations, StoppingFailureReportsTheStepLabel) {
    // In the first case a customers table with nothing but an id is in the way, and SQLSTATE 42703
    // is PostgreSQL's undefined column; P0001 is what RAISE EXCEPTION gives. The refund case
    // deletes both markers: the deposit repair comes after the refund links, so its marker staying
    // away shows that the run really stopped. The third case deletes only the repair's own marker
    // and leaves the refund one in place.
    const RunnerStopCase cases[] = {
        {"the base schema batch applies nothing when one statement fails", false,
         "CREATE TABLE customers (id TEXT PRIMARY KEY)", "Failed to run migrations", "42703",
         "to_regclass('customers') IS NOT NULL",
         "to_regclass('local_users') IS NULL AND NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'unaccent')",
         "DROP TABLE customers", nullptr},
        {"writing the refund marker", true,
         "DELETE FROM app_config WHERE key IN ('mig_refund_deposit_v1', 'mig_deposit_qty_v1');"
         "CREATE FUNCTION refuse_marker() RETURNS trigger AS $$ BEGIN "
         "IF NEW.key = 'mig_refund_deposit_v1' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
         "LANGUAGE plpgsql;"
         "CREATE TRIGGER refuse_marker BEFORE INSERT ON app_config FOR EACH ROW EXECUTE FUNCTION refuse_marker()",
         "set mig flag", "P0001", "EXISTS (SELECT 1 FROM app_config WHERE key = 'perm_roles_v4')",
         "NOT EXISTS (SELECT 1 FROM app_config WHERE key IN ('mig_refund_deposit_v1', 'mig_deposit_qty_v1'))",
         "DROP TRIGGER refuse_marker ON app_config; DROP FUNCTION refuse_marker()", "mig_refund_deposit_v1"},
        {"the legacy deposit repair", true,
         "DELETE FROM app_config WHERE key = 'mig_deposit_qty_v1';"
         "CREATE FUNCTION refuse_marker() RETURNS trigger AS $$ BEGIN "
         "IF NEW.key = 'mig_deposit_qty_v1' THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
         "LANGUAGE plpgsql;"
         "CREATE TRIGGER refuse_marker BEFORE INSERT ON app_config FOR EACH ROW EXECUTE FUNCTION refuse_marker()",
         "Deposit legacy migration failed", "P0001", "EXISTS (SELECT 1 FROM app_config WHERE key = 'perm_roles_v4')",
         "NOT EXISTS (SELECT 1 FROM app_config WHERE key = 'mig_deposit_qty_v1')",
         "DROP TRIGGER refuse_marker ON app_config; DROP FUNCTION refuse_marker()", "mig_deposit_qty_v1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = c.migrate_first ? migrated_database("stop_failure") : test::empty_database("stop_failure");
        // Runs after the optional first migration, because the faults of the later cases need
        // app_config to exist.
        pool->acquire().exec_script(c.fault);
        {
            test::LogCapture log(runner_log());
            std::exception_ptr failure;
            try {
                run_migrations(*pool);
            } catch (const MigrationError&) {
                failure = std::current_exception();
            }
            ASSERT_NE(failure, nullptr);
            auto chain = core::failure_chain(failure);
            // Exactly two levels: the step's label outside and the database error nested in it. An
            // extra wrapper would make this fail.
            ASSERT_EQ(chain.size(), 2u);
            EXPECT_EQ(chain[0], c.label);
            EXPECT_EQ(core::first_sqlstate(failure), c.sqlstate);
            EXPECT_FALSE(log.has(info, kSuccess));
        }
        {
            // The inner block gives the connection back to the pool before the next run starts.
            auto conn = pool->acquire();
            // Both conditions are read before the repair, which for the first case drops the very
            // table that the condition looks for.
            EXPECT_TRUE(conn.query_one(std::string("SELECT ") + c.applied).get<bool>(0));
            EXPECT_TRUE(conn.query_one(std::string("SELECT ") + c.not_run).get<bool>(0));
            conn.exec_script(c.repair);
        }
        // Nothing but the cause was removed, so the run must complete from the half-finished state
        // that the failure left.
        EXPECT_NO_THROW(run_migrations(*pool));
    }
}

TEST(DemoSwitch, OnWheneverTheVariableIsPresent) {
    // A null pointer is what getenv returns for a variable that is not set.
    EXPECT_FALSE(demo_switch_on(nullptr));
    EXPECT_TRUE(demo_switch_on(""));
    // The value is not interpreted: "0" and the empty string switch the demo on like any other
    // text.
    EXPECT_TRUE(demo_switch_on("0"));
    EXPECT_TRUE(demo_switch_on("có"));
    EXPECT_FALSE(demo_switch_on("\xff"));  // not Unicode text
}

}  // namespace
}  // namespace mervane::migrations
