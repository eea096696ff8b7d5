// GET /api/stock-adjustments?on_hand_warehouse_id=gw1 (the stock on hand of
// one warehouse, replayed from its ledger), through the router with its
// permission and audit layers, on the generated shop with 1,000,000 stock
// movements, against one GROUP BY product_id, lot over the same warehouse's
// movements in the same run: reading the ledger once is the floor.
// Goal: the route's median at most 3 times the floor's.
//
//   bench_stock_docs [rounds=20]
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <vector>
#include <string>

#include "../data/shop_data.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/db/pool.hpp"

using namespace mervane;

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    bench_data::ShopSize shop;  // 1,000,000 movements

    bench::ScratchShop scratch({.name = "stockdocs"});
    scratch.set_up([&](db::Tx& tx) { bench_data::generate_shop_data(tx, shop); });
    {
        auto c = scratch.pool().acquire();
        std::printf(
            "shop: %lld movements, %lld in gw1\n",
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements").get<std::int64_t>(0)),
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements WHERE warehouse_id = 'gw1'")
                                       .get<std::int64_t>(0)));
    }
    scratch.open_router();

    std::size_t answer_bytes = 0;
    auto route = [&](int) {
        answer_bytes = scratch.expect_ok("GET", "/api/stock-adjustments?on_hand_warehouse_id=gw1").size();
    };
    auto floor = [&](int) {
        auto c = scratch.pool().acquire();
        c.query("SELECT product_id, COALESCE(lot_serial, '') AS lot, SUM(CASE WHEN movement_type = 'in' THEN quantity"
                " ELSE -quantity END) FROM inventory_movements WHERE warehouse_id = $1 GROUP BY product_id, lot",
                std::string("gw1"));
    };

    // Side by side: the rounds alternate, so both read the same warm cache.
    for (int i = 0; i < 3; ++i) {
        route(i);
        floor(i);
    }
    std::vector<double> route_ms, floor_ms;
    using Clock = std::chrono::steady_clock;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        route(r);
        auto t1 = Clock::now();
        floor(r);
        auto t2 = Clock::now();
        route_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        floor_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const bench::Spread a = bench::spread_of(route_ms), b = bench::spread_of(floor_ms);
    std::printf("answer: %zu bytes\n", answer_bytes);
    std::printf("%-48s %10s %10s\n", "", "p50", "p95");
    std::printf("%-48s %8.2fms %8.2fms\n", "GET on-hand of one warehouse", a.p50, a.p95);
    std::printf("%-48s %8.2fms %8.2fms\n", "GROUP BY product_id, lot of its movements", b.p50, b.p95);
    std::printf("%-48s %9.2fx %9.2fx\n", "ratio", a.p50 / b.p50, a.p95 / b.p95);
    std::printf("goal: route <= 3 x the grouping alone\n");
    return 0;
}
