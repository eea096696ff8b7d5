// The stock rebuild in runs with its movements read beside the caller's
// transaction: the rows it writes are those of the rebuild that reads every
// run itself, also when the transaction changed what the reads take (they
// would not see it) or holds a table the reads would wait for.
#include "engines/cost_replay/run_rebuild.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::cost_replay {
namespace {

std::string run_rebuild_rows(db::Tx& tx) {
    return tx
        .query_one(
            "SELECT COALESCE(string_agg(concat_ws('/', product_id, warehouse_id, COALESCE(lot_serial, ''), quantity,"
            " avg_cost), ',' ORDER BY product_id, warehouse_id, lot_serial), '') FROM inventory")
        .get<std::string>(0);
}

TEST(RunRebuild, RunsReadBesideTheTransactionWriteWhatItsOwnReadsWrite) {
    auto pool = test::fresh_database("run_rebuild_beside");
    pool->acquire().exec_script(
        "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho 1', 1, 1);"
        "INSERT INTO products (id, code, name, created_at, updated_at) SELECT 'p' || g, 'SP' || g, 'Hàng ' || g, 1,"
        " 1 FROM generate_series(1, 6) g;"
        // Three movements a product, two in and one out, at costs of its own.
        "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type,"
        " ref_id, created_at) SELECT 'm' || g || '-' || k, 'p' || g, 'w1', CASE WHEN k = 3 THEN 'out' ELSE 'in' END,"
        " k * g, 100 * (g + k), 'purchase', 'nodoc', 1000 * k FROM generate_series(1, 6) g, generate_series(1, 3) k;"
        // Stock rows the replay does not give, and one no movement supports.
        "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES"
        " ('i1', 'p1', 'w1', NULL, 1000, 1), ('i2', 'p4', 'w1', NULL, 0, 0), ('i3', 'p6', 'w1', 'L9', 5, 5)");
    struct Case {
        const char* what;
        const char* before;  // in the transaction, before the rebuild
    };
    const Case cases[] = {
        {"nothing written before", ""},
        {"a movement written before",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type,"
         " ref_id, created_at) VALUES ('late', 'p5', 'w1', 'in', 7, 900, 'purchase', 'nodoc', 500)"},
        {"a table the reads take held whole", "LOCK TABLE sale_orders IN ACCESS EXCLUSIVE MODE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string want, got;
        std::int64_t want_changed = 0, got_changed = 0;
        for (db::Pool* side : {static_cast<db::Pool*>(nullptr), pool.get()}) {
            auto tx = pool->begin();
            if (*c.before) tx.exec_script(c.before);
            // A run of two movements at most: every product a run of its own.
            const auto runs = product_runs(tx, 2);
            ASSERT_EQ(runs.size(), 6u);
            const auto changed = rebuild_inventory_in_runs(tx, runs, side);
            (side ? got : want) = run_rebuild_rows(tx);
            (side ? got_changed : want_changed) = changed;
            tx.rollback();
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(got_changed, want_changed);
        EXPECT_NE(want.find("p5/w1//"), std::string::npos) << want;
    }
}

}  // namespace
}  // namespace mervane::cost_replay
