// Stored month checkpoints against a real database: a report read from them
// answers what the whole ledger answers, and every change that moves a
// replay (a back-dated movement, a document's new date, a deletion, a month
// closed or reopened) takes the sets it touches with it.
#include "engines/checkpoints/stock_checkpoint_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "engines/checkpoints/month_set_keeper.hpp"
#include "engines/valuation/stock_valuation.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/random_shop_ledger.hpp"

namespace mervane::checkpoints {
namespace {

constexpr std::int64_t kStoreBase = 1'700'000'000;
constexpr std::int64_t kStoreNow = 1'760'000'000;  // 2025-10-09: every movement is in the past

std::int64_t store_spread(std::int64_t date) { return kStoreBase + (date - kStoreBase) * 120; }

void store_seed_shop(db::Session& c, std::uint32_t seed) {
    c.exec_script(
        "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 1, 1), "
        "('p2', 'SP2', 'Muối', 1, 1), ('p3', 'SP3', 'Sữa', 1, 1);"
        "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho 1', 1, 1), "
        "('w2', 'K2', 'Kho 2', 1, 1), ('w3', 'K3', 'Kho 3', 1, 1);"
        "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);");
    const test::RandomShop shop = test::random_shop(seed, 90);
    for (const auto& [ref, date] : shop.documents)
        if (ref.starts_with("sa"))
            c.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, "
                   "updated_at) VALUES ($1, $1, $2, 'c1', 'w1', $2, $2)",
                   ref, store_spread(date));
    for (const auto& m : shop.movements)
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
               "unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, NULLIF($4, ''), $5, $6, $7, $8, $9, $10)",
               m.id, m.product_id, m.warehouse_id, m.lot, m.type, m.quantity, m.true_cost, m.ref_type, m.ref_id,
               store_spread(m.date));
}

std::int64_t store_set_count(db::Pool& pool) {
    return pool.acquire().query_one("SELECT COUNT(*) FROM stock_checkpoint_months").get<std::int64_t>(0);
}

// The report's figures from the stored sets against the whole ledger's, for
// a few ranges and both scopes; the first read of each makes the sets.
void store_expect_reports_match(db::Pool& pool, const std::string& when) {
    const std::int64_t ranges[][2] = {{0, std::numeric_limits<std::int64_t>::max()},
                                      {store_spread(kStoreBase + 20 * 3600), store_spread(kStoreBase + 70 * 3600)},
                                      {store_spread(kStoreBase + 45 * 3600), std::numeric_limits<std::int64_t>::max()}};
    for (bool company : {false, true}) {
        pool.acquire().exec(
            "INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', $1, 0) ON CONFLICT (key) DO "
            "UPDATE SET value = $1",
            std::string(company ? "company" : "warehouse"));
        for (const auto& r : ranges) {
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(when + (company ? " company " : " warehouse ") + std::to_string(r[0]) + ".." +
                             std::to_string(r[1]) + " pass " + std::to_string(pass));
                auto got = value_stock_from_ledger(load_report_ledger(pool, {}, r[0], r[1], company, kStoreNow), r[0],
                                                   r[1], company);
                auto tx = pool.begin();
                auto want = valuation::value_stock_from_ledger(valuation::load_valuation_ledger(tx, {}, r[1]), r[0],
                                                               r[1], company);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].product_id + "/" + got[i].warehouse_id,
                              want[i].product_id + "/" + want[i].warehouse_id);
                    EXPECT_NEAR(got[i].opening_qty, want[i].opening_qty, 1e-9);
                    EXPECT_NEAR(got[i].opening_value, want[i].opening_value, 1e-6);
                    EXPECT_NEAR(got[i].in_qty, want[i].in_qty, 1e-9);
                    EXPECT_NEAR(got[i].in_value, want[i].in_value, 1e-6);
                    EXPECT_NEAR(got[i].out_qty, want[i].out_qty, 1e-9);
                    EXPECT_NEAR(got[i].out_value, want[i].out_value, 1e-6);
                    EXPECT_NEAR(got[i].closing_qty, want[i].closing_qty, 1e-9);
                    EXPECT_NEAR(got[i].closing_value, want[i].closing_value, 1e-6);
                }
            }
        }
    }
}

