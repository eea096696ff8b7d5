/*
 * Runs the stock locks against a real PostgreSQL database, with threads standing in for users
 * whose transactions overlap. The tests share one pool, two products and two warehouses, and the
 * cost_scope row, so each test sets the scope before it takes a lock. Probes and second
 * transactions use their own connection, because PostgreSQL lets a session take an advisory lock
 * it already holds. Product q in w1 is the only key that gets movements; the other keys serve for
 * locking alone.
 */
#include "documents/stock_locks/stock_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/negative_stock.hpp"
#include "engines/cost_mode/on_hand_cost.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::checks {
namespace {

class StockLocks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("stock_locks");
        auto tx = pool_->begin();
        tx.exec_script(
            "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p', 'P', 'P', 1, 1), ('q', 'Q', "
            "'Q', 1, 1);"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'W1', 'W1', 1, 1), "
            "('w2', 'W2', 'W2', 1, 1);");
        tx.commit();
    }
    static void TearDownTestSuite() { pool_.reset(); }
    // Commits nothing itself: the statement runs on a plain connection outside a transaction, so
    // transactions begun afterwards see the new scope. The upsert lets a test switch back and
    // forth.
    static void set_scope(const char* scope) {
        auto conn = pool_->acquire();
        conn.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', $1, 1) ON CONFLICT (key) DO "
                  "UPDATE SET value = $1",
                  scope);
    }
    // Whether another transaction could take the lock of this text now.
    static bool free_now(const std::string& text) {
        // The probe never commits, so a lock it does obtain is given back when tx goes out of
        // scope. The hash seed has to equal the one the locking code uses, otherwise the probe
        // would ask about an unrelated key and find it free.
        auto tx = pool_->begin();
        return tx.query_one("SELECT pg_try_advisory_xact_lock(hashtextextended($1, 7432))", text).get<bool>(0);
    }
    static std::shared_ptr<db::Pool> pool_;
};
std::shared_ptr<db::Pool> StockLocks::pool_;

TEST_F(StockLocks, LockTextsAndGranularity) {
    EXPECT_EQ(stock_locks::warehouse_lock_text({"P1", "W2"}), "inv|P1|W2");
    EXPECT_EQ(stock_locks::product_lock_text({"P1", "W2"}), "invp|P1");

    set_scope("warehouse");
    {
        // In warehouse scope the lock covers one product in one warehouse, so the same product in
        // w2 and the product-wide text both stay free.
        auto tx = pool_->begin();
        stock_locks::lock_stock_keys(tx, {{"p", "w1"}});
        EXPECT_FALSE(free_now("inv|p|w1"));
        EXPECT_TRUE(free_now("inv|p|w2")) << "other warehouses of the product stay free";
        EXPECT_TRUE(free_now("invp|p"));
        tx.commit();
    }
    EXPECT_TRUE(free_now("inv|p|w1")) << "released at commit";

    set_scope("company");
    {
        auto tx = pool_->begin();
        // In company scope two warehouses of one product come down to the single lock invp|p. The
        // per-warehouse text is not taken at all, and product q is unaffected.
        stock_locks::lock_stock_keys(tx, {{"p", "w1"}, {"p", "w2"}});
        EXPECT_FALSE(free_now("invp|p"));
        EXPECT_TRUE(free_now("inv|p|w1"));
        EXPECT_TRUE(free_now("invp|q"));
    }
    EXPECT_TRUE(free_now("invp|p")) << "released at rollback";
    // The scope row outlives this test, so it is put back to the per-warehouse setting.
    set_scope("warehouse");

    // The map yields its keys in no fixed order; the expected set shows them ordered by product
    // and then by warehouse, with the mapped values ignored.
    std::unordered_map<core::StockKey, int> lines{{{"p1", "w2"}, 1}, {{"p1", "w1"}, 2}, {{"p0", "w9"}, 3}};
    EXPECT_EQ(stock_locks::collect_stock_keys(lines),
              (std::set<core::StockKey>{{"p0", "w9"}, {"p1", "w1"}, {"p1", "w2"}}));
}

