// POST /api/stock-adjustments of a count of 10,000 lines that all count the
// same product (each line again, as a clerk who scans every piece does),
// beside POST /api/purchases of 10,000 lines of one product, both through the
// router with its permission and audit layers, on the generated shop, timed
// round by round in one run (each round times both, in turns first).
// Goal: the count's median within a few times the purchase's, and well
// within 10 s: its work grows with its lines, not with their square.
//
//   bench_count_lines [rounds=3] [lines=10000] [movements=200000]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../data/shop_data.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/db/pool.hpp"

using namespace mervane;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int lines = argc > 2 ? std::max(10, std::atoi(argv[2])) : 10000;
    bench_data::ShopSize shop;
    shop.movements = argc > 3 ? std::max<std::int64_t>(1000, std::atoll(argv[3])) : 200000;

    bench::ScratchShop scratch({.name = "count-lines"});
    scratch.set_up([&](db::Tx& tx) {
        bench_data::generate_shop_data(tx, shop);
        tx.exec("INSERT INTO suppliers (id, code, name, created_at, updated_at)"
                " VALUES ('gsb1', 'NCC-BENCH', 'Nhà cung cấp thử', 1, 1)");
    });
    {
        auto c = scratch.pool().acquire();
        std::printf(
            "shop: %lld movements; documents of %d lines\n",
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements").get<std::int64_t>(0)),
            lines);
    }
    scratch.open_router();
    auto post = [&](const char* path, const std::string& body) { scratch.expect_ok("POST", path, body); };
    // Each round counts (and buys) another product, so no round finds the
    // rows of the one before.
    auto product_of = [](int round) { return "gp" + std::to_string(100 + (round + 20) % 1000); };
    auto count = [&](int round) {
        std::string items;
        for (int i = 0; i < lines; ++i) {
            if (!items.empty()) items += ',';
            items += fmt::format(R"({{"product_id":"{}","actual_qty":{}}})", product_of(round), 1 + i % 7);
        }
        post("/api/stock-adjustments", fmt::format(R"({{"warehouse_id":"gw1","items":[{}]}})", items));
    };
    auto purchase = [&](int round) {
        std::string items;
        for (int i = 0; i < lines; ++i) {
            if (!items.empty()) items += ',';
            items +=
                fmt::format(R"({{"product_id":"{}","unit":"Cái","quantity":1,"unit_price":1000}})", product_of(round));
        }
        post("/api/purchases", fmt::format(R"({{"supplier_id":"gsb1","warehouse_id":"gw1","items":[{}]}})", items));
    };
    auto timed = [](const std::function<void(int)>& f, int round) {
        const auto t0 = Clock::now();
        f(round);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    // One warm-up each, then the rounds, in turns first.
    count(-1);
    purchase(-1);
    std::vector<double> count_ms, purchase_ms;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            count_ms.push_back(timed(count, r));
            purchase_ms.push_back(timed(purchase, r));
        } else {
            purchase_ms.push_back(timed(purchase, r));
            count_ms.push_back(timed(count, r));
        }
    }
    const auto c = bench::spread_of(count_ms), p = bench::spread_of(purchase_ms);
    std::printf("%-44s %10s %10s\n", "", "p50", "max");
    std::printf("%-44s %8.0fms %8.0fms\n", "POST /api/stock-adjustments (one product)", c.p50,
                *std::max_element(count_ms.begin(), count_ms.end()));
    std::printf("%-44s %8.0fms %8.0fms\n", "POST /api/purchases (one product)", p.p50,
                *std::max_element(purchase_ms.begin(), purchase_ms.end()));
    std::printf("%-44s %9.2fx\n", "ratio", c.p50 / p.p50);
    std::printf("goal: the count well within 10 s, within a few times the purchase\n");
    return 0;
}