TEST(StockCheckpointStore, ReportsFromStoredSetsFollowEveryChange) {
    auto pool = test::fresh_database("stock_checkpoint_store");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 8);
    }
    store_expect_reports_match(*pool, "fresh");
    const std::int64_t made = store_set_count(*pool);
    EXPECT_GE(made, 4);  // the month ends before and at the ranges, both scopes

    // A back-dated movement takes its product's rows out of the sets from its
    // date on, and nothing else: the sets stay, listing the product as stale.
    const std::int64_t early = store_spread(kStoreBase + 30 * 3600);
    auto count = [&](const std::string& sql, std::int64_t d) {
        return pool->acquire().query_one(sql, d).get<std::int64_t>(0);
    };
    const std::string p1_from = "SELECT COUNT(*) FROM stock_checkpoints WHERE product_id = 'p1' AND period_end >= $1";
    const std::string p1_before = "SELECT COUNT(*) FROM stock_checkpoints WHERE product_id = 'p1' AND period_end < $1";
    const std::string others = "SELECT COUNT(*) FROM stock_checkpoints WHERE product_id <> 'p1' AND period_end >= $1";
    const std::int64_t sets_after = count("SELECT COUNT(*) FROM stock_checkpoint_months WHERE period_end >= $1", early);
    const std::int64_t p1_kept = count(p1_before, early), others_kept = count(others, early);
    ASSERT_GT(sets_after, 0);
    ASSERT_GT(count(p1_from, early), 0);
    pool->acquire().exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity,"
                         " unit_cost, ref_type, ref_id, created_at) VALUES ('late1', 'p1', 'w2', 'in', 7, 333,"
                         " 'purchase', 'nodoc', $1)",
                         early);
    EXPECT_EQ(store_set_count(*pool), made);
    EXPECT_EQ(count(p1_from, early), 0);
    EXPECT_EQ(count(p1_before, early), p1_kept);
    EXPECT_EQ(count(others, early), others_kept);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_checkpoint_stale WHERE period_end >= $1 AND product_id = 'p1'", early),
              sets_after);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_checkpoint_stale WHERE period_end < $1 OR product_id <> 'p1'", early),
              0);
    store_expect_reports_match(*pool, "back-dated");
    // The reports that read every key filled the product in again where they
    // read their last set.
    EXPECT_LT(count("SELECT COUNT(*) FROM stock_checkpoint_stale WHERE period_end >= $1", early), sets_after);

    // A sale moved to an earlier date moves its movements, and its products'
    // rows with them.
    const std::int64_t moved_to = store_spread(kStoreBase + 5 * 3600);
    const std::string sale_products =
        " AND product_id IN (SELECT product_id FROM inventory_movements WHERE ref_id = (SELECT MAX(id) FROM"
        " sale_orders))";
    ASSERT_GT(count("SELECT COUNT(*) FROM stock_checkpoints WHERE period_end >= $1" + sale_products, moved_to), 0);
    pool->acquire().exec("UPDATE sale_orders SET order_date = $1 WHERE id = (SELECT MAX(id) FROM sale_orders)",
                         moved_to);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_checkpoints WHERE period_end >= $1" + sale_products, moved_to), 0);
    store_expect_reports_match(*pool, "redated");

    // A change of many products at once takes the sets from its date whole.
    pool->acquire().exec_script(
        "INSERT INTO products (id, code, name, created_at, updated_at) SELECT 'bulk' || g, 'B' || g, 'Hàng', 1, 1"
        " FROM generate_series(1, 70) g");
    pool->acquire().exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity,"
                         " unit_cost, ref_type, ref_id, created_at) SELECT 'bulk' || g, 'bulk' || g, 'w1', 'in', 1, 5,"
                         " 'purchase', 'nodoc', $1 FROM generate_series(1, 70) g",
                         early);
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_checkpoint_months WHERE period_end >= $1", early), 0);
    store_expect_reports_match(*pool, "many products");

    // A deleted movement.
    pool->acquire().exec("DELETE FROM inventory_movements WHERE id = (SELECT MIN(id) FROM inventory_movements"
                         " WHERE movement_type = 'in' AND created_at > $1)",
                         store_spread(kStoreBase + 10 * 3600));
    store_expect_reports_match(*pool, "deleted");

    // A month closed with anchors in the middle of the ledger, then reopened.
    const std::int64_t sets = store_set_count(*pool);
    ASSERT_GT(sets, 0);
    pool->acquire().exec_script(
        "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl', 2024, 2, 1);"
        "INSERT INTO period_inventory_snapshot (id, period_year, period_month, product_id, warehouse_id, quantity,"
        " avg_cost, created_at) SELECT 'ps' || w.id, 2024, 2, 'p1', w.id, 1, 77, 1 FROM warehouses w;");
    store_expect_reports_match(*pool, "closed");
    pool->acquire().exec_script("DELETE FROM period_locks WHERE id = 'pl'");
    store_expect_reports_match(*pool, "reopened");
}