// Clerks posting sales of the last units at once: each locks, snapshots,
// writes, recomputes and checks; exactly the stock on hand is sold, the rest
// refused, and the ledger never dips below zero.
TEST_F(StockLocks, ConcurrentOutboundNeverOversells) {
    set_scope("warehouse");
    {
        auto tx = pool_->begin();
        // Ten units at cost 100 face 6 clerks × 4 attempts = 24 sales of one unit, which is where
        // the expected 10 sold and 14 refused come from.
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, "
                "ref_type, created_at) VALUES ('start', 'q', 'w1', 'in', 10, 100, 'purchase', 1)");
        cost_replay::recompute_stock_costs(tx, {{"q", "w1", ""}});
        tx.commit();
    }
    const checks::LotKey key{"q", "w1", ""};
    std::atomic<int> sold = 0, refused = 0, failed = 0;
    std::vector<std::thread> clerks;
    for (int t = 0; t < 6; ++t) {
        clerks.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                try {
                    auto tx = pool_->begin();
                    // The lock comes before the snapshot and the cost read. Taken later, two
                    // clerks could both see the last unit and both sell it.
                    stock_locks::lock_stock_keys(tx, {{"q", "w1"}});
                    auto snap = checks::check_stock_not_negative(tx, {key});
                    double cost = cost_mode::on_hand_avg_cost(tx, "q", "w1", std::nullopt);
                    // Clerk 2 on attempt 3 writes id s2-3 at time 10 + 20 + 3 = 33. Ids and times
                    // are distinct across clerks, and the times need not follow the order in which
                    // the sales commit.
                    tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, "
                            "unit_cost, ref_type, ref_id, created_at) VALUES ($1, 'q', 'w1', 'out', 1, $2, 'sale', "
                            "$1, $3)",
                            "s" + std::to_string(t) + "-" + std::to_string(i), cost, 10 + t * 10 + i);
                    // The recompute and the check run after the insert, inside the same
                    // transaction, so they judge the stock with this sale included.
                    cost_replay::recompute_stock_costs(tx, {key});
                    checks::negative_stock_error(tx, snap, "bán", false);
                    // An exception from any earlier step skips this commit, and the destroyed
                    // transaction rolls its movement back. A refused sale therefore leaves no row,
                    // and sold counts only what was really committed.
                    tx.commit();
                    ++sold;
                } catch (const core::AppError& e) {
                    (e.status() == 400 || e.status() == 409) && e.kind() != core::AppError::Kind::InternalError
                        ? ++refused
                        : ++failed;
                } catch (...) {
                    // Anything that is not an AppError, such as a raw database error, counts as a
                    // failure and not as a refusal; an exception leaving the thread function would
                    // end the whole process.
                    ++failed;
                }
            }
        });
    }
    for (auto& c : clerks) c.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(sold, 10);
    EXPECT_EQ(refused, 14);
    auto tx = pool_->begin();
    EXPECT_EQ(tx.query_one("SELECT quantity FROM inventory WHERE product_id = 'q'").get<double>(0), 0);
    // A low of 0 means the running balance, replayed in ledger order, never went under zero at any
    // point, which is stronger than the closing quantity being 0.
    auto check = checks::check_stock_not_negative(tx, {key});
    EXPECT_EQ(check.ledger_low.at(key), 0);
    // All stock came in at 100, so the average stays 100 however the sales interleave; another
    // cost would show that a clerk read a half-updated state.
    EXPECT_EQ(tx.query_one("SELECT COUNT(*)::INT FROM inventory_movements WHERE ref_type = 'sale' AND unit_cost = 100")
                  .get<std::int32_t>(0),
              10);
}

