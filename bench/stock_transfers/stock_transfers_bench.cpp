// POST /api/stock-transfers of a 200-line transfer (200 products from one
// warehouse to another), through the router with its permission and audit
// layers, on the generated shop with 1,000,000 stock movements, against
// cost_replay::recompute_stock_costs of the same 400 keys alone in the same
// run: the rebuild from the ledger that the save must do is the floor.
// Goal: the route's median at most 2 times the floor's.
//
//   bench_stock_transfers [rounds=20] [movements=1000000]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "../data/shop_data.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/db/pool.hpp"
#include "engines/cost_replay/stock_recompute.hpp"

namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

constexpr int kTransferLines = 200;

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string data_dir = bench_data::take_data_arg(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const bench_data::ShopSize shop =
        bench_data::scaled_shop(argc > 2 ? std::max<std::int64_t>(1000, std::atoll(argv[2])) : 1'000'000);

    bench::ScratchShop scratch({.name = "transfers", .data_dir = data_dir});
    std::vector<std::string> products;
    for (int i = 1; i <= kTransferLines; ++i) products.push_back("gp" + std::to_string(i));
    scratch.generate_once(shop);
    scratch.set_up([&](db::Tx& tx) {
        // Enough stock in both warehouses that every round passes the check.
        bench_data::stock_on_hand(tx, {.stock = "gti", .movement = "gtm"}, kTransferLines, 2);
        cost_replay::rebuild_inventory_from_movements(tx, products);
    });
    {
        auto c = scratch.pool().acquire();
        std::printf(
            "shop: %lld movements\n",
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements").get<std::int64_t>(0)));
    }

    scratch.open_router();
    // After every movement on the moved products (other benches' rows on a
    // kept shop included): a transfer dated before them would be back-dated
    // and re-cost every later movement of its keys.
    const std::int64_t transfer_date =
        bench_data::after_movements_of_products(scratch.pool(), shop, std::int64_t{kTransferLines});

    // Rounds alternate the direction, so the stock of both sides stays put.
    auto route = [&](int round) {
        const bool forth = (round & 1) == 0;
        std::string items;
        for (const auto& p : products) {
            if (!items.empty()) items += ',';
            items += fmt::format(R"({{"product_id":"{}","unit":"Cái","quantity":1}})", p);
        }
        scratch.expect_ok(
            "POST", "/api/stock-transfers",
            fmt::format(R"({{"transfer_date":{},"from_warehouse_id":"{}","to_warehouse_id":"{}","items":[{}]}})",
                        transfer_date, forth ? "gw1" : "gw2", forth ? "gw2" : "gw1", items));
    };
    std::unordered_set<checks::LotKey> keys;
    for (const auto& p : products)
        for (const char* w : {"gw1", "gw2"}) keys.insert({p, w, ""});
    auto floor = [&](int) {
        auto tx = scratch.pool().begin();
        cost_replay::recompute_stock_costs(tx, keys);
        tx.commit();
    };

    // Side by side: one round of each in turn, so both see the same ledger.
    for (int i = 0; i < 3; ++i) {
        route(i);
        floor(i);
    }
    std::vector<double> route_ms, floor_ms;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        route(r + 1);
        auto t1 = Clock::now();
        floor(r);
        auto t2 = Clock::now();
        route_ms.push_back(chr::duration<double, std::milli>(t1 - t0).count());
        floor_ms.push_back(chr::duration<double, std::milli>(t2 - t1).count());
    }
    const bench::Spread a = bench::spread_of(route_ms), b = bench::spread_of(floor_ms);
    std::printf("%-44s %10s %10s\n", "", "p50", "p95");
    std::printf("%-44s %8.2fms %8.2fms\n", "POST /api/stock-transfers (200 lines)", a.p50, a.p95);
    std::printf("%-44s %8.2fms %8.2fms\n", "recompute_stock_costs of the same 400 keys", b.p50, b.p95);
    std::printf("%-44s %9.2fx %9.2fx\n", "ratio", a.p50 / b.p50, a.p95 / b.p95);
    std::printf("goal: route <= 2 x the rebuild alone\n");
    return 0;
}