// A report over every key reads its month sets on a second connection when
// one is free now; with none free (a busy pool: here a pool of one) it reads
// them on its own, and answers the same.
TEST(StockCheckpointStore, AReportWithNoSecondConnectionFreeReadsTheSetsItself) {
    auto pool = test::fresh_database("stock_checkpoint_narrow");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 19);
    }
    store_expect_reports_match(*pool, "two connections");
    ASSERT_GT(store_set_count(*pool), 0);
    db::PoolOptions one;
    one.max_connections = 1;
    one.min_connections = 1;
    auto narrow = db::Pool::open(test::cluster_settings().with_database("stock_checkpoint_narrow"), one);
    store_expect_reports_match(*narrow, "one connection");
}

// A change of many products at once takes the sets from its earliest date,
// their rows with them, and leaves every set before it as it was; dated
// after every set, it takes none.
TEST(StockCheckpointStore, AChangeOfManyProductsTakesItsSetsWithTheirRowsAndNoOther) {
    auto pool = test::fresh_database("stock_checkpoint_bulk");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 8);
        c.exec_script("INSERT INTO products (id, code, name, created_at, updated_at) SELECT 'bulk' || g, 'B' || g,"
                      " 'Hàng', 1, 1 FROM generate_series(1, 70) g");
    }
    store_expect_reports_match(*pool, "fresh");
    auto count = [&](const std::string& sql, std::int64_t d) {
        return pool->acquire().query_one(sql, d).get<std::int64_t>(0);
    };
    const std::string rows_from = "SELECT COUNT(*) FROM stock_checkpoints WHERE period_end >= $1";
    const std::string rows_before = "SELECT COUNT(*) FROM stock_checkpoints WHERE period_end < $1";
    const std::string sets_from = "SELECT COUNT(*) FROM stock_checkpoint_months WHERE period_end >= $1";
    const std::string sets_before = "SELECT COUNT(*) FROM stock_checkpoint_months WHERE period_end < $1";
    auto bulk = [&](const std::string& tag, std::int64_t date) {
        pool->acquire().exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity,"
                             " unit_cost, ref_type, ref_id, created_at) SELECT $2 || g, 'bulk' || g, 'w1', 'in', 1, 5,"
                             " 'purchase', 'nodoc', $1 FROM generate_series(1, 70) g",
                             date, tag);
    };
    const std::int64_t late = kStoreNow;
    const std::int64_t all_sets = store_set_count(*pool), all_rows = count(rows_before, late);
    ASSERT_EQ(count(sets_from, late), 0);
    bulk("late", late);
    EXPECT_EQ(store_set_count(*pool), all_sets);
    EXPECT_EQ(count(rows_before, late), all_rows);

    const std::int64_t early = store_spread(kStoreBase + 30 * 3600);
    const std::int64_t kept_sets = count(sets_before, early), kept_rows = count(rows_before, early);
    ASSERT_GT(count(sets_from, early), 0);
    ASSERT_GT(count(rows_from, early), 0);
    bulk("early", early);
    EXPECT_EQ(count(sets_from, early), 0);
    EXPECT_EQ(count(rows_from, early), 0);
    EXPECT_EQ(count(sets_before, early), kept_sets);
    EXPECT_EQ(count(rows_before, early), kept_rows);
    store_expect_reports_match(*pool, "many products");
}

