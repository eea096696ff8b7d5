/*
 * Runs the pool against a real PostgreSQL server. Most cases use a pool of exactly one connection,
 * so a second borrower must wait and a changed backend pid proves that the connection was
 * replaced. The tests share one database, created once for the suite.
 */
#include <gtest/gtest.h>

#include "db/error.hpp"
#include "db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::db {
namespace {

class PoolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::fresh_database("db_pool"); }
    static std::shared_ptr<Pool> small_pool(std::chrono::milliseconds timeout) {
        PoolOptions o;
        o.max_connections = 1;
        o.min_connections = 1;
        o.acquire_timeout = timeout;
        return Pool::open(test::cluster_settings().with_database("db_pool"), o);
    }
};

TEST_F(PoolTest, ABorrowerGivesUpAfterTheAcquireTimeoutWithAClearText) {
    auto pool = small_pool(std::chrono::milliseconds(200));
    {
        auto busy = pool->acquire();
        try {
            // The only connection is held by this same thread, so nothing can free it and the wait
            // must run out.
            pool->acquire();
            FAIL() << "a second connection was handed out";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(),
                         "timed out after 0.2 s waiting for a free connection to database \"db_pool\" (all 1 in use)");
            EXPECT_EQ(e.sqlstate(), "");
        }
    }
    auto again = pool->acquire();  // the returned connection is lent again
    // Still 1: the borrower that timed out left no slot counted.
    EXPECT_EQ(pool->status().size, 1u);
}

TEST_F(PoolTest, AConnectionTheServerDroppedIsReplacedBeforeHandOut) {
    auto pool = small_pool(std::chrono::seconds(5));
    auto first_pid = pool->acquire().query_one("SELECT pg_backend_pid()").get<std::int32_t>(0);
    // A separate pool is needed, since the backend to be ended belongs to the only connection of
    // the first one.
    auto admin = Pool::open(test::cluster_settings(), PoolOptions{1, 1});
    admin->acquire().query("SELECT pg_terminate_backend($1)", first_pid);
    // Termination is asynchronous; the loop pauses 5 ms up to 200 times, about a second plus the
    // queries.
    for (int i = 0; i < 200; ++i) {  // wait until the backend is really gone
        auto gone = admin->acquire().query_one("SELECT NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = $1)",
                                               first_pid);
        if (gone.get<bool>(0)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto conn = pool->acquire();
    EXPECT_NE(conn.query_one("SELECT pg_backend_pid()").get<std::int32_t>(0), first_pid);
}

TEST_F(PoolTest, AConnectionLeftInATransactionIsNotLentAgain) {
    auto pool = small_pool(std::chrono::seconds(5));
    std::int32_t pid;
    {
        auto conn = pool->acquire();
        // The scope ends with the transaction still open, so the connection goes back in that
        // state.
        conn.exec_script("BEGIN");
        pid = conn.query_one("SELECT pg_backend_pid()").get<std::int32_t>(0);
    }
    auto conn = pool->acquire();
    EXPECT_NE(conn.query_one("SELECT pg_backend_pid()").get<std::int32_t>(0), pid);
}

TEST_F(PoolTest, OpeningFailsWithTheServersReason) {
    auto settings = test::cluster_settings().with_database("db_pool");
    settings.password = "wrong";
    try {
        // open connects at once, so the refusal surfaces here without an acquire.
        Pool::open(settings);
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("password authentication failed for user \"postgres\""),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace mervane::db
