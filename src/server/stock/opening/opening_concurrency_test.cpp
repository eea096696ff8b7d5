// Opening entries racing other writers of the same stock: one transaction is
// held on the key's stock lock, the entry queues behind it, and what it
// decides must be what it reads once the first one is done.
#include <gtest/gtest.h>

#include <future>

#include "documents/stock_locks/stock_locks.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::opening_stocks_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

// Sends the entry from another thread, because the request blocks on the stock lock that the test
// itself holds. `shop` is captured by reference, so it must outlive the returned future.
std::future<http::Response> opening_race_entry(StockShop& shop, double qty) {
    return std::async(std::launch::async, [&shop, qty] {
        return shop.owner("POST", "/api/opening-stocks",
                          R"({"product_id":"p1","warehouse_id":"wa","unit_cost":200,"quantity":)" +
                              std::to_string(qty) + "}");
    });
}

TEST(OpeningConcurrency, TwoFirstEntriesOfOneKeyGiveOneRow) {
    StockShop shop("opening_race_first");
    // The first entry of the key is written and not yet committed.
    auto held = shop.api.pool->begin();
    // The same product and warehouse key that the POST locks, which is what makes the entry queue.
    stock_locks::lock_inventory_keys(held, {core::StockKey{"p1", "wa"}});
    // Uncommitted, so the entry's read before the locks finds no row and prepares a new id. Only
    // the read under the lock can find `held`.
    held.exec("INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, created_at)"
              " VALUES ('held', 'p1', 'wa', 3, 100, 1)");
    held.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
              " ref_type, ref_id, created_at) VALUES ('h-in', 'p1', 'wa', 'in', 3, 100, 'opening', 'held', 1)");
    cost_replay::recompute_stock_cost(held, "p1", "wa", std::nullopt);
    // The order matters: the entry must already be waiting when the first transaction commits.
    // Committed sooner, the row could be seen by the read before the locks and the race would not
    // be exercised.
    auto second = opening_race_entry(shop, 7);
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    auto r = second.get();
    ASSERT_EQ(r.status, 200) << r.body;
    // The stored row's id comes back, not the new one, and its quantity is replaced, not added to:
    // the 3 is taken back and 7 posted, so 7 is on hand, not 10.
    EXPECT_EQ(str(parse(r).at("data"), "id"), "held");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM opening_stocks"), 1);
    EXPECT_EQ(shop.number("SELECT quantity FROM opening_stocks"), 7);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type = 'opening'"), 1);
    EXPECT_EQ(shop.on_hand("p1", "wa"), 7);
}

TEST(OpeningConcurrency, AReductionRacingAnIssueIsRefusedWhenTheStockWasUsed) {
    StockShop shop("opening_race_issue");
    ASSERT_EQ(shop.owner("POST", "/api/opening-stocks",
                         R"({"product_id":"p1","warehouse_id":"wa","unit_cost":200,"quantity":10})")
                  .status,
              200);
    // A sale issues 8 of the 10 and has not committed yet.
    auto held = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(held, {core::StockKey{"p1", "wa"}});
    mervane::test::add_sale_order(held, {.id = "so1", .partner_id = "kh1", .date = kStockDay, .total = 0});
    held.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
              " ref_type, ref_id, created_at) VALUES ('s-out', 'p1', 'wa', 'out', 8, 200, 'sale', 'so1', 1)");
    cost_replay::recompute_stock_cost(held, "p1", "wa", std::nullopt);
    // Going from 10 to 4 is a shrink, so the plan asks for the check. Before the sale commits, 4
    // would still look like enough.
    auto second = opening_race_entry(shop, 4);
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 409) << r.body;
    // With the sale counted, 4 - 8 leaves -4, the shortage the message reports.
    EXPECT_EQ(str(parse(r), "error"),
              "Không thể giảm tồn đầu kỳ: sau thay đổi, kho Kho A sẽ âm 4 cai P1 – Hàng p1 từ ngày 10/03/2025 do đơn "
              "bán [so1] (4 cai). Hãy xử lý các chứng từ xuất này trước.");
    // The refusal is thrown before the commit, so the row update and the reposted movement are
    // both undone: 10 entered, 10 - 8 = 2 on hand.
    EXPECT_EQ(shop.number("SELECT quantity FROM opening_stocks"), 10);
    EXPECT_EQ(shop.on_hand("p1", "wa"), 2);
}

}  // namespace
}  // namespace mervane::handlers::opening_stocks_api::test