// A change of many products takes the month rows from its date while another
// writer lists its product on them: a product with no rows in the sets yet
// (its first movement back-dated) reaches the listing at once, and would
// name a month row the first change deletes. The second save waits for the
// first and then lists nothing on the rows gone (a listing on them would
// break its foreign key and the save would fail), whichever commits first;
// the reports after both still answer as the whole ledger.
TEST(StockCheckpointStore, AListingBesideAChangeOfManyProductsNamesNoMonthGone) {
    auto pool = test::fresh_database("stock_checkpoint_listing_race");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 8);
        c.exec_script("INSERT INTO products (id, code, name, created_at, updated_at) SELECT 'bulk' || g, 'B' || g,"
                      " 'Hàng', 1, 1 FROM generate_series(1, 70) g;"
                      "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('fresh', 'SPF', 'Mới',"
                      " 1, 1)");
    }
    store_expect_reports_match(*pool, "fresh");
    const std::int64_t early = store_spread(kStoreBase + 30 * 3600);
    ASSERT_GT(pool->acquire()
                  .query_one("SELECT COUNT(*) FROM stock_checkpoint_months WHERE period_end >= $1", early)
                  .get<std::int64_t>(0),
              0);
    {
        db::Tx bulk = pool->begin();
        bulk.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                  " ref_type, ref_id, created_at) SELECT 'bulk' || g, 'bulk' || g, 'w1', 'in', 1, 5, 'purchase',"
                  " 'nodoc', $1 FROM generate_series(1, 70) g",
                  early);
        auto listing = std::async(std::launch::async, [&] {
            pool->acquire().exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type,"
                                 " quantity, unit_cost, ref_type, ref_id, created_at) VALUES ('fresh1', 'fresh',"
                                 " 'w2', 'in', 3, 9, 'purchase', 'nodoc', $1)",
                                 early);
        });
        test::wait_until_someone_waits(*pool);
        EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        bulk.commit();
        EXPECT_NO_THROW(listing.get());
    }
    auto c = pool->acquire();
    EXPECT_EQ(
        c.query_one("SELECT COUNT(*) FROM stock_checkpoint_months WHERE period_end >= $1", early).get<std::int64_t>(0),
        0);
    EXPECT_EQ(c.query_one("SELECT COUNT(*) FROM inventory_movements WHERE id = 'fresh1'").get<std::int64_t>(0), 1);
    store_expect_reports_match(*pool, "both saved");
}

// A change that moves the movements without the ledger key (a tool re-dating
// a row; its date follows through the trigger) is in flight while a report
// would make the sets: the report must not store a set without that change,
// or the set would outlive it once it commits.
TEST(StockCheckpointStore, NoSetOutlivesAChangeInFlightWhileItIsMade) {
    auto pool = test::fresh_database("stock_checkpoint_race");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 11);
    }
    {
        db::Tx change = pool->begin();
        // An early purchase moved past the last month end: every later set
        // holds less stock without it.
        change.exec("UPDATE inventory_movements SET created_at = $1 WHERE id = (SELECT id FROM"
                    " inventory_movements WHERE ref_type = 'purchase' ORDER BY created_at, id LIMIT 1)",
                    kStoreNow + 86'400);
        (void)load_report_ledger(*pool, {}, 0, std::numeric_limits<std::int64_t>::max(), false, kStoreNow);
        change.commit();
    }
    store_expect_reports_match(*pool, "after the change");
}

std::int64_t store_untrue_sets(db::Pool& pool) {
    auto tx = pool.begin();
    const auto dropped = drop_untrue_month_sets(tx);
    tx.rollback();
    return dropped;
}

