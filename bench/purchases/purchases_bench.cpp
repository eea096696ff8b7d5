// POST /api/purchases of a 20-line order with two extra fees (spread into
// the stock cost) and a payment, through the router with its permission and
// audit layers, on the generated shop with 1,000,000 stock movements (plus a
// supplier and a cash account), against a baseline in the same run that
// inserts the same rows (header, lines, movements, inventory upserts, price
// history, payment, allocation, the audit row and the two number counters)
// with plain INSERTs in one transaction.
// Goal: the route's p95 at most 3 times the baseline's, timed round by round.
//
//   bench_purchases [rounds=200] [movements=1000000]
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
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    bench_data::ShopSize shop;
    if (argc > 2) shop.movements = std::max<std::int64_t>(1000, std::atoll(argv[2]));

    bench::ScratchShop scratch({.name = "purchases"});
    scratch.set_up([&](db::Tx& tx) {
        bench_data::generate_shop_data(tx, shop);
        tx.exec("INSERT INTO accounts (id, code, name, type, created_at, updated_at)"
                " VALUES ('gba1', 'TK000001', 'Quỹ tiền mặt', 'cash', 1, 1)");
        tx.exec("INSERT INTO suppliers (id, code, name, created_at, updated_at)"
                " VALUES ('gsb1', 'NCC-BENCH', 'Nhà cung cấp thử', 1, 1)");
        tx.exec("UPDATE accounts SET opening_balance = 1e12 WHERE id = 'gba1'");
    });
    {
        auto c = scratch.pool().acquire();
        std::printf(
            "shop: %lld movements, %lld purchase orders\n",
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements").get<std::int64_t>(0)),
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM purchase_orders").get<std::int64_t>(0)));
    }
    scratch.open_router();
    // After every generated movement: the day the shop writes today.
    const std::int64_t order_date = bench_data::kAfterLedger;

    // Rounds alternate the two halves of the products so that the lines of
    // one round never wait for the rows of the previous one.
    auto products_of = [](int round) {
        std::vector<std::string> out;
        const int base = (round & 1) * kLines;
        for (int i = 1; i <= kLines; ++i) out.push_back("gp" + std::to_string(base + i));
        return out;
    };
    auto route = [&](int round) {
        std::string items;
        for (const auto& p : products_of(round)) {
            if (!items.empty()) items += ',';
            items += fmt::format(R"({{"product_id":"{}","unit":"Cái","quantity":2,"unit_price":{},"vat_pct":10}})", p,
                                 kPrice);
        }
        scratch.expect_ok(
            "POST", "/api/purchases",
            fmt::format(R"({{"order_date":{},"supplier_id":"gsb1","warehouse_id":"gw1","items":[{}],)"
                        R"("extra_fee_1":30000,"extra_fee_2":10000,"fee_labels":["Vận chuyển","Bốc xếp"],)"
                        R"("paid":{},"payment_account_id":"gba1"}})",
                        order_date, items, kPrice * kLines));
    };

    // The same rows, one plain INSERT each, in one transaction.
    int baseline_no = 0;
    auto baseline = [&](int round) {
        auto tx = scratch.pool().begin();
        const std::string order = core::new_ulid();
        const std::string no = fmt::format("BASE-{}", ++baseline_no);
        const double subtotal = 2 * kPrice * kLines, vat = subtotal / 10, total = subtotal + vat + 40000;
        tx.exec("INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, subtotal, vat_total,"
                " total, paid, remaining, status, created_by, updated_by, created_at, updated_at, extra_fee_1,"
                " extra_fee_2, fee_labels) VALUES ($1, $2, $3, 'gsb1', 'gw1', $4, $5, $6, $7, $6 - $7, 'partial',"
                " 'bench-owner', 'bench-owner', $3, $3, 30000, 10000, '[\"Vận chuyển\",\"Bốc xếp\",\"\"]')",
                order, no, order_date, subtotal, vat, total, kPrice * kLines);
        int sort = 0;
        for (const auto& p : products_of(round)) {
            tx.exec("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
                    " vat_pct, vat_amount, line_total, sort_order, warehouse_id)"
                    " VALUES ($1, $2, $3, 'Cái', 2, $4, 10, $5, $6, $7, 'gw1')",
                    core::new_ulid(), order, p, kPrice, 2 * kPrice / 10, 2.2 * kPrice, sort++);
            tx.exec(
                "INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost) VALUES ($1, $2, 'gw1', 2, $3)"
                " ON CONFLICT (product_id, warehouse_id, COALESCE(lot_serial, '')) DO UPDATE SET"
                " quantity = inventory.quantity + 2, avg_cost = $3",
                core::new_ulid(), p, kPrice + 1000);
            tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                    " ref_type, ref_id, created_at) VALUES ($1, $2, 'gw1', 'in', 2, $3, 'purchase', $4, $5)",
                    core::new_ulid(), p, kPrice + 1000, order, order_date);
            tx.exec("INSERT INTO price_history (id, product_id, supplier_id, txn_type, unit, unit_price, txn_date,"
                    " purchase_order_id, created_at) VALUES ($1, $2, 'gsb1', 'purchase', 'Cái', $3, $4, $5, $4)",
                    core::new_ulid(), p, kPrice, order_date, order);
        }
        const std::string payment = core::new_ulid();
        tx.exec("INSERT INTO payments (id, payment_no, payment_date, payment_type, entity_id, account_id, amount,"
                " description, purchase_order_id, created_by, created_at)"
                " VALUES ($1, $2, $3, 'supplier', 'gsb1', 'gba1', $4, 'Chi tiền', $5, 'bench-owner', $3)",
                payment, "PC-" + no, order_date, kPrice * kLines, order);
        tx.exec("INSERT INTO payment_allocations (id, payment_id, purchase_order_id, amount) VALUES ($1, $2, $3, $4)",
                core::new_ulid(), payment, order, kPrice * kLines);
        bench::write_floor_bookkeeping(tx, {"POST", "/api/purchases", "purchase_orders", 2}, order, no, order_date);
        tx.commit();
    };

    // Round by round in one run, so load on the shared machine falls on both.
    const bench::Interleaved m = bench::measure_interleaved(rounds, route, baseline);
    const bench::Spread r = m.route, b = m.floor;
    std::printf("%-34s %10s %10s\n", "", "p50", "p95");
    std::printf("%-34s %8.2fms %8.2fms\n", "POST /api/purchases (20 lines)", r.p50, r.p95);
    std::printf("%-34s %8.2fms %8.2fms\n", "plain INSERTs of the same rows", b.p50, b.p95);
    std::printf("%-34s %9.2fx %9.2fx\n", "ratio", r.p50 / b.p50, r.p95 / b.p95);
    std::printf("goal: route p95 <= 3 x baseline p95\n");
    return 0;
}
