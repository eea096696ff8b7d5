// POST then PUT /api/sale-returns of a 10-line customer return against a sale
// order, through the router with its permission and audit layers, on the
// generated shop (1,000,000 stock movements unless given), against its floor
// that writes the same rows (header, lines, movements, stock rows, the
// order's figures, the audit rows and the number counter) with plain INSERTs
// and UPDATEs, one transaction per
// request, timed round by round with the route in the same run. The return is
// dated after every movement of its keys. Goal: the route's p95 at most 2
// times the floor's.
//
//   bench_returns [rounds=200] [movements=1000000]
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "../data/shop_data.hpp"
#include "../support/floor_rows.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"

using namespace mervane;

namespace {

constexpr int kReturnLines = 10;
constexpr double kReturnPrice = 10'000;

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string data_dir = bench_data::take_data_arg(argc, argv);
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    const bench_data::ShopSize shop =
        bench_data::scaled_shop(argc > 2 ? std::max<std::int64_t>(1000, std::atoll(argv[2])) : 1'000'000);
    const std::int64_t kSaleDay = bench_data::after_ledger(shop);

    bench::ScratchShop scratch({.name = "returns", .data_dir = data_dir});
    scratch.generate_once(shop);
    scratch.set_up([&](db::Tx& tx) {
        // One big sale order of ten products, sold from gw1: every round
        // returns one of each, so it never runs out of returnable goods.
        tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, subtotal, revenue,"
                " total, paid, remaining, status, created_at, updated_at)"
                " VALUES ('bso', 'BH-BENCH', $1, 'gc1', 'gw1', 1e12, 1e12, 1e12, 0, 1e12, 'pending', $1, $1)",
                kSaleDay);
        for (int i = 1; i <= kReturnLines; ++i)
            tx.exec(
                "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
                " cost_price, sort_order, warehouse_id) VALUES ($1, 'bso', $2, 'Cái', 1e6, $3, $3 * 1e6, 8000, $4,"
                " 'gw1')",
                "bsoi" + std::to_string(i), "gp" + std::to_string(i), kReturnPrice, i);
        // Stock on hand with its opening movement, so the generated ledger's
        // own shortfalls never decide the edit's stock-cover check.
        tx.exec("INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost)"
                " SELECT 'bri' || p, 'gp' || p, 'gw1', 1e9, 8000 FROM generate_series(1, $1::BIGINT) p"
                " ON CONFLICT (product_id, warehouse_id, COALESCE(lot_serial, '')) DO UPDATE SET quantity = 1e9",
                std::int64_t{kReturnLines});
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                " ref_type, ref_id, created_at) SELECT 'brim' || p, 'gp' || p, 'gw1', 'in', 1e9, 8000, 'opening',"
                " 'brim' || p, 1 FROM generate_series(1, $1::BIGINT) p",
                std::int64_t{kReturnLines});
    });
    // After every movement on its keys (the sales bench sells these products).
    const std::int64_t kReturnDay =
        bench_data::after_movements_of_products(scratch.pool(), shop, std::int64_t{kReturnLines});
    // The warehouse's stock page opened once, as a shop does every day: it
    // leaves the month set the save's stock check goes on from.
    checkpoints::load_on_hand_balances(scratch.pool(), "gw1", kReturnDay, kReturnDay);
    {
        auto c = scratch.pool().acquire();
        std::printf(
            "shop: %lld movements\n",
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements").get<std::int64_t>(0)));
    }

    scratch.open_router();

    auto body_of = [&](double qty) {
        std::string items;
        for (int i = 1; i <= kReturnLines; ++i) {
            if (!items.empty()) items += ',';
            items += fmt::format(R"({{"product_id":"gp{}","unit":"Cái","quantity":{},"unit_price":{}}})", i, qty,
                                 kReturnPrice);
        }
        return fmt::format(R"({{"return_date":{},"sale_order_id":"bso","warehouse_id":"gw1","items":[{}]}})",
                           kReturnDay + 3600, items);
    };
    auto route = [&](int) {
        const auto created = scratch.expect_ok("POST", "/api/sale-returns", body_of(2));
        const auto id = std::string(boost::json::parse(created).at("data").at("id").as_string());
        scratch.expect_ok("PUT", "/api/sale-returns/" + id, body_of(1));
    };

    // The same rows with plain statements: the create, then the edit that
    // puts the goods back out, rewrites lines and movements and moves the order.
    int baseline_no = 0;
    auto baseline = [&](int) {
        const std::string id = core::new_ulid();
        // A kept shop holds the numbers of earlier runs.
        const std::string no = fmt::format("BASE-{}-{}", getpid(), ++baseline_no);
        {
            auto tx = scratch.pool().begin();
            tx.exec("INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id,"
                    " total, created_by, created_at, ky_tra, revenue_cut, updated_at)"
                    " VALUES ($1, $2, $3, 'bso', 'gc1', 'gw1', $4, 'bench-owner', $3, TRUE, $4, $3)",
                    id, no, kReturnDay + 3600, kReturnPrice * 2 * kReturnLines);
            for (int i = 1; i <= kReturnLines; ++i) {
                const std::string p = "gp" + std::to_string(i);
                tx.exec(
                    "INSERT INTO sale_return_items (id, sale_return_id, product_id, quantity, unit_price, line_total,"
                    " vat_pct, unit) VALUES ($1, $2, $3, 2, $4, $4 * 2, 0, 'Cái')",
                    core::new_ulid(), id, p, kReturnPrice);
                tx.exec("UPDATE inventory SET quantity = quantity + 2 WHERE product_id = $1 AND warehouse_id = 'gw1'"
                        " AND COALESCE(lot_serial, '') = ''",
                        p);
                tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity,"
                        " unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, 'gw1', 'in', 2, 8000, 'sale_return',"
                        " $3, $4)",
                        core::new_ulid(), p, id, kReturnDay);
            }
            tx.exec("UPDATE sale_orders SET total = total - $1, revenue = revenue - $1, remaining = remaining - $1,"
                    " updated_at = $2 WHERE id = 'bso'",
                    kReturnPrice * 2 * kReturnLines, kReturnDay);
            bench::write_floor_bookkeeping(tx, {"POST", "/api/sale-returns", "sale_returns", 1}, id, no, kReturnDay);
            tx.commit();
        }
        auto tx = scratch.pool().begin();
        tx.exec("UPDATE sale_orders SET total = total + $1, revenue = revenue + $1, remaining = remaining + $1"
                " WHERE id = 'bso'",
                kReturnPrice * 2 * kReturnLines);
        tx.exec("DELETE FROM sale_return_items WHERE sale_return_id = $1", id);
        tx.exec("DELETE FROM inventory_movements WHERE ref_type = 'sale_return' AND ref_id = $1", id);
        for (int i = 1; i <= kReturnLines; ++i) {
            const std::string p = "gp" + std::to_string(i);
            tx.exec("INSERT INTO sale_return_items (id, sale_return_id, product_id, quantity, unit_price, line_total,"
                    " vat_pct, unit) VALUES ($1, $2, $3, 1, $4, $4, 0, 'Cái')",
                    core::new_ulid(), id, p, kReturnPrice);
            tx.exec("UPDATE inventory SET quantity = quantity - 1 WHERE product_id = $1 AND warehouse_id = 'gw1'"
                    " AND COALESCE(lot_serial, '') = ''",
                    p);
            tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                    " ref_type, ref_id, created_at) VALUES ($1, $2, 'gw1', 'in', 1, 8000, 'sale_return', $3, $4)",
                    core::new_ulid(), p, id, kReturnDay);
        }
        tx.exec("UPDATE sale_returns SET total = $1, revenue_cut = $1, updated_at = updated_at + 1 WHERE id = $2",
                kReturnPrice * kReturnLines, id);
        tx.exec("UPDATE sale_orders SET total = total - $1, revenue = revenue - $1, remaining = remaining - $1"
                " WHERE id = 'bso'",
                kReturnPrice * kReturnLines);
        bench::write_floor_bookkeeping(tx, {"PUT", "/api/sale-returns/{id}", "sale_returns", 0}, id, no, kReturnDay);
        tx.commit();
    };

    const bench::Interleaved m = bench::measure_interleaved(rounds, route, baseline);
    std::printf("%-40s %10s %10s\n", "", "p50", "p95");
    std::printf("%-40s %8.2fms %8.2fms\n", "POST + PUT /api/sale-returns (10 lines)", m.route.p50, m.route.p95);
    std::printf("%-40s %8.2fms %8.2fms\n", "floor: plain statements of the same rows", m.floor.p50, m.floor.p95);
    std::printf("%-40s %9.2fx %9.2fx\n", "ratio", m.route.p50 / m.floor.p50, m.route.p95 / m.floor.p95);
    std::printf("goal: route p95 <= 2 x floor p95\n");
    return 0;
}