// A restored file's sets checked within a bound of movements: a set is
// checked when its replay from the set before it (or from the first
// movement, when none is left before it) reads no more movements than the
// bound, each on-hand set counting its own warehouse's; any other goes
// unchecked, and an untrue one still goes as untrue.
TEST(StockCheckpointStore, ASetWhoseProofReadsTooManyMovementsGoesUnchecked) {
    auto pool = test::fresh_database("stock_checkpoint_proof_bound");
    const std::int64_t jan = db::period_end_epoch(2024, 1), feb = db::period_end_epoch(2024, 2);
    {
        auto c = pool->acquire();
        c.exec_script(
            "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 1, 1);"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho 1', 1, 1),"
            " ('w2', 'K2', 'Kho 2', 1, 1)");
        // Before January's end: four in w1, one in w2; in February: one in each.
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) SELECT 'm' || g, 'p1', CASE WHEN g IN (5, 7) THEN 'w2' ELSE 'w1' END,"
               " 'in', g, 100 * g, 'purchase', 'nodoc', CASE WHEN g <= 5 THEN $1 ELSE $2 END FROM"
               " generate_series(1, 7) g",
               jan - 10 * 86'400, feb - 10 * 86'400);
        auto tx = pool->begin();
        store_checkpoints_at(tx, false, jan);
        store_checkpoints_at(tx, false, feb);
        tx.commit();
    }
    (void)load_on_hand_balances(*pool, "w1", feb, feb);
    (void)load_on_hand_balances(*pool, "w2", feb, feb);
    struct Case {
        const char* what;
        std::optional<std::int64_t> bound;
        std::string edit;
        std::int64_t untrue, unproved;
        std::string left;
    };
    const std::string on_hand = "on_hand:w1@" + std::to_string(feb) + ",on_hand:w2@" + std::to_string(feb);
    const std::string all = on_hand + ",warehouse@" + std::to_string(jan) + ",warehouse@" + std::to_string(feb);
    const Case cases[] = {
        {"no bound", std::nullopt, "", 0, 0, all},
        // February's cost set is replayed from January's: two movements.
        {"every proof within", 5, "", 0, 0, all},
        // January's cost set reads five, and February's would then be
        // replayed from the first movement; w1's set reads five, w2's two.
        {"the larger proofs over", 4, "", 0, 3, "on_hand:w2@" + std::to_string(feb)},
        {"every proof over", 1, "", 0, 4, ""},
        {"an untrue set within, the others over", 4,
         "UPDATE stock_checkpoints SET quantity = 99 WHERE scope ="
         " 'on_hand:w2'",
         1, 3, ""},
        // February's set, replayed from the first movement, still holds.
        {"an untrue set without a bound", std::nullopt,
         "UPDATE stock_checkpoints SET quantity = 99 WHERE scope = 'warehouse' AND period_end = " + std::to_string(jan),
         1, 0, on_hand + ",warehouse@" + std::to_string(feb)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tx = pool->begin();
        if (!c.edit.empty()) tx.exec_script(c.edit);
        const auto dropped = drop_unproved_month_sets(tx, c.bound);
        EXPECT_EQ(dropped.untrue, c.untrue);
        EXPECT_EQ(dropped.unproved, c.unproved);
        EXPECT_EQ(tx.query_one("SELECT COALESCE(string_agg(scope || '@' || period_end, ',' ORDER BY scope,"
                               " period_end), '') FROM stock_checkpoint_months")
                      .get<std::string>(0),
                  c.left);
        tx.rollback();
    }
}

// While sellers save back to back the ledger key is never free: a report
// still makes the sets it needs (they are made beside the writers).
TEST(StockCheckpointStore, AReportMakesItsSetsWhileAStockWriterHoldsTheLedger) {
    auto pool = test::fresh_database("stock_checkpoint_busy");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 23);
    }
    db::Tx seller = pool->begin();
    seller.exec("SELECT pg_advisory_xact_lock_shared(hashtextextended('inv-ledger', 7432))");
    (void)load_report_ledger(*pool, {}, 0, std::numeric_limits<std::int64_t>::max(), false, kStoreNow);
    (void)load_on_hand_balances(*pool, "w1", kStoreNow, kStoreNow);
    seller.commit();
    EXPECT_EQ(pool->acquire()
                  .query_one("SELECT string_agg(scope, ',' ORDER BY scope) FROM stock_checkpoint_months")
                  .get<std::string>(0),
              "on_hand:w1,warehouse");
    EXPECT_EQ(store_untrue_sets(*pool), 0);
    store_expect_reports_match(*pool, "made beside the seller");
}

