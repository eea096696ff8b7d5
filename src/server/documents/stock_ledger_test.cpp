// The stock ledger writer: movements in and out again keep the stock rows in
// step with them, row by row, lot rule included.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "documents/stock_ledger.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/ledger_seed.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::documents {
namespace {

using stock_ledger::CostFold;
using stock_ledger::Movement;

class StockLedger : public test::SeededSuite<StockLedger> {
protected:
    friend class test::SeededSuite<StockLedger>;
    static constexpr const char* kSuiteDatabase = "stock_ledger_writer";
    static void seed_suite(db::Tx& tx) { tx.exec_script(test::kLedgerSeedSql); }
    // Every stock row as "product/warehouse/lot q@c exp", in key order.
    static std::vector<std::string> rows(db::Tx& tx) {
        std::vector<std::string> out;
        for (const auto& r : tx.query("SELECT product_id || '/' || warehouse_id || '/' || COALESCE(lot_serial, '-')"
                                      " || ' ' || quantity || '@' || avg_cost || ' ' || COALESCE(expires_at::text, '-')"
                                      " FROM inventory ORDER BY product_id, warehouse_id, COALESCE(lot_serial, '')"))
            out.push_back(r.get<std::string>(0));
        return out;
    }
    static std::vector<std::string> movements(db::Tx& tx) {
        std::vector<std::string> out;
        for (const auto& r :
             tx.query("SELECT concat_ws(' ', product_id, warehouse_id, COALESCE(quote_literal(lot_serial),"
                      " '-'), movement_type, quantity, unit_cost, ref_type, ref_id, created_at,"
                      " doc_date) FROM inventory_movements ORDER BY created_at, movement_type"))
            out.push_back(r.get<std::string>(0));
        return out;
    }
};

// The outcomes a document write relies on, one case each: a row folds an
// inbound cost in or keeps its average as asked, a new key gets its row at the
// movement's cost and expiry, an outbound movement on a key without a row
// leaves the row to the cost rebuild, a padded lot is the trimmed lot's row.
TEST_F(StockLedger, PostAppliesEachMovementToItsRowInOrder) {
    struct Case {
        const char* name;
        std::vector<Movement> movements;
        CostFold fold;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"weighted inbound",
         {{"p1", "w1", std::nullopt, true, 5, 130, std::nullopt}},
         CostFold::weighted,
         {"p1/w1/- 15@110 -", "p1/w2/L1 -2@40 -"}},
        {"inbound keeps the average",
         {{"p1", "w1", std::nullopt, true, 5, 130, std::nullopt}},
         CostFold::keep,
         {"p1/w1/- 15@100 -", "p1/w2/L1 -2@40 -"}},
        {"outbound, then inbound onto a new key with expiry",
         {{"p1", "w1", std::nullopt, false, 4, 100, std::nullopt},
          {"p2", "w1", std::nullopt, true, 3, 70, std::int64_t{900}}},
         CostFold::weighted,
         {"p1/w1/- 6@100 -", "p1/w2/L1 -2@40 -", "p2/w1/- 3@70 900"}},
        {"outbound on a key without a row",
         {{"p2", "w2", std::nullopt, false, 1, 70, std::nullopt}},
         CostFold::weighted,
         {"p1/w1/- 10@100 -", "p1/w2/L1 -2@40 -"}},
        {"padded lot, two movements of one row",
         {{"p1", "w2", " L1 ", true, 6, 60, std::nullopt}, {"p1", "w2", "L1", false, 1, 60, std::nullopt}},
         CostFold::weighted,
         {"p1/w1/- 10@100 -", "p1/w2/L1 3@70 -"}},
        // A row at or below zero keeps its average when the goods coming in
        // only bring it back to zero.
        {"inbound up to zero",
         {{"p1", "w2", "L1", true, 2, 90, std::nullopt}},
         CostFold::weighted,
         {"p1/w1/- 10@100 -", "p1/w2/L1 0@40 -"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tx = pool_->begin();
        tx.exec_script("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES"
                       " ('i1', 'p1', 'w1', NULL, 10, 100), ('i2', 'p1', 'w2', 'L1', -2, 40)");
        const auto keys = stock_ledger::post(tx, {"adjustment", "d1", 500, std::nullopt}, c.movements, c.fold);
        EXPECT_EQ(rows(tx), c.rows);
        for (const auto& m : c.movements) {
            EXPECT_TRUE(keys.contains({m.product_id, m.warehouse_id, m.lot ? std::string("L1") : std::string()}));
        }
    }
}

// Posted and then reversed, a document leaves the rows as it found them, and
// its movements are stored as given: lot text as sent, the stamp, the date
// given or else the one the document row gives.
TEST_F(StockLedger, ReverseTakesADocumentBackOffItsRows) {
    auto tx = pool_->begin();
    tx.exec_script("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at)"
                   " VALUES ('i1', 'p1', 'w1', NULL, 10, 100, 77), ('i2', 'p1', 'w2', 'L1', 4, 40, NULL);"
                   "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at,"
                   " updated_at) VALUES ('s1', 'S1', 4000, 'c1', 'w1', 1, 1)");
    const auto before = rows(tx);
    stock_ledger::post(
        tx, {"sale_return", "r1", 600, std::int64_t{3000}},
        {{"p1", "w1", std::nullopt, true, 5, 130, std::nullopt}, {"p1", "w2", " L1 ", false, 1, 40, std::nullopt}},
        CostFold::weighted);
    stock_ledger::post(tx, {"sale", "s1", 700, std::nullopt},
                       {{"p1", "w1", std::nullopt, false, 2, 110, std::nullopt}});
    EXPECT_EQ(movements(tx), (std::vector<std::string>{"p1 w1 - in 5 130 sale_return r1 600 3000",
                                                       "p1 w2 ' L1 ' out 1 40 sale_return r1 600 3000",
                                                       "p1 w1 - out 2 110 sale s1 700 4000"}));
    EXPECT_EQ(rows(tx), (std::vector<std::string>{"p1/w1/- 13@110 77", "p1/w2/L1 3@40 -"}));

    const auto gone = stock_ledger::reverse(tx, "sale", "s1");
    EXPECT_EQ(gone, (stock_ledger::Keys{db::StockPositionKey{"p1", "w1", ""}}));
    const auto back = stock_ledger::reverse(tx, "sale_return", "r1");
    EXPECT_EQ(back, (stock_ledger::Keys{db::StockPositionKey{"p1", "w1", ""}, db::StockPositionKey{"p1", "w2", "L1"}}));
    EXPECT_EQ(rows(tx), before);
    EXPECT_EQ(movements(tx), std::vector<std::string>{});
    // Nothing left to take back: nothing touched.
    EXPECT_TRUE(stock_ledger::reverse(tx, "sale_return", "r1").empty());
    EXPECT_EQ(rows(tx), before);
}

// A lot's new code reaches its stock row and every movement of that one
// (product, warehouse, lot), nothing else; the movements keep their dates,
// and the month checkpoint built over them is dropped for the product as for
// any changed movement.
TEST_F(StockLedger, RenameLotMovesOneLotOfOneWarehouse) {
    auto tx = pool_->begin();
    tx.exec_script("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES"
                   " ('i1', 'p1', 'w1', 'L1', 5, 10), ('i2', 'p1', 'w2', 'L1', 3, 10), ('i3', 'p1', 'w1', 'L2', 1, 10);"
                   "INSERT INTO stock_checkpoint_months (scope, period_end, made_at) VALUES ('warehouse', 5000, 1)");
    stock_ledger::post(tx, {"adjustment", "d1", 500, std::int64_t{3000}},
                       {{"p1", "w1", "L1", true, 5, 10, std::nullopt}});
    stock_ledger::post(tx, {"adjustment", "d2", 600, std::int64_t{3000}},
                       {{"p1", "w2", "L1", true, 3, 10, std::nullopt}});
    // The month's checkpoint, made after the movements as a report makes it.
    tx.exec_script(
        "DELETE FROM stock_checkpoint_stale;"
        "INSERT INTO stock_checkpoints (scope, period_end, product_id, warehouse_id, lot, quantity, avg_cost,"
        " company_qty, in_qty, in_value, out_qty) VALUES ('warehouse', 5000, 'p1', 'w1', 'L1', 5, 10, 5, 5,"
        " 50, 0)");
    stock_ledger::rename_lot(tx, "p1", "w1", "L1", "L9");
    EXPECT_EQ(rows(tx), (std::vector<std::string>{"p1/w1/L2 1@10 -", "p1/w1/L9 10@10 -", "p1/w2/L1 6@10 -"}));
    EXPECT_EQ(movements(tx), (std::vector<std::string>{"p1 w1 'L9' in 5 10 adjustment d1 500 3000",
                                                       "p1 w2 'L1' in 3 10 adjustment d2 600 3000"}));
    EXPECT_EQ(tx.query_one("SELECT COUNT(*) FROM stock_checkpoints").get<std::int64_t>(0), 0);
    EXPECT_EQ(tx.query_one("SELECT string_agg(product_id, ',') FROM stock_checkpoint_stale").get<std::string>(0), "p1");

    // The new code already held there: the unique rule refuses it.
    EXPECT_THROW(stock_ledger::rename_lot(tx, "p1", "w1", "L2", "L9"), db::Error);
}

// A product that goes for good takes only its empty rows with it.
TEST_F(StockLedger, DropEmptyRowsKeepsRowsThatHoldStock) {
    auto tx = pool_->begin();
    tx.exec_script(
        "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES"
        " ('i1', 'p1', 'w1', NULL, 0, 10), ('i2', 'p1', 'w2', 'L1', 0, 0), ('i3', 'p1', 'w1', 'L2', 0.5, 10),"
        " ('i4', 'p2', 'w1', NULL, 0, 0)");
    stock_ledger::drop_empty_rows(tx, "p1");
    EXPECT_EQ(rows(tx), (std::vector<std::string>{"p1/w1/L2 0.5@10 -", "p2/w1/- 0@0 -"}));
}

}  // namespace
}  // namespace mervane::documents
