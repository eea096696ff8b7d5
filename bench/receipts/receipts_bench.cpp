// POST /api/receipts of a 5-line receipt whose lines pay customer gc1's
// oldest open orders (gc1 holds 10,000 documents, 4,000 of them open sale
// orders), through the router with its permission and audit layers, against
// a baseline in the same run that writes the same rows (header, lines,
// allocations, order updates, the audit row and the number counter) with
// plain statements in one transaction.
// Goal: the route's p95 at most 5 times the baseline's.
//
//   bench_receipts [rounds=200] [movements=1000000]
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../data/shop_data.hpp"
#include "../support/floor_rows.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"

using namespace mervane;

namespace {

constexpr int kLines = 5;
constexpr double kLineAmount = 30'000;  // a line pays part of one order or the end of one and part of the next

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    bench_data::ShopSize shop;
    if (argc > 2) shop.movements = std::max<std::int64_t>(1000, std::atoll(argv[2]));
    bench_data::DebtDocuments docs;

    bench::ScratchShop scratch({.name = "receipts"});
    scratch.set_up([&](db::Tx& tx) {
        bench_data::generate_shop_data(tx, shop);
        bench_data::generate_debt_documents(tx, docs);
        tx.exec("UPDATE accounts SET opening_balance = 1e12 WHERE id = 'gda'");
    });
    {
        auto c = scratch.pool().acquire();
        std::printf("gc1: %lld open sale orders, %lld receipts\n",
                    static_cast<long long>(
                        c.query_one("SELECT COUNT(*) FROM sale_orders WHERE customer_id = 'gc1' AND remaining > 0.01")
                            .get<std::int64_t>(0)),
                    static_cast<long long>(
                        c.query_one("SELECT COUNT(*) FROM receipts WHERE entity_id = 'gc1'").get<std::int64_t>(0)));
    }
    scratch.open_router();
    const std::int64_t receipt_date = 1'741'582'800;

    std::string lines;
    for (int i = 0; i < kLines; ++i) {
        if (!lines.empty()) lines += ',';
        lines += fmt::format(R"({{"kind":"debt","amount":{},"note":"Dòng {}"}})", kLineAmount, i + 1);
    }
    const std::string body =
        fmt::format(R"({{"receipt_date":{},"receipt_type":"customer","entity_id":"gc1","account_id":"gda",)"
                    R"("description":"Thu tiền hàng","payee":"Anh Ba","lines":[{}]}})",
                    receipt_date, lines);
    auto route = [&](int) { scratch.expect_ok("POST", "/api/receipts", body); };

    // The same rows with plain statements: the orders to pay are found with
    // the same oldest-first query, without locks, and paid in full order.
    int baseline_no = 0;
    auto baseline = [&](int) {
        auto tx = scratch.pool().begin();
        const std::string receipt = core::new_ulid();
        const std::string no = fmt::format("BASE-{}", ++baseline_no);
        tx.exec("INSERT INTO receipts (id, receipt_no, receipt_date, receipt_type, entity_id, account_id, amount,"
                " description, created_by, created_at, payee, fee_affects_debt) VALUES ($1, $2, $3, 'customer', 'gc1',"
                " 'gda', $4, 'Thu tiền hàng', 'bench-owner', $3, 'Anh Ba', FALSE)",
                receipt, no, receipt_date, kLineAmount * kLines);
        tx.exec("DELETE FROM receipt_lines WHERE voucher_id = $1", receipt);
        for (int i = 0; i < kLines; ++i) {
            const std::string line = core::new_ulid();
            tx.exec("INSERT INTO receipt_lines (id, voucher_id, line_no, line_kind, entity_id, amount, note,"
                    " affects_debt, mirror) VALUES ($1, $2, $3, 'debt', 'gc1', $4, $5, TRUE, FALSE)",
                    line, receipt, static_cast<std::int32_t>(i + 1), kLineAmount, fmt::format("Dòng {}", i + 1));
            double left = kLineAmount;
            for (const auto& o : tx.query("SELECT id, remaining FROM sale_orders WHERE customer_id = 'gc1'"
                                          " AND remaining > 0.01 ORDER BY order_date, created_at LIMIT 2")) {
                if (left <= 0.01) break;
                const double take = std::min(left, o.get<double>(1));
                tx.exec("UPDATE sale_orders SET paid = paid + $1, remaining = GREATEST(0, remaining - $1),"
                        " status = 'partial', updated_at = $2 WHERE id = $3",
                        take, receipt_date, o.get<std::string>(0));
                tx.exec("INSERT INTO receipt_allocations (id, receipt_id, sale_order_id, amount, auto_credit, line_id)"
                        " VALUES ($1, $2, $3, $4, FALSE, $5)",
                        core::new_ulid(), receipt, o.get<std::string>(0), take, line);
                left -= take;
            }
        }
        bench::write_floor_bookkeeping(tx, {"POST", "/api/receipts", "receipts", 1}, receipt, no, receipt_date);
        tx.commit();
    };

    // Round by round in one run, so load on the shared machine falls on both.
    const bench::Interleaved m = bench::measure_interleaved(rounds, route, baseline);
    const bench::Spread r = m.route, b = m.floor;
    std::printf("%-38s %10s %10s\n", "", "p50", "p95");
    std::printf("%-38s %8.2fms %8.2fms\n", "POST /api/receipts (5 FIFO lines)", r.p50, r.p95);
    std::printf("%-38s %8.2fms %8.2fms\n", "plain statements of the same rows", b.p50, b.p95);
    std::printf("%-38s %9.2fx %9.2fx\n", "ratio", r.p50 / b.p50, r.p95 / b.p95);
    std::printf("goal: route p95 <= 5 x baseline p95\n");
    return 0;
}
