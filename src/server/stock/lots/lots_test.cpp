/*
 * Checks lot_consumed against a real database, one kind of stored row at a time. Each case opens a
 * transaction, inserts at most one row, asks about lot L1 of product p1 on that same transaction
 * and lets it roll back. Cases therefore share no rows, and their order does not matter.
 */
#include "stock/lots/lots.hpp"

#include <gtest/gtest.h>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::lots {
namespace {

// The database is created once for the suite under a name that the test body uses again to open
// its superuser pool, so the two names must stay equal.
class LotConsumed : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pool_ = test::fresh_database("lot_consumed"); }
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

// Which rows count as goods taken out of lot L1 of product p1. Line rows are
// written without their documents (foreign keys off on this session): only
// the line itself is what the rule reads.
TEST_F(LotConsumed, SourcesThatTakeGoodsOutOfALot) {
    // An empty sql means that no row is inserted, and what labels the case in a failure message.
    struct Case {
        const char* what;
        std::string sql;
        bool consumed;
    };
    // The ids 'x' and 'd' can repeat because no insert is ever committed. The adjustment pair
    // shows the sign rule: counting 4 where 5 was expected gives -1 and uses the lot, counting 5
    // where 4 was expected gives +1 and does not. Lot 'l1' is a different lot from 'L1', as the
    // comparison respects case.
    const Case cases[] = {
        {"nothing", "", false},
        {"sale line",
         "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
         " lot_serial) VALUES ('x', 'd', 'p1', 'c', 1, 1, 1, 'L1')",
         true},
        {"sale line, lot in other case",
         "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity,"
         " unit_price, line_total, lot_serial) VALUES ('x', 'd', 'p1', 'c', 1, 1, 1, 'l1')",
         false},
        {"sale line of another product",
         "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity,"
         " unit_price, line_total, lot_serial) VALUES ('x', 'd', 'p2', 'c', 1, 1, 1, 'L1')",
         false},
        {"transfer line",
         "INSERT INTO stock_transfer_items (id, transfer_id, product_id, unit, quantity, lot_serial)"
         " VALUES ('x', 'd', 'p1', 'c', 1, 'L1')",
         true},
        {"disposal line",
         "INSERT INTO stock_disposal_items (id, disposal_id, product_id, quantity, lot_serial)"
         " VALUES ('x', 'd', 'p1', 1, 'L1')",
         true},
        {"adjustment down",
         "INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty,"
         " lot_serial) VALUES ('x', 'd', 'p1', 5, 4, -1, 'L1')",
         true},
        {"adjustment up",
         "INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty, actual_qty, diff_qty,"
         " lot_serial) VALUES ('x', 'd', 'p1', 4, 5, 1, 'L1')",
         false},
        {"customer return",
         "INSERT INTO sale_return_items (id, sale_return_id, product_id, quantity, unit_price, line_total,"
         " lot_serial) VALUES ('x', 'd', 'p1', 1, 1, 1, 'L1')",
         true},
        {"supplier return",
         "INSERT INTO purchase_return_items (id, purchase_return_id, product_id, quantity, cost_price,"
         " line_total, lot_serial) VALUES ('x', 'd', 'p1', 1, 1, 1, 'L1')",
         true},
        {"outgoing movement",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type,"
         " quantity, ref_type, created_at) VALUES ('x', 'p1', 'w', 'L1', 'out', 1, 'sale', 0)",
         true},
        {"opening reversal",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type,"
         " quantity, ref_type, created_at) VALUES ('x', 'p1', 'w', 'L1', 'out', 1, 'opening_reverse', 0)",
         false},
        {"out without ref_type",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type,"
         " quantity, created_at) VALUES ('x', 'p1', 'w', 'L1', 'out', 1, 0)",
         false},
        {"incoming movement",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type,"
         " quantity, ref_type, created_at) VALUES ('x', 'p1', 'w', 'L1', 'in', 1, 'purchase', 0)",
         false},
    };
    // Replica mode (lines without their documents) is the superuser's alone.
    const auto superuser = test::superuser_pool("lot_consumed", 1);
    for (const auto& c : cases) {
        // EXPECT_EQ does not stop the loop, so the label tells which of several failing cases is
        // meant.
        SCOPED_TRACE(c.what);
        auto tx = superuser->begin();
        // SET LOCAL ends with the transaction, so it is repeated for each case, and it must come
        // before the insert, whose parent document does not exist.
        tx.exec("SET LOCAL session_replication_role = replica");
        if (!c.sql.empty()) tx.exec(c.sql);
        // The query has to run on tx itself: the inserted row is uncommitted, and another session
        // would not see it.
        EXPECT_EQ(lot_consumed(tx, "p1", "L1"), c.consumed);
    }  // rolled back: the next case starts clean
}

}  // namespace
}  // namespace mervane::lots
