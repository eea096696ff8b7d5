// POST /api/sales of a 20-line order paid in full, through the router with
// its permission and audit layers, on the generated shop (1,000,000 stock
// movements unless given; plus a cash account and on-hand stock of the
// products sold), against its floor: the same rows (header, lines, movements,
// stock rows, price history, receipt, allocation, the audit row and the two
// number counters) written with plain statements in one transaction, timed round by round in the same run.
// First the sale dated after every movement of its keys; then the same sale
// with one of its keys holding a movement dated after it (back-dated there).
// Goals: the sale's p95 at most 3 times the floor's and below 50 ms; the
// back-dated sale's at most 5 times.
//
//   bench_sales [rounds=200] [movements=1000000]
#include <unistd.h>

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
#include "../support/floor_rows.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"

namespace chr = std::chrono;
using namespace mervane;
using Clock = chr::steady_clock;

namespace {

constexpr int kLines = 20;
constexpr double kPrice = 10'000;

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string data_dir = bench_data::take_data_arg(argc, argv);
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    const bench_data::ShopSize shop =
        bench_data::scaled_shop(argc > 2 ? std::max<std::int64_t>(1000, std::atoll(argv[2])) : 1'000'000);

    bench::ScratchShop scratch({.name = "sales", .data_dir = data_dir});
    scratch.generate_once(shop);
    scratch.set_up([&](db::Tx& tx) {
        tx.exec("INSERT INTO accounts (id, code, name, type, created_at, updated_at)"
                " VALUES ('gba1', 'TK000001', 'Quỹ tiền mặt', 'cash', 1, 1)");
        bench_data::stock_on_hand(tx, {.stock = "gi", .movement = "gim"}, kLines * 2, shop.warehouses);
    });
    {
        auto c = scratch.pool().acquire();
        std::printf(
            "shop: %lld movements, %lld sale orders, %lld order lines\n",
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements").get<std::int64_t>(0)),
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM sale_orders").get<std::int64_t>(0)),
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM sale_order_items").get<std::int64_t>(0)));
    }

    scratch.open_router();
    // After every movement on its keys (other benches' rows included): the
    // day the shop writes today.
    const std::int64_t order_date =
        bench_data::after_movements_of_products(scratch.pool(), shop, std::int64_t{kLines * 2});

    // Rounds alternate the two halves of the products so that the lines of
    // one round never wait for the rows of the previous one.
    auto products_of = [](int round) {
        std::vector<std::string> out;
        const int base = (round & 1) * kLines;
        for (int i = 1; i <= kLines; ++i) out.push_back("gp" + std::to_string(base + i));
        return out;
    };
    auto customer_of = [&](int round) { return "gc" + std::to_string(1 + (round + 1000) % shop.customers); };

    auto route = [&](int round) {
        std::string items;
        for (const auto& p : products_of(round)) {
            if (!items.empty()) items += ',';
            items += fmt::format(R"({{"product_id":"{}","unit":"Cái","quantity":1,"unit_price":{}}})", p, kPrice);
        }
        scratch.expect_ok("POST", "/api/sales",
                          fmt::format(R"({{"order_date":{},"customer_id":"{}","warehouse_id":"gw1","items":[{}],)"
                                      R"("paid":{},"payment_account_id":"gba1"}})",
                                      order_date, customer_of(round), items, kPrice * kLines));
    };

    // The same rows, one plain INSERT each, in one transaction.
    int baseline_no = 0;
    auto baseline = [&](int round) {
        auto tx = scratch.pool().begin();
        const std::string order = core::new_ulid();
        // A kept shop holds the numbers of earlier runs.
        const std::string no = fmt::format("BASE-{}-{}", getpid(), ++baseline_no);
        const std::string customer = customer_of(round);
        const double total = kPrice * kLines;
        tx.exec(
            "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, subtotal, revenue, total,"
            " paid, remaining, status, created_by, updated_by, created_at, updated_at)"
            " VALUES ($1, $2, $3, $4, 'gw1', $5, $5, $5, $5, 0, 'paid', 'bench-owner', 'bench-owner', $3, $3)",
            order, no, order_date, customer, total);
        int sort = 0;
        for (const auto& p : products_of(round)) {
            tx.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price,"
                    " line_total, cost_price, sort_order, warehouse_id) VALUES ($1, $2, $3, 'Cái', 1, $4, $4, 8000, $5,"
                    " 'gw1')",
                    core::new_ulid(), order, p, kPrice, sort++);
            tx.exec(
                "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                " ref_type, ref_id, created_at, doc_date) VALUES ($1, $2, 'gw1', 'out', 1, 8000, 'sale', $3, $4, $4)",
                core::new_ulid(), p, order, order_date);
            tx.exec("UPDATE inventory SET quantity = quantity - 1 WHERE product_id = $1 AND warehouse_id = 'gw1'"
                    " AND COALESCE(lot_serial, '') = ''",
                    p);
            tx.exec("INSERT INTO price_history (id, product_id, customer_id, txn_type, unit, unit_price, txn_date,"
                    " sale_order_id, created_at) VALUES ($1, $2, $3, 'sale', 'Cái', $4, $5, $6, $5)",
                    core::new_ulid(), p, customer, kPrice, order_date, order);
        }
        const std::string receipt = core::new_ulid();
        tx.exec("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount,"
                " description, sale_order_id, created_by, created_at)"
                " VALUES ($1, $2, $3, 'customer', $4, 'gba1', $5, 'Thu tiền', $6, 'bench-owner', $3)",
                receipt, "PT-" + no, order_date, customer, total, order);
        tx.exec("INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount) VALUES ($1, $2, $3, $4)",
                core::new_ulid(), receipt, order, total);
        bench::write_floor_bookkeeping(tx, {"POST", "/api/sales", "sale_orders", 2}, order, no, order_date);
        tx.commit();
    };

    auto report = [](const char* what, const bench::Interleaved& m, const char* goal) {
        std::printf("%-44s %10s %10s\n", "", "p50", "p95");
        std::printf("%-44s %8.2fms %8.2fms\n", what, m.route.p50, m.route.p95);
        std::printf("%-44s %8.2fms %8.2fms\n", "floor: plain statements of the same rows", m.floor.p50, m.floor.p95);
        std::printf("%-44s %9.2fx %9.2fx\n", "ratio", m.route.p50 / m.floor.p50, m.route.p95 / m.floor.p95);
        std::printf("goal: %s\n", goal);
    };
    report("POST /api/sales (20 lines, paid)", bench::measure_interleaved(rounds, route, baseline),
           "route p95 <= 3 x floor p95 and < 50 ms");

    // One key of each half of the products gets a movement dated after the
    // sales: every sale is then back-dated on that key alone.
    {
        auto tx = scratch.pool().begin();
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                " ref_type, ref_id, created_at, doc_date) VALUES ('late1', 'gp1', 'gw1', 'in', 5, 9000, 'adjustment',"
                " 'late', $1, $1), ('late21', 'gp21', 'gw1', 'in', 5, 9000, 'adjustment', 'late', $1, $1)",
                order_date + 86400);
        tx.commit();
    }
    report("POST /api/sales, one key back-dated", bench::measure_interleaved(rounds, route, baseline),
           "route p95 <= 5 x floor p95");
    // Gone again, so that the next run on a kept shop sells after every movement.
    scratch.pool().acquire().exec("DELETE FROM inventory_movements WHERE id IN ('late1', 'late21')");
    return 0;
}
