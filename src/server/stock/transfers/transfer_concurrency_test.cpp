// Two writers of one warehouse's stock at once: one transaction is held on
// the stock lock a transfer needs, the transfer queues behind it, and the
// balances it rewrites must be the ones the ledger gives once both are in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "documents/stock_locks/stock_locks.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::stock_transfers_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::StockShop;

TEST(TransferConcurrency, ATransferIntoAWarehouseWaitsForATransferOutOfIt) {
    StockShop shop("transfer_race_target");
    shop.stock("p1", "wa", 10, 1000);
    shop.stock("p1", "wb", 10, 3000);
    // Another transfer takes 4 out of B into C and has not committed yet.
    auto held = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(held, {core::StockKey{"p1", "wb"}, core::StockKey{"p1", "wc"}});
    held.exec("INSERT INTO stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id,"
              " created_at) VALUES ('held', 'DC-HELD', $1, 'wb', 'wc', 1)",
              kStockDay);
    held.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
              " ref_type, ref_id, created_at) VALUES ('h-out', 'p1', 'wb', 'out', 4, 3000, 'transfer', 'held', 1),"
              " ('h-in', 'p1', 'wc', 'in', 4, 3000, 'transfer', 'held', 1)");
    cost_replay::recompute_stock_cost(held, "p1", "wb", std::nullopt);
    cost_replay::recompute_stock_cost(held, "p1", "wc", std::nullopt);
    auto second = std::async(std::launch::async, [&shop] {
        return shop.owner("POST", "/api/stock-transfers",
                          fmt::format(R"({{"transfer_date":{},"from_warehouse_id":"wa","to_warehouse_id":"wb",)"
                                      R"("items":[{{"product_id":"p1","unit":"cai","quantity":5}}]}})",
                                      kStockDay + 60));
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    auto r = second.get();
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.on_hand("p1", "wb"), 11);
    // B's cost folds the 5 at 1000 into the 6 left at 3000.
    EXPECT_NEAR(shop.number("SELECT avg_cost FROM inventory WHERE warehouse_id = 'wb'"), (6 * 3000 + 5 * 1000) / 11.0,
                1e-4);
    auto c = shop.api.pool->acquire();
    EXPECT_EQ(cost_replay::rebuild_inventory_from_movements(c, std::nullopt).rows_changed, 0);
}

}  // namespace
}  // namespace mervane::handlers::stock_transfers_api::test