// Two documents over the same two keys, listed in opposite orders: the second
// waits for the first instead of deadlocking, and both finish.
TEST_F(StockLocks, OverlappingKeysInOppositeOrdersBothFinish) {
    set_scope("warehouse");
    auto first = pool_->begin();
    stock_locks::lock_stock_keys(first, {{"p", "w1"}, {"p", "w2"}});
    std::atomic<bool> second_done = false;
    // Carries an exception out of the thread; it is read only after join, so it needs no lock of
    // its own.
    std::exception_ptr second_failure;
    std::thread second([&] {
        try {
            auto tx = pool_->begin();
            stock_locks::lock_stock_keys(tx, {{"p", "w2"}, {"p", "w1"}});
            tx.commit();
            second_done = true;
        } catch (...) {
            second_failure = std::current_exception();
        }
    });
    // Wait (bounded) until the second document is queued on a lock the first holds.
    bool waiting = false;
    // At most 1000 polls with 10 ms pauses, roughly ten seconds plus query time, so a second
    // document that never queues fails the test instead of hanging it.
    for (int i = 0; i < 1000 && !waiting; ++i) {
        auto conn = pool_->acquire();
        waiting = conn.query_one("SELECT COUNT(*)::INT FROM pg_locks WHERE locktype = 'advisory' AND NOT granted")
                      .get<std::int32_t>(0) == 1;
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // EXPECT and not ASSERT: an early return would destroy a thread that is still joinable, which
    // terminates the process, and would skip the orderly commit that lets it finish.
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(second_done);
    first.commit();
    second.join();
    EXPECT_FALSE(second_failure);
    EXPECT_TRUE(second_done);

    // Many rounds of the same race: no deadlock error on either side.
    std::atomic<int> errors = 0;
    // The vector's order is lost when it becomes an unordered_set, so the order of locking has to
    // come from lock_stock_keys and not from its caller.
    auto worker = [&](std::vector<core::StockKey> order) {
        for (int i = 0; i < 40; ++i) {
            try {
                auto tx = pool_->begin();
                stock_locks::lock_stock_keys(tx, std::unordered_set<core::StockKey>(order.begin(), order.end()));
                tx.commit();
            } catch (...) {
                // PostgreSQL breaks a deadlock by failing one of the transactions, so a deadlock
                // would surface here as an exception, not as a hang.
                ++errors;
            }
        }
    };
    std::thread a(worker, std::vector<core::StockKey>{{"p", "w1"}, {"p", "w2"}, {"q", "w1"}});
    std::thread b(worker, std::vector<core::StockKey>{{"q", "w1"}, {"p", "w2"}, {"p", "w1"}});
    a.join();
    b.join();
    EXPECT_EQ(errors, 0);
}

// Stock writers share the ledger key, so they never wait on each other for
// it; the whole-ledger lock waits for every writer in flight, and a writer
// arriving while it is held waits in turn.
TEST_F(StockLocks, WholeLedgerLockExcludesWritersButNotEachOther) {
    set_scope("warehouse");
    auto writer = pool_->begin();
    stock_locks::lock_stock_keys(writer, {{"p", "w1"}});
    {
        // This runs on the main thread while writer is still open. If writers excluded each other
        // it would block here, since nobody else could commit the first one.
        auto other = pool_->begin();
        stock_locks::lock_stock_keys(other, {{"q", "w2"}});  // granted at once beside the first writer
        other.commit();
    }
    std::atomic<bool> closed = false;
    std::thread close([&] {
        auto tx = pool_->begin();
        stock_locks::lock_whole_ledger(tx);
        // Set before the commit, so the flag marks the moment the lock is granted and not the end
        // of the transaction.
        closed = true;
        tx.commit();
    });
    // Without this wait the next check could pass merely because the thread had not reached its
    // lock yet.
    test::wait_until_someone_waits(*pool_);
    EXPECT_FALSE(closed) << "the ledger lock waits for the writer in flight";
    writer.commit();
    close.join();
    EXPECT_TRUE(closed);

    auto ledger = pool_->begin();
    stock_locks::lock_whole_ledger(ledger);
    std::atomic<bool> wrote = false;
    std::thread late_writer([&] {
        auto tx = pool_->begin();
        // The earlier writer held p in w1 and has committed, so the only thing this call can wait
        // for is the ledger lock.
        stock_locks::lock_stock_keys(tx, {{"p", "w2"}});
        wrote = true;
        tx.commit();
    });
    test::wait_until_someone_waits(*pool_);
    EXPECT_FALSE(wrote) << "a writer after the ledger lock waits for it";
    // This fixes the order inside lock_stock_keys: the ledger key is taken before the stock keys.
    // A writer that grabbed its stock keys first would keep them blocked for as long as it queued.
    EXPECT_TRUE(free_now("inv|p|w2")) << "and holds none of its keys while it waits";
    ledger.commit();
    late_writer.join();
    EXPECT_TRUE(wrote);
}

}  // namespace
}  // namespace mervane::checks