// A change committed while a set is read from its snapshot, dated in the
// set's month or before it: the set must not stand without it. The set is
// published without the changed product (listed on it, read whole), or not
// at all when the change takes the sets whole; a change after the set's
// month leaves it whole. Every set left is the replay of the books as they
// are, cost sets and on-hand sets alike, and the seller's change went in
// while the set was being made.
TEST(StockCheckpointStore, ASetReadWhileAChangeCommitsNeverStandsWithoutIt) {
    auto pool = test::fresh_database("stock_checkpoint_beside");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 29);
        c.exec_script("INSERT INTO products (id, code, name, created_at, updated_at) SELECT 'bulk' || g, 'B' || g,"
                      " 'Hàng', 1, 1 FROM generate_series(1, 70) g");
    }
    const std::int64_t at = *month_end_at_or_before(kStoreNow);
    const std::string early = std::to_string(store_spread(kStoreBase + 30 * 3600));
    const std::string in_month = std::to_string(at - 86'400);
    const std::string after = std::to_string(at + 3600);
    const std::string movement = "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type,"
                                 " quantity, unit_cost, ref_type, ref_id, created_at) ";
    struct Case {
        const char* name;
        std::string sql;  // "#" stands for the run's own mark
        bool stays;
        std::int64_t listed;  // products listed on the set
    };
    const Case cases[] = {
        {"a receipt back-dated long before the month",
         movement + "VALUES ('x#', 'p1', 'w1', 'in', 7, 333, 'purchase', 'nodoc', " + early + ")", true, 1},
        {"a sale in the set's month",
         movement + "VALUES ('y#', 'p2', 'w1', 'out', 1, 0, 'sale', 'nodoc', " + in_month + ")", true, 1},
        {"a movement deleted",
         "DELETE FROM inventory_movements WHERE id = (SELECT MIN(id) FROM inventory_movements WHERE product_id ="
         " 'p3' AND warehouse_id = 'w1')",
         true, 1},
        {"a movement moved past the month",
         "UPDATE inventory_movements SET created_at = " + after +
             " WHERE id = (SELECT MIN(id) FROM inventory_movements WHERE product_id = 'p2' AND warehouse_id = 'w1'"
             " AND movement_type = 'in' AND created_at < " +
             early + ")",
         true, 1},
        {"many products at once",
         movement + "SELECT 'b#' || g, 'bulk' || g, 'w1', 'in', 1, 5, 'purchase', 'nodoc', " + early +
             " FROM generate_series(1, 70) g",
         false, 0},
        {"a month closed under the set",
         "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl#', 2024, 2, 1)", false, 0},
        {"a sale after the month", movement + "VALUES ('z#', 'p1', 'w1', 'out', 1, 0, 'sale', 'nodoc', " + after + ")",
         true, 0},
    };
    auto count = [&](const std::string& sql, const std::string& scope) {
        return pool->acquire().query_one(sql, scope, at).get<std::int64_t>(0);
    };
    int run = 0;
    for (const auto& c : cases) {
        for (const std::string scope : {"warehouse", "on_hand:w1"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + scope);
            std::string sql = c.sql;
            for (auto i = sql.find('#'); i != std::string::npos; i = sql.find('#'))
                sql.replace(i, 1, std::to_string(++run));
            pool->acquire().exec_script("DELETE FROM period_locks; DELETE FROM stock_checkpoints;"
                                        " DELETE FROM stock_checkpoint_months");
            bool changed = false;
            on_set_snapshot_read([&] {
                db::Tx change = pool->begin();
                change.exec("SET LOCAL lock_timeout = '1s'");
                change.exec(sql);
                change.commit();
                changed = true;
            });
            if (scope == "warehouse")
                (void)load_report_ledger(*pool, {}, 0, std::numeric_limits<std::int64_t>::max(), false, kStoreNow);
            else
                (void)load_on_hand_balances(*pool, "w1", kStoreNow, kStoreNow);
            on_set_snapshot_read({});
            ASSERT_TRUE(changed);
            EXPECT_EQ(count("SELECT COUNT(*) FROM stock_checkpoint_months WHERE scope = $1 AND period_end = $2", scope),
                      c.stays ? 1 : 0);
            EXPECT_EQ(count("SELECT COUNT(*) FROM stock_checkpoint_stale WHERE scope = $1 AND period_end = $2", scope),
                      c.listed);
            EXPECT_EQ(count("SELECT COUNT(*) FROM stock_checkpoints c WHERE scope = $1 AND period_end = $2 AND NOT"
                            " EXISTS (SELECT 1 FROM stock_checkpoint_months m WHERE m.scope = c.scope AND"
                            " m.period_end = c.period_end)",
                            scope),
                      0);
            EXPECT_EQ(pool->acquire()
                          .query_one("SELECT COUNT(*) FROM stock_checkpoint_months WHERE scope LIKE 'building:%'")
                          .get<std::int64_t>(0),
                      0);
            EXPECT_EQ(store_untrue_sets(*pool), 0);
        }
        store_expect_reports_match(*pool, c.name);
    }
}

