/*
 * Checks on a real server's results how the warehouse of a stock key is chosen and that a missing
 * product column throws.
 */
#include "platform/db/row_stock_keys.hpp"

#include <gtest/gtest.h>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::db {
namespace {

TEST(RowStockKeys, LineWarehouseOrTheDocumentsForMissingNullOrBlank) {
    auto pool = test::fresh_database("row_stock_keys");
    auto conn = pool->acquire();
    // Five rows give three keys: the NULL and blank warehouses both become W1, and the repeated P2
    // line merges with its twin.
    auto rows =
        conn.query("SELECT * FROM (VALUES ('P1', NULL), ('P1', '  '), ('P1', 'W2'), ('P2', 'W2'), ('P2', 'W2')) "
                   "AS t(product_id, warehouse_id)");
    auto keys = row_stock_keys(rows, "W1");
    EXPECT_EQ(keys, (std::unordered_set<core::StockKey>{{"P1", "W1"}, {"P1", "W2"}, {"P2", "W2"}}));

    auto without_column = conn.query("SELECT 'P3' AS product_id");
    EXPECT_EQ(row_stock_keys(without_column, "W1"), (std::unordered_set<core::StockKey>{{"P3", "W1"}}));

    EXPECT_ANY_THROW(row_stock_keys(conn.query("SELECT 'W' AS warehouse_id"), "W1"));
}

}  // namespace
}  // namespace mervane::db
