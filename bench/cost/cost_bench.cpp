// The weighted-average cost replay on a generated shop: 1,000,000 movements
// over 5,000 products in 5 warehouses, a quarter of them under lots, every
// stored sale cost stale.
//   (a) the company-wide replay (every outbound cost rewritten, sale lines
//       recosted, inventory rebuilt) against one bare
//       `UPDATE inventory_movements SET unit_cost = unit_cost + 0` in the
//       same run: the price of touching every row once;
//   (b) a back-dated replay scoped to one product from one month before the
//       ledger's last date, as a purchase's VAT-method change runs it.
// Every round runs in a transaction that is rolled back, then VACUUM, so each
// round starts from the same tables.
//
//   bench_cost [rounds=3] [movements=1000000]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../data/shop_data.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/db/pool.hpp"
#include "engines/cost_replay/weighted_replay.hpp"

namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds_since(Clock::time_point t0) { return chr::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bench_data::ShopSize size;
    size.products = 5000;
    size.warehouses = 5;
    size.mixed_ledger = true;
    if (argc > 2) size.movements = std::atoll(argv[2]);

    bench::ScratchShop scratch({.name = "cost"});
    auto& pool = scratch.pool();

    auto t_gen = Clock::now();
    scratch.set_up([&](db::Tx& tx) { bench_data::generate_shop_data(tx, size); }, "VACUUM ANALYZE");
    std::printf("generated %lld movements, %lld products, %lld warehouses, %lld sale lines in %.1f s\n",
                static_cast<long long>(size.movements), static_cast<long long>(size.products),
                static_cast<long long>(size.warehouses), static_cast<long long>(size.document_lines),
                seconds_since(t_gen));

    std::vector<double> full_s, bare_s, scoped_s;
    cost_replay::WeightedReplayResult full;
    for (int r = 0; r < rounds; ++r) {
        {
            auto tx = pool.begin();
            auto t0 = Clock::now();
            tx.exec("UPDATE inventory_movements SET unit_cost = unit_cost + 0");
            bare_s.push_back(seconds_since(t0));
        }
        pool.acquire().exec("VACUUM inventory_movements");
        {
            auto tx = pool.begin();
            tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', 'company', 1) "
                    "ON CONFLICT (key) DO UPDATE SET value = 'company'");
            auto t0 = Clock::now();
            full = cost_replay::replay_weighted_average_cost(tx, {}, true);
            full_s.push_back(seconds_since(t0));
        }
        pool.acquire().exec("VACUUM inventory_movements, sale_order_items, inventory");
    }

    std::int64_t last_date = 0;
    std::string product;
    {
        auto conn = pool.acquire();
        last_date = conn.query_one("SELECT MAX(created_at) FROM inventory_movements").get<std::int64_t>(0);
        product = conn.query_one("SELECT product_id FROM inventory_movements GROUP BY product_id "
                                 "ORDER BY COUNT(*) DESC, product_id LIMIT 1")
                      .get<std::string>(0);
    }
    cost_replay::WeightedReplayResult scoped;
    for (int r = 0; r < std::max(rounds, 5); ++r) {
        auto tx = pool.begin();
        auto t0 = Clock::now();
        scoped = cost_replay::replay_weighted_average_cost(
            tx, {std::vector<std::string>{product}, last_date - 30 * 86400}, true);
        scoped_s.push_back(seconds_since(t0));
    }

    double f = median(full_s), b = median(bare_s), s = median(scoped_s);
    std::printf("(a) company-wide replay: median %.2f s over %d rounds (%lld movements and %lld sale lines "
                "rewritten, %lld stock rows changed)\n",
                f, rounds, static_cast<long long>(full.movements_updated), static_cast<long long>(full.updated_lines),
                static_cast<long long>(full.inventory_rows_updated));
    std::printf("    bare UPDATE of every movement: median %.2f s\n", b);
    std::printf("    ratio replay / bare UPDATE: %.2f (goal <= 2.5)\n", f / b);
    std::printf("(b) replay of %s from one month back: median %.1f ms (%lld movements rewritten; goal < 200 ms)\n",
                product.c_str(), s * 1000, static_cast<long long>(scoped.movements_updated));
    return 0;
}