// A change in flight when a set is begun (its movements written, its
// trigger run before the set's building row was there) is waited for: the
// set is read after it commits, and holds it.
TEST(StockCheckpointStore, ASetBegunWhileAChangeIsInFlightWaitsForIt) {
    auto pool = test::fresh_database("stock_checkpoint_in_flight");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 31);
    }
    db::Tx change = pool->begin();
    change.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                " ref_type, ref_id, created_at) VALUES ('late', 'p1', 'w1', 'in', 9, 123, 'purchase', 'nodoc', $1)",
                store_spread(kStoreBase + 30 * 3600));
    std::thread commit_later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        change.commit();
    });
    (void)load_report_ledger(*pool, {}, 0, std::numeric_limits<std::int64_t>::max(), false, kStoreNow);
    commit_later.join();
    const std::int64_t at = *month_end_at_or_before(kStoreNow);
    auto c = pool->acquire();
    EXPECT_EQ(
        c.query_one("SELECT COUNT(*) FROM stock_checkpoint_months WHERE scope = 'warehouse' AND period_end = $1", at)
            .get<std::int64_t>(0),
        1);
    EXPECT_EQ(c.query_one("SELECT COUNT(*) FROM stock_checkpoint_stale").get<std::int64_t>(0), 0);
    EXPECT_EQ(store_untrue_sets(*pool), 0);
}

// A report that finds another one making the sets (the retry of a page that
// gave up on a long build, right after a month was reopened) waits for that
// build and reads what it made: no second replay of the same movements, nor
// the whole ledger replayed without the sets while the first is at work.
TEST(StockCheckpointStore, AReportWaitsForTheSetBuildInFlight) {
    auto pool = test::fresh_database("stock_checkpoint_one_build");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 13);
    }
    const std::int64_t to = std::numeric_limits<std::int64_t>::max();
    const std::int64_t at = *month_end_at_or_before(kStoreNow);
    db::Tx first = pool->begin();
    first.exec("SELECT pg_advisory_xact_lock(hashtextextended('stock-checkpoint-build', 7432))");
    first.exec("SELECT pg_advisory_xact_lock(hashtextextended('inv-ledger', 7432))");
    const auto first_xid = first.query_one("SELECT txid_current()::TEXT").get<std::string>(0);

    valuation::ValuationLedger second_ledger;
    std::exception_ptr failed;
    std::thread second([&] {
        try {
            second_ledger = load_report_ledger(*pool, {}, 0, to, false, kStoreNow);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    test::wait_until_someone_waits(*pool);
    const bool second_waited = test::someone_waits_for_a_lock(*pool);
    store_checkpoints_at(first, false, at);
    first.commit();
    second.join();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(second_waited);
    // The set is the first report's: the second wrote none of its own.
    EXPECT_EQ(pool->acquire()
                  .query_one("SELECT xmin::TEXT FROM stock_checkpoint_months WHERE scope = 'warehouse' AND"
                             " period_end = $1",
                             at)
                  .get<std::string>(0),
              first_xid);
    EXPECT_EQ(store_set_count(*pool), 1);
    auto tx = pool->begin();
    const auto want = valuation::value_stock_from_ledger(valuation::load_valuation_ledger(tx, {}, to), 0, to, false);
    const auto got = value_stock_from_ledger(second_ledger, 0, to, false);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].closing_qty, want[i].closing_qty, 1e-9);
        EXPECT_NEAR(got[i].closing_value, want[i].closing_value, 1e-6);
    }
}

