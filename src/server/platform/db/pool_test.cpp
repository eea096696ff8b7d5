/*
 * Runs the connection pool against a real PostgreSQL server and checks who is lent a connection,
 * who is refused, and when an old connection is replaced. Several tests use a pool of one
 * connection, so a leaked or wrongly kept connection shows at once as a timeout or a repeated pid.
 * Inner scopes matter throughout: a Conn goes back to the pool when it is destroyed, and the
 * checks after a scope depend on that return. Server process ids tell one connection from another.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/work_scope.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::db {
namespace {

class PoolTest : public ::testing::Test {
protected:
    // Runs once, before the first test, so the tests share one database and must not depend on
    // what another leaves in it.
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
        // Holds the only connection until the inner scope closes; without that scope the acquire
        // further down would time out as well.
        auto busy = pool->acquire();
        try {
            pool->acquire();
            FAIL() << "a second connection was handed out";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(),
                         "timed out after 0.2 s waiting for a free connection to database \"db_pool\" (all 1 in use)");
            // The error is raised by the pool and not by the server, so it carries no SQLSTATE.
            EXPECT_EQ(e.sqlstate(), "");
        }
    }
    auto again = pool->acquire();  // the returned connection is lent again
    EXPECT_EQ(pool->status().size, 1u);
}

// A try never waits (the acquire timeout is long here): nothing while the
// only connection is lent, or while heavy work holds its whole share; a
// connection as soon as one is free, opened when the pool has room.
TEST_F(PoolTest, ATryTakesOnlyAConnectionFreeNow) {
    auto pool = small_pool(std::chrono::seconds(30));
    const auto started = std::chrono::steady_clock::now();
    {
        auto busy = pool->acquire();
        EXPECT_FALSE(pool->try_acquire().has_value());
    }
    // The 5 s bound is generous for a slow machine yet far below the 30 s acquire timeout, so a
    // try that waited would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    {
        auto free = pool->try_acquire();
        ASSERT_TRUE(free.has_value());
        EXPECT_EQ(free->query_one("SELECT 1").get<int>(0), 1);
    }
    PoolOptions o;
    o.max_connections = 3;
    o.min_connections = 1;
    auto wider = Pool::open(test::cluster_settings().with_database("db_pool"), o);
    set_heavy_share(*wider, 1);
    // Must outlive both tries below. With one of three connections lent there is still room to
    // open another, so only the heavy share of 1 can cause the second refusal.
    const WorkScope heavy(WorkLimits{std::chrono::milliseconds(0), true});
    auto first = wider->try_acquire();  // room to open one beside the idle one
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(wider->try_acquire().has_value());  // the heavy share is taken
}

TEST_F(PoolTest, AConnectionTheServerDroppedIsReplacedBeforeHandOut) {
    auto pool = small_pool(std::chrono::seconds(5));
    // The temporary Conn lasts until the end of this statement, so the connection is idle in the
    // pool when its backend is terminated.
    auto first_pid = pool->acquire().query_one("SELECT pg_backend_pid()").get<std::int32_t>(0);
    auto admin = Pool::open(test::cluster_settings(), PoolOptions{1, 1});
    admin->acquire().query("SELECT pg_terminate_backend($1)", first_pid);
    // pg_terminate_backend only signals the process and may return before it has exited. The loop
    // polls up to 200 times, 5 ms apart, so about a second plus the query time.
    for (int i = 0; i < 200; ++i) {  // wait until the backend is really gone
        auto gone =
            admin->acquire().query_one("SELECT NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = $1)", first_pid);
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
        // A bare BEGIN, not a Tx, so nothing rolls it back and the connection returns with its
        // transaction still open.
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
        // The pool connects at least once while opening, so the bad password surfaces here and not
        // at the first acquire.
        Pool::open(settings);
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("password authentication failed for user \"postgres\""), std::string::npos)
            << e.what();
    }
}

TEST_F(PoolTest, AfterAReconnectNoConnectionOfTheOldServerIsLentAgain) {
    PoolOptions o;
    o.max_connections = 2;
    o.min_connections = 1;
    auto pool = Pool::open(test::cluster_settings().with_database("db_pool"), o);
    auto pid_of = [](Conn& c) { return c.query_one("SELECT pg_backend_pid()").get<std::int32_t>(0); };
    auto borrowed = pool->acquire();
    // With the first connection still borrowed, this one must be a second; it is returned when the
    // lambda ends and is idle at the reconnect.
    auto idle_pid = [&] {
        auto other = pool->acquire();
        return pid_of(other);
    }();
    auto borrowed_pid = pid_of(borrowed);

    // Identical settings still count as a new server: of the two open connections the idle one
    // goes now, which leaves a size of 1.
    pool->reconnect(pool->settings());
    EXPECT_EQ(pool->status().size, 1u);   // the idle one is closed at once
    { Conn gone = std::move(borrowed); }  // the borrowed one when it comes back
    EXPECT_EQ(pool->status().size, 0u);
    // Both are held together, so the two pids belong to two distinct new connections.
    auto a = pool->acquire();
    auto b = pool->acquire();
    for (auto pid : {pid_of(a), pid_of(b)}) {
        EXPECT_NE(pid, idle_pid);
        EXPECT_NE(pid, borrowed_pid);
    }
}

TEST_F(PoolTest, AFailedConnectIsTriedAgainWhileTheHookSaysSoAndNoLongerThanTheRecoveryWait) {
    auto good = test::cluster_settings().with_database("db_pool");
    auto wrong = good;
    wrong.password = "wrong";
    PoolOptions o;
    o.max_connections = 1;
    o.min_connections = 1;
    o.recovery_wait = std::chrono::seconds(2);
    auto pool = Pool::open(good, o);
    // Opening with the wrong password would throw, so the pool starts with good settings and is
    // switched afterwards.
    pool->reconnect(wrong);

    struct Case {
        const char* what;
        int good_after_calls;  // the hook points the pool at the right server on this call; 0: never
        bool retry;
        bool served;
        int calls;
    };
    const Case cases[] = {
        {"no retry: the first failure is the answer", 0, false, false, 1},
        {"the server comes back on the second try", 2, true, true, 2},
    };
    for (const auto& c : cases) {
        // Drops any good connection the previous case left idle; otherwise acquire would succeed
        // without connecting and the hook would not run.
        pool->reconnect(wrong);
        int calls = 0;
        pool->set_connect_failure_hook([&](std::chrono::steady_clock::time_point deadline) {
            EXPECT_LE(deadline, std::chrono::steady_clock::now() + o.recovery_wait) << c.what;
            // In the second case call 1 only asks for a retry, and call 2 installs the good
            // settings before the retry that succeeds, so calls ends at 2. A good_after_calls of 0
            // never matches, as calls is at least 1 here. The hook calls back into the pool, so it
            // must not be run with the pool's mutex held.
            if (++calls == c.good_after_calls) pool->reconnect(good);
            return c.retry;
        });
        bool served = false;
        try {
            served = pool->acquire().query_one("SELECT 1").get<std::int32_t>(0) == 1;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("password authentication failed"), std::string::npos) << c.what;
        }
        EXPECT_EQ(served, c.served) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
    }

    // A hook that always asks for another try is stopped by the recovery wait.
    pool->reconnect(wrong);
    int calls = 0;
    pool->set_connect_failure_hook([&](std::chrono::steady_clock::time_point deadline) {
        ++calls;
        // Sleeps 300 ms a call but never past the deadline, as the hook's contract demands; a 2 s
        // recovery wait leaves time for several calls.
        std::this_thread::sleep_until(
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
        return true;
    });
    EXPECT_THROW(pool->acquire(), Error);
    EXPECT_GT(calls, 1);

    // A try does not wait for the server to come back: its caller goes on
    // without the connection.
    calls = 0;
    // The settings are still wrong and nothing is idle, so the try has to connect and fails.
    EXPECT_FALSE(pool->try_acquire().has_value());
    EXPECT_EQ(calls, 0);
    // The hook refers to the local calls, which is destroyed before pool, so it is removed first.
    pool->set_connect_failure_hook({});
}

}  // namespace
}  // namespace mervane::db
