#include "platform/db/named_statement.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/work_scope.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::db {
namespace {

constexpr NamedStatement kEcho{"tests.echo", "SELECT $1"};
constexpr NamedStatement kReadShapes{"tests.read_shapes", "SELECT * FROM shapes ORDER BY a"};
constexpr NamedStatement kSlowSleep{"tests.slow_sleep", "SELECT pg_sleep(0.2)"};
constexpr NamedStatement kClashFirst{"tests.clash", "SELECT count(*) FROM clash_rows"};
constexpr NamedStatement kClashSecond{"tests.clash", "INSERT INTO clash_rows VALUES (2)"};
constexpr NamedStatement kWindowCount{"tests.window_count", "SELECT count(*) FROM shapes WHERE a BETWEEN $1 AND $2"};
constexpr NamedStatement kWindowOnlyRead{"tests.window_only_read",
                                         "SELECT count(*) FROM shapes WHERE a >= $1 AND a <= $2"};

class NamedStatementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("db_named_statement");
        pool_->acquire().exec_script("CREATE TABLE shapes (a int); INSERT INTO shapes VALUES (1);"
                                     "CREATE TABLE clash_rows (a int)");
    }
    static void TearDownTestSuite() { pool_.reset(); }

    // name -> text of the statements prepared on this connection.
    static std::vector<std::pair<std::string, std::string>> prepared(Session& s) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& row : s.query("SELECT name, statement FROM pg_prepared_statements ORDER BY name"))
            out.emplace_back(row.get<std::string>(0), row.get<std::string>(1));
        return out;
    }
    static std::shared_ptr<Pool> pool_;
};
std::shared_ptr<Pool> NamedStatementTest::pool_;

TEST_F(NamedStatementTest, IsPreparedUnderItsNameWithTheNameEndingItsText) {
    Conn c = pool_->acquire();
    // Seen once it runs unprepared; the second time it is prepared. Other
    // parameter types are another plan, so another name.
    EXPECT_EQ(c.query_one(kEcho, std::int64_t{7}).get<std::int64_t>(0), 7);
    EXPECT_EQ(c.query_one(kEcho, std::int64_t{8}).get<std::int64_t>(0), 8);
    EXPECT_EQ(c.query_one(kEcho, std::string("a")).get<std::string>(0), "a");
    EXPECT_EQ(c.query_one(kEcho, std::string("b")).get<std::string>(0), "b");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"tests.echo", "SELECT $1 /* tests.echo */"},
        {"tests.echo#2", "SELECT $1 /* tests.echo */"},
    };
    EXPECT_EQ(prepared(c), want);
}

TEST_F(NamedStatementTest, AShapedStatementIsPreparedPerTextUnderItsName) {
    Conn c = pool_->acquire();
    const std::string one = "SELECT 1 AS shaped_one";
    const std::string two = "SELECT 2 AS shaped_two";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(c.query_one(NamedStatement::shaped("tests.shaped", one)).get<std::int32_t>(0), 1);
        EXPECT_EQ(c.query_one(NamedStatement::shaped("tests.shaped", two)).get<std::int32_t>(0), 2);
    }
    auto names = prepared(c);
    std::erase_if(names, [](const auto& p) { return !p.first.starts_with("tests.shaped"); });
    const std::vector<std::pair<std::string, std::string>> want = {
        {"tests.shaped", "SELECT 1 AS shaped_one /* tests.shaped */"},
        {"tests.shaped#2", "SELECT 2 AS shaped_two /* tests.shaped */"},
    };
    EXPECT_EQ(names, want);
}

TEST_F(NamedStatementTest, AStalePlanIsPreparedAgainUnderAFreshName) {
    Conn c = pool_->acquire();
    EXPECT_EQ(c.query(kReadShapes).columns(), 1);
    EXPECT_EQ(c.query(kReadShapes).columns(), 1);  // prepared now
    pool_->acquire().exec_script("ALTER TABLE shapes ADD COLUMN b int");
    // The old plan no longer fits: answered afresh, then prepared again
    // beside the first (still on the server) without clashing with it.
    for (int round = 0; round < 3; ++round) EXPECT_EQ(c.query(kReadShapes).columns(), 2) << round;
    auto names = prepared(c);
    std::erase_if(names, [](const auto& p) { return !p.first.starts_with("tests.read_shapes"); });
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0].first, "tests.read_shapes");
    EXPECT_EQ(names[1].first, "tests.read_shapes#2");
}