// A month closed or reopened reads the month's state and then writes its set
// from what it read. A movement given a new date in between (such a change
// passes no ledger key) must wait for the month change, or the set would be
// written whole without it and stand wrong for every later report.
TEST(StockCheckpointStore, AMonthChangeHoldsOffOtherChangesFromItsStart) {
    auto pool = test::fresh_database("stock_checkpoint_month_change");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 17);
    }
    const std::int64_t at = *month_end_at_or_before(kStoreNow);
    db::Tx month = pool->begin();
    month.exec("SELECT pg_advisory_xact_lock(hashtextextended('inv-ledger', 7432))");
    defer_month_set_forgetting(month);
    const auto before = replayed_set(month, false, at);

    db::Tx redate = pool->begin();
    redate.exec("SET LOCAL lock_timeout = '200ms'");
    try {
        redate.exec("UPDATE inventory_movements SET created_at = created_at + 3600 WHERE id = (SELECT id FROM"
                    " inventory_movements ORDER BY created_at, id LIMIT 1)");
        ADD_FAILURE() << "the new date went in while the month change was reading";
    } catch (const db::Error& e) {
        EXPECT_EQ(e.sqlstate(), "55P03");
    }
    redate.rollback();
    settle_month_sets(month, false, std::nullopt);
    month.commit();
    EXPECT_FALSE(before.empty());
}

// What a restore or an upgrade leaves without sets is made before anyone
// asks: the cost scope's sets at the end of last year, of the month before
// last and of last month, and each warehouse's on-hand set, every one the
// replay of the movements; a round told to stop makes none.
TEST(StockCheckpointStore, TheMonthSetsOfThisMonthsReportsAreMadeAhead) {
    auto pool = test::fresh_database("stock_checkpoint_ahead");
    {
        auto c = pool->acquire();
        store_seed_shop(c, 37);
    }
    auto scopes = [&] {
        return pool->acquire()
            .query_one("SELECT COALESCE(string_agg(scope || '@' || period_end, ',' ORDER BY scope, period_end), '')"
                       " FROM stock_checkpoint_months")
            .get<std::string>(0);
    };
    make_month_sets(*pool, kStoreNow, [] { return false; });
    EXPECT_EQ(scopes(), "");
    make_month_sets(*pool, kStoreNow, [] { return true; });
    const std::string year_end = std::to_string(db::period_end_epoch(2024, 12));
    const std::string month_end = std::to_string(*month_end_at_or_before(kStoreNow));
    const std::string month_before = std::to_string(db::period_end_epoch(2025, 8));
    // seed_wh_main: the warehouse every database starts with, no movement in it.
    EXPECT_EQ(scopes(), "on_hand:seed_wh_main@" + month_end + ",on_hand:w1@" + month_end + ",on_hand:w2@" + month_end +
                            ",on_hand:w3@" + month_end + ",warehouse@" + year_end + ",warehouse@" + month_before +
                            ",warehouse@" + month_end);
    EXPECT_EQ(store_untrue_sets(*pool), 0);
    store_expect_reports_match(*pool, "made ahead");

    // The keeper's rounds: none while a restore holds them, one owed after.
    pool->acquire().exec_script("DELETE FROM stock_checkpoints; DELETE FROM stock_checkpoint_months");
    {
        std::optional<MonthSetsHeld> held;
        held.emplace();
        keep_month_sets(pool);
        EXPECT_FALSE(month_sets_kept(std::chrono::milliseconds(300)));
        EXPECT_EQ(scopes(), "");
        held.reset();
        EXPECT_TRUE(month_sets_kept(std::chrono::seconds(30)));
    }
    join_month_set_keeper();
    EXPECT_NE(scopes(), "");
    EXPECT_EQ(store_untrue_sets(*pool), 0);
}

TEST(StockCheckpointStore, MonthEndsAtUtcPlusSeven) {
    EXPECT_EQ(month_end_at_or_before(-1), std::nullopt);
    // 2025-02-28 23:59:59 at UTC+7 is itself a month end; one second later is March.
    EXPECT_EQ(month_end_at_or_before(1'740'761'999), 1'740'761'999);
    EXPECT_EQ(month_end_at_or_before(1'740'762'000), 1'740'761'999);
    EXPECT_EQ(month_end_at_or_before(1'740'761'998), db::period_end_epoch(2025, 1));
    EXPECT_EQ(month_end_at_or_before(std::numeric_limits<std::int64_t>::max()), db::period_end_epoch(9999, 12));
}

}  // namespace
}  // namespace mervane::checkpoints
