/*
 * Runs transactions against a real PostgreSQL server and checks what remains after a commit, a
 * rollback, a failed statement, a deadlock, a lost connection and a wait for advisory locks. The
 * fixture's tests share one pool and two tables, emptied before each test, and count rows through
 * separately borrowed connections, so only committed work shows. Threaded tests bring about their
 * interleaving with a barrier or by polling the server's views. The prepared statement test at the
 * end opens its own pool and keeps to one connection, because prepared statements belong to a
 * connection.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "platform/core/failure.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/unavailable.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::db {
namespace {

class TxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("db_tx");
        // Both constraints are named here because ServerFailuresAreRecognisedByTheirCode compares
        // those names with what the error reports.
        pool_->acquire().exec_script(
            "CREATE TABLE parents (id bigint PRIMARY KEY, code text CONSTRAINT parents_code_key UNIQUE);"
            "CREATE TABLE children (id bigint PRIMARY KEY,"
            "  parent_id bigint CONSTRAINT children_parent_fk REFERENCES parents(id));");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    // Both tables go in one TRUNCATE: PostgreSQL refuses to truncate parents alone while the
    // foreign key of children refers to it.
    void SetUp() override { pool_->acquire().exec_script("TRUNCATE children, parents"); }

    // The table name is joined into the text because an identifier cannot be a parameter; callers
    // pass literals only.
    static std::int64_t count(const char* table) {
        return pool_->acquire().query_one(std::string("SELECT count(*) FROM ") + table).get<std::int64_t>(0);
    }
    static std::shared_ptr<Pool> pool_;
};
std::shared_ptr<Pool> TxTest::pool_;

TEST_F(TxTest, WorkWithoutCommitIsRolledBackWhenTheTransactionEnds) {
    {
        // The block ends the transaction before the count, so the destructor's rollback is what
        // the count sees.
        Tx tx = pool_->begin();
        EXPECT_EQ(tx.exec("INSERT INTO parents (id, code) VALUES ($1, $2)", 1, "A"), 1);
    }
    EXPECT_EQ(count("parents"), 0);
    {
        Tx tx = pool_->begin();
        tx.exec("INSERT INTO parents (id, code) VALUES ($1, $2)", 1, "A");
        tx.commit();
    }
    EXPECT_EQ(count("parents"), 1);
}

TEST_F(TxTest, CommitAfterACaughtFailureSavesNothingAndSaysSo) {
    pool_->acquire().exec("INSERT INTO parents (id, code) VALUES (1, 'A')");
    Tx tx = pool_->begin();
    tx.exec("INSERT INTO parents (id, code) VALUES (2, 'B')");
    // Code 'A' is already taken, so this insert fails and aborts the transaction, which also loses
    // row 2 although its own insert succeeded.
    EXPECT_THROW(tx.exec("INSERT INTO parents (id, code) VALUES (3, 'A')"), Error);
    try {
        tx.commit();
        FAIL() << "commit reported success";
    } catch (const Error& e) {
        // PostgreSQL answers COMMIT in an aborted transaction with a plain rollback, not an error,
        // so commit() has to turn that answer into a failure.
        EXPECT_EQ(e.sqlstate(), "25P02");
    }
    // The one row left is the one inserted in autocommit before the transaction began.
    EXPECT_EQ(count("parents"), 1);
}

TEST_F(TxTest, ServerFailuresAreRecognisedByTheirCode) {
    pool_->acquire().exec("INSERT INTO parents (id, code) VALUES (1, 'A')");
    struct Case {
        const char* sql;
        const char* sqlstate;
        const char* constraint;
        bool unique;
        bool foreign_key;
    };
    // The first case repeats code 'A', the second names parent 99, which does not exist, and the
    // third breaks no constraint, so its constraint name is empty and both flags are false.
    Case cases[] = {
        {"INSERT INTO parents (id, code) VALUES (2, 'A')", "23505", "parents_code_key", true, false},
        {"INSERT INTO children (id, parent_id) VALUES (1, 99)", "23503", "children_parent_fk", false, true},
        {"SELECT 1/0", "22012", "", false, false},
    };
    for (auto& c : cases) {
        try {
            // Each statement runs in autocommit, so one case's failure leaves no aborted
            // transaction for the next.
            pool_->acquire().exec(c.sql);
            ADD_FAILURE() << c.sql << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.sqlstate(), c.sqlstate) << c.sql;
            EXPECT_EQ(e.constraint(), c.constraint) << c.sql;
            EXPECT_EQ(e.is_unique_violation(), c.unique) << c.sql;
            EXPECT_EQ(e.is_foreign_key_violation(), c.foreign_key) << c.sql;
            EXPECT_EQ(core::first_sqlstate(std::make_exception_ptr(e)), c.sqlstate) << c.sql;
        }
    }
}

TEST_F(TxTest, ADeadlockReachesTheCallerAsOne) {
    pool_->acquire().exec("INSERT INTO parents (id, code) VALUES (1, 'A'), (2, 'B')");
    std::barrier both_hold_one(2);
    std::exception_ptr failure[2];
    auto writer = [&](int k, std::int64_t first, std::int64_t second) {
        try {
            Tx tx = pool_->begin();
            // The server's own deadlock check (deadlock_timeout is the
            // superuser's to change, and the program's role is none).
            tx.exec("UPDATE parents SET code = code || 'x' WHERE id = $1", first);
            // Neither writer asks for its second row until both hold their first: one holds row 1
            // and wants 2, the other holds 2 and wants 1. Without the barrier one could commit
            // before the other started, and no deadlock would arise.
            both_hold_one.arrive_and_wait();
            tx.exec("UPDATE parents SET code = code || 'y' WHERE id = $1", second);
            tx.commit();
        } catch (...) {
            // An exception leaving a thread's function would end the process, so each writer
            // stores its own in a separate slot, read after the joins.
            failure[k] = std::current_exception();
        }
    };
    std::thread a(writer, 0, 1, 2), b(writer, 1, 2, 1);
    a.join();
    b.join();
    // The negations turn the pointers into booleans, which differ only when one writer failed and
    // the other did not. The server ends one transaction, and its rollback frees the row the other
    // waits for.
    ASSERT_NE(!failure[0], !failure[1]) << "exactly one of the two writers must fail";
    auto lost = failure[0] ? failure[0] : failure[1];
    EXPECT_TRUE(core::is_deadlock_error(lost));
    try {
        std::rethrow_exception(lost);
    } catch (const Error& e) {
        EXPECT_TRUE(e.is_deadlock());
    }
}

// Waits until the backend `pid` sleeps in pg_sleep.
void tx_wait_until_sleeping(Pool& pool, std::int32_t pid) {
    // Up to 1000 looks with 5 ms between them, so at least five seconds pass before the failure is
    // recorded.
    for (int i = 0; i < 1000; ++i) {
        auto row =
            pool.acquire().query_opt("SELECT 1 FROM pg_stat_activity WHERE pid = $1 AND wait_event = 'PgSleep'", pid);
        if (row) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "backend " << pid << " never slept";
}

// The server goes away (terminated, as a shutdown or a crash does) while a
// transaction is open or while its COMMIT runs: the caller learns that
// nothing was saved, as a failure that is safe to try again, and the
// connection is never lent again.
TEST_F(TxTest, AConnectionLostBeforeTheCommitEndsSaysNothingWasSavedAndMaySimplyBeTriedAgain) {
    // A deferred constraint trigger runs at COMMIT, not at the INSERT, so a row with code 'slow'
    // keeps the COMMIT itself busy for up to 30 seconds, while 'idle' passes straight through.
    pool_->acquire().exec_script(
        "CREATE OR REPLACE FUNCTION slow_check() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN IF NEW.code = 'slow' THEN PERFORM pg_sleep(30); END IF; RETURN NULL; END $$;"
        "DROP TRIGGER IF EXISTS slow_commit ON parents;"
        "CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON parents DEFERRABLE INITIALLY DEFERRED"
        "  FOR EACH ROW EXECUTE FUNCTION slow_check()");
    struct Case {
        const char* what;
        const char* code;
        bool during_commit;
    };
    const Case cases[] = {
        {"idle in the transaction", "idle", false},
        {"inside COMMIT", "slow", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::exception_ptr failure;
        std::int32_t pid = 0;
        {
            Tx tx = pool_->begin();
            // Read inside the transaction, so the killer ends the very backend that holds the open
            // work.
            pid = tx.query_one("SELECT pg_backend_pid()").get<std::int32_t>(0);
            tx.exec("INSERT INTO parents (id, code) VALUES (1, $1)", std::string(c.code));
            std::thread killer([&] {
                if (c.during_commit) tx_wait_until_sleeping(*pool_, pid);
                pool_->acquire().query("SELECT pg_terminate_backend($1, 10000)", pid);  // waits until it is gone
            });
            // For the idle case the backend must be gone before COMMIT is sent. For the other,
            // joining here would wait for a sleep that only the commit below can start.
            if (!c.during_commit) killer.join();
            try {
                tx.commit();
            } catch (...) {
                failure = std::current_exception();
            }
            if (killer.joinable()) killer.join();
        }
        ASSERT_TRUE(failure) << "the commit was reported as done";
        EXPECT_TRUE(is_database_unavailable(failure)) << core::chain_text(failure);
        EXPECT_EQ(count("parents"), 0);
        auto again = pool_->acquire();
        // A different backend pid shows that the pool replaced the lost connection.
        EXPECT_NE(again.query_one("SELECT pg_backend_pid()").get<std::int32_t>(0), pid);
    }
    pool_->acquire().exec_script("DROP TRIGGER slow_commit ON parents; DROP FUNCTION slow_check()");
}

// Which advisory key (if any) a session of this database is waiting for.
std::optional<std::int64_t> waited_key(Pool& pool) {
    // PostgreSQL shows a 64-bit advisory key in two halves, the high one in classid and the low
    // one in objid; key 3 appears as 0 and 3. The database filter is needed because pg_locks
    // covers the whole cluster. A second waiter would make query_opt throw.
    auto row = pool.acquire().query_opt("SELECT (classid::bigint << 32) | objid::bigint FROM pg_locks "
                                        "WHERE locktype = 'advisory' AND NOT granted AND database = "
                                        "(SELECT oid FROM pg_database WHERE datname = current_database())");
    if (!row) return std::nullopt;
    return row->get<std::int64_t>(0);
}

TEST_F(TxTest, SortedAdvisoryLocksAreTakenLowestKeyFirstAndHeldUntilTheEnd) {
    Tx holder = pool_->begin();
    holder.advisory_lock_sorted({7, 3, 7, 5});
    // The keys are small, so objid alone holds each whole key.
    auto held = pool_->acquire().query_one(
        "SELECT array_agg(objid ORDER BY objid)::text FROM pg_locks WHERE locktype = 'advisory' AND granted "
        "AND pid <> pg_backend_pid()");
    EXPECT_EQ(held.get<std::string>(0), "{3,5,7}");

    // A second writer asking for the same keys in another order queues on the
    // lowest key, so it can never hold 7 while waiting for 3.
    std::thread waiter([] {
        Tx tx = pool_->begin();
        tx.advisory_lock_sorted({7, 5, 3});
        tx.commit();
    });
    std::optional<std::int64_t> key;
    for (int i = 0; i < 500 && !key; ++i) {
        key = waited_key(*pool_);
        if (!key) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A non-fatal check on purpose: returning here would destroy a joinable thread, which ends the
    // process, and the waiter needs the rollback below to finish.
    EXPECT_EQ(key, 3);
    holder.rollback();  // releases the locks: the waiter goes on
    waiter.join();
    EXPECT_EQ(waited_key(*pool_), std::nullopt);
}

}  // namespace
}  // namespace mervane::db

namespace mervane::db {
namespace {

// Repeated statements run prepared; a table that changes shape under one must
// not leave the statement failing for the rest of the connection's life.
TEST(PreparedStatements, ATableThatChangedShapeIsReadWithAFreshPlan) {
    auto pool = Pool::open(test::cluster_settings(), PoolOptions{1, 1});
    auto conn = pool->acquire();
    conn.exec_script("DROP TABLE IF EXISTS shapes; CREATE TABLE shapes (a int); INSERT INTO shapes VALUES (1)");
    // Runs the same text three times so that it is prepared while the table still has one column.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(conn.query_one("SELECT * FROM shapes WHERE a = $1", 1).columns(), 1);
    conn.exec_script("ALTER TABLE shapes ADD COLUMN b int");
    EXPECT_EQ(conn.query_one("SELECT * FROM shapes WHERE a = $1", 1).columns(), 2);
    {
        // Inside a transaction a failed statement aborts everything, so an outdated plan cannot
        // simply be tried and the statement sent again; the new column has to be seen without an
        // error first.
        Tx tx(std::move(conn));
        tx.query_one("SELECT * FROM shapes WHERE a = $1", 1);
        tx.exec_script("ALTER TABLE shapes ADD COLUMN c int");
        EXPECT_EQ(tx.query_one("SELECT * FROM shapes WHERE a = $1", 1).columns(), 3);
    }
    pool->acquire().exec_script("DROP TABLE shapes");
}

}  // namespace
}  // namespace mervane::db