TEST_F(NamedStatementTest, WorkThatPlansForValuesNeverRunsAGenericPlanHoweverOftenItCalls) {
    Conn c = pool_->acquire();
    // name -> (generic plans, custom plans) of what this connection prepared.
    auto plans = [&] {
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> out;
        for (const auto& row : c.query("SELECT name, generic_plans, custom_plans FROM pg_prepared_statements"))
            out[row.get<std::string>(0)] = {row.get<std::int64_t>(1), row.get<std::int64_t>(2)};
        return out;
    };
    auto run_eight = [&](const NamedStatement& st) {
        for (std::int64_t call = 0; call < 8; ++call)
            EXPECT_EQ(c.query_one(st, call - 4, call + 4).get<std::int64_t>(0), call - 4 <= 1 ? 1 : 0) << call;
    };
    // Without it the server takes one plan for any values from the sixth
    // execution of the prepared statement on: the slow plan a report met.
    run_eight(kWindowCount);
    const auto before = plans();
    ASSERT_TRUE(before.contains("tests.window_count"));
    EXPECT_GT(before.at("tests.window_count").first, 0);
    {
        const WorkScope reads(WorkLimits{.plan_for_values = true});
        run_eight(kWindowOnlyRead);  // never prepared
        run_eight(kWindowCount);     // prepared already: its kept plan is not used
    }
    auto after = plans();
    EXPECT_FALSE(after.contains("tests.window_only_read"));
    EXPECT_EQ(after.at("tests.window_count"), before.at("tests.window_count"));
    // Outside that work the same text is prepared again as before.
    run_eight(kWindowOnlyRead);
    EXPECT_TRUE(plans().contains("tests.window_only_read"));
}

TEST_F(NamedStatementTest, TwoTextsUnderOneNameAreRefusedBeforeTheSecondRuns) {
    const std::string refusal =
        "the statement name \"tests.clash\" already stands for another text; give this statement a name of its own";
    EXPECT_EQ(pool_->acquire().query_one(kClashFirst).get<std::int64_t>(0), 0);
    // On this connection and on any other: the name is the process's.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Conn c = pool_->acquire();
        try {
            c.exec(kClashSecond);
            FAIL() << "a second text ran under a name already used";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), refusal);
        }
    }
    EXPECT_EQ(pool_->acquire().query_one(kClashFirst).get<std::int64_t>(0), 0);
}

TEST(StatementName, OnlyLowerCaseLettersDigitsUnderscoresAndDotsMakeAName) {
    struct Case {
        std::string name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"accounts.list_accounts", true},
        {"stock.lots2.read", true},
        {std::string(NamedStatement::kMaxNameLength, 'a'), true},
        {std::string(NamedStatement::kMaxNameLength + 1, 'a'), false},
        {"", false},
        {"Accounts.list", false},
        {"accounts list", false},
        {"x */ DROP TABLE accounts; /*", false},
        {"accounts.list\n", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamedStatement::valid_name(c.name), c.valid) << c.name;
        if (c.valid) {
            EXPECT_NO_THROW(NamedStatement::shaped(c.name, "SELECT 1")) << c.name;
        } else {
            EXPECT_THROW(NamedStatement::shaped(c.name, "SELECT 1"), std::invalid_argument) << c.name;
        }
    }
    // The name closes the text, on a line of its own after a "--" comment.
    EXPECT_EQ(kEcho.text(), "SELECT $1 /* tests.echo */");
    EXPECT_EQ(NamedStatement::shaped("tests.dashes", "SELECT 1 -- one\n, 2 -- two").text(),
              "SELECT 1 -- one\n, 2 -- two\n/* tests.dashes */");
    EXPECT_EQ(NamedStatement::shaped("tests.dashes", "SELECT 1 -- one\n, 2").text(),
              "SELECT 1 -- one\n, 2 /* tests.dashes */");
}

std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(NamedStatementTest, ASlowStatementsLogLineCarriesItsNamePreparedOrNot) {
    // The cluster logs every statement slower than a second.
    EXPECT_EQ(pool_->acquire().query_one("SHOW log_min_duration_statement").get<std::string>(0), "1s");
    // This session lowers the threshold so the test need not wait a second.
    auto superuser = test::superuser_pool("db_named_statement", 1);
    Conn c = superuser->acquire();
    c.exec("SET log_min_duration_statement = '100ms'");
    c.query(kSlowSleep);  // unprepared
    c.query(kSlowSleep);  // prepared under its name
    const std::string unprepared = "execute <unnamed>: SELECT pg_sleep(0.2) /* tests.slow_sleep */";
    const std::string as_prepared = "execute tests.slow_sleep: SELECT pg_sleep(0.2) /* tests.slow_sleep */";
    // The server writes the line before it answers; the file may lag behind
    // a little on a busy machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string log;
    do {
        log = file_text(test::cluster_log_file());
        if (log.find(unprepared) != std::string::npos && log.find(as_prepared) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_NE(log.find(unprepared), std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_NE(log.find(as_prepared), std::string::npos) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
}

}  // namespace
}  // namespace mervane::db
