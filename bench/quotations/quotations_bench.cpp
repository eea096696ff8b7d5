// Quotations through the router with its permission and audit layers, on the
// generated shop with 1,000,000 stock movements: POST /api/quotations of a
// 20-line quotation, and POST /api/quotations/:id/convert of another 20-line
// quotation into a sale order. Each against a baseline in the same run that
// inserts the same rows with plain INSERTs in one transaction (the quotation
// with its lines; the order with its lines, movements, price history and the
// quotation's mark). Goal: each route's p95 at most 5 times its baseline's.
//
//   bench_quotations [rounds=200]
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../data/shop_data.hpp"
#include "../support/round_timing.hpp"
#include "../support/scratch_shop.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/pool.hpp"

using namespace mervane;

namespace {

// Times creating and converting quotations, each against plain INSERTs. The lambdas build on each
// other: products_of and customer_of turn a round number into rows, and both the request body and
// the baseline inserts use them. Quotations for the conversions are inserted and committed first,
// then four measuring passes run one after another, and the ratios are printed from their spreads.
constexpr int kLines = 20;
constexpr double kPrice = 10'000;
// One date for the requests and the inserted rows; the baseline's orders, movements and price
// history carry it too.
constexpr std::int64_t kQuoteDate = 1'741'582'800;

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const int rounds = argc > 1 ? std::max(20, std::atoi(argv[1])) : 200;
    bench_data::ShopSize shop;  // 1,000,000 movements

    bench::ScratchShop scratch({.name = "quotations"});
    scratch.set_up([&](db::Tx& tx) {
        bench_data::generate_shop_data(tx, shop);
        // Covers kLines * 2 = 40 products because products_of alternates between two sets of 20.
        bench_data::stock_on_hand(tx, {.stock = "gi", .movement = "gim"}, kLines * 2, shop.warehouses);
    });
    {
        auto c = scratch.pool().acquire();
        std::printf(
            "shop: %lld movements, %lld sale orders\n",
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM inventory_movements").get<std::int64_t>(0)),
            static_cast<long long>(c.query_one("SELECT COUNT(*) FROM sale_orders").get<std::int64_t>(0)));
    }
    scratch.open_router();

    // Even rounds give gp1 to gp20, odd rounds gp21 to gp40, so neighbouring rounds share no
    // product.
    auto products_of = [](int round) {
        std::vector<std::string> out;
        const int base = (round & 1) * kLines;
        for (int i = 1; i <= kLines; ++i) out.push_back("gp" + std::to_string(base + i));
        return out;
    };
    // The remainder keeps the number between 1 and shop.customers. With 500 customers, for
    // example, round 0 gives gc1 and round 499 gives gc500.
    auto customer_of = [&](int round) { return "gc" + std::to_string(1 + (round + 1000) % shop.customers); };
    auto send = [&](const std::string& path, const std::string& body) { scratch.expect_ok("POST", path, body); };
    auto quotation_body = [&](int round) {
        std::string items;
        for (const auto& p : products_of(round)) {
            if (!items.empty()) items += ',';
            // Quantity, price and VAT rate must match the literals in insert_quotation, or the
            // baseline no longer writes the same quotation.
            items += fmt::format(R"({{"product_id":"{}","unit":"Cái","quantity":1,"unit_price":{},"vat_pct":8}})", p,
                                 kPrice);
        }
        return fmt::format(R"({{"customer_id":"{}","quote_date":{},"warehouse_id":"gw1","items":[{}]}})",
                           customer_of(round), kQuoteDate, items);
    };

    // The same quotation rows, one plain INSERT each, in one transaction.
    int baseline_no = 0;
    // Leaves the commit to the caller, so header and lines stand or fall together. It serves both
    // the timed baseline and the untimed seeding. The amounts are 20 x 10,000 = 200,000 before
    // VAT, 16,000 VAT and 216,000 in total; each line carries 800 VAT and a total of 10,800.
    auto insert_quotation = [&](db::Tx& tx, int round, const std::string& id, const std::string& no) {
        tx.exec(
            "INSERT INTO quotations (id, quote_no, quote_date, customer_id, warehouse_id, subtotal, vat_total, total,"
            " status, created_by, created_at, updated_at)"
            " VALUES ($1, $2, $3, $4, 'gw1', $5, $6, $7, 'open', 'bench-owner', $3, $3)",
            id, no, kQuoteDate, customer_of(round), kPrice * kLines, kPrice * kLines * 0.08, kPrice * kLines * 1.08);
        int sort = 0;
        for (const auto& p : products_of(round))
            tx.exec("INSERT INTO quotation_items (id, quotation_id, product_id, unit, quantity, unit_price, vat_pct,"
                    " vat_amount, line_total, sort_order) VALUES ($1, $2, $3, 'Cái', 1, $4, 8, $5, $6, $7)",
                    core::new_ulid(), id, p, kPrice, kPrice * 0.08, kPrice * 1.08, sort++);
    };
    auto create_baseline = [&](int round) {
        // Begin and commit both lie inside the timed call, so the baseline pays for its own
        // transaction.
        auto tx = scratch.pool().begin();
        insert_quotation(tx, round, core::new_ulid(), fmt::format("BASE-BG-{}", ++baseline_no));
        tx.commit();
    };
    auto create_route = [&](int round) { send("/api/quotations", quotation_body(round)); };

    // Conversions need an open quotation each: made before the clock runs.
    std::vector<std::string> to_convert, to_mark;
    // Even numbers go to the route's list and odd ones to the baseline's, rounds + 10 in each: 200
    // rounds make 420 quotations, 210 a list. The ten spare ones leave room for calls beyond the
    // rounds themselves.
    for (int i = 0; i < 2 * (rounds + 10); ++i) {
        auto tx = scratch.pool().begin();
        const std::string id = core::new_ulid();
        insert_quotation(tx, i, id, fmt::format("BG-SEED-{}", i));
        tx.commit();
        (i % 2 ? to_mark : to_convert).push_back(id);
    }
    // These positions move on with each call, whatever round number is passed in, so no quotation
    // is taken twice. The lists are indexed without a bounds check: more calls than rounds + 10
    // would run past their end.
    std::size_t next_quotation = 0, next_marked = 0;
    auto convert_route = [&](int) { send("/api/quotations/" + to_convert[next_quotation++] + "/convert", "{}"); };
    auto convert_baseline = [&](int round) {
        auto tx = scratch.pool().begin();
        const std::string quotation = to_mark[next_marked++];
        // Shares its counter with create_baseline; the prefixes BASE-BG and BASE-BH tell quotation
        // and order numbers apart.
        ++baseline_no;
        const std::string order = core::new_ulid();
        const std::string customer = customer_of(round);
        const double total = kPrice * kLines * 1.08;
        // Some parameters fill several columns: $5 is both subtotal and revenue, and $7 both total
        // and remaining, since nothing is paid yet.
        tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, subtotal, vat_total,"
                " revenue, total, paid, remaining, status, created_by, updated_by, created_at, updated_at)"
                " VALUES ($1, $2, $3, $4, 'gw1', $5, $6, $5, $7, 0, $7, 'pending', 'bench-owner', 'bench-owner', $3,"
                " $3)",
                order, fmt::format("BASE-BH-{}", baseline_no), kQuoteDate, customer, kPrice * kLines,
                kPrice * kLines * 0.08, total);
        int sort = 0;
        for (const auto& p : products_of(round)) {
            tx.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, vat_pct,"
                    " vat_amount, line_total, cost_price, sort_order, warehouse_id)"
                    " VALUES ($1, $2, $3, 'Cái', 1, $4, 8, $5, $6, 8000, $7, 'gw1')",
                    core::new_ulid(), order, p, kPrice, kPrice * 0.08, kPrice * 1.08, sort++);
            // The unit cost of 8000 repeats the line's cost_price above; change the two together.
            tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                    " ref_type, ref_id, created_at) VALUES ($1, $2, 'gw1', 'out', 1, 8000, 'sale', $3, $4)",
                    core::new_ulid(), p, order, kQuoteDate);
            tx.exec("INSERT INTO price_history (id, product_id, customer_id, txn_type, unit, unit_price, txn_date,"
                    " sale_order_id, created_at) VALUES ($1, $2, $3, 'sale', 'Cái', $4, $5, $6, $5)",
                    core::new_ulid(), p, customer, kPrice, kQuoteDate, order);
        }
        // In the same transaction as the order, so the quotation is never marked converted without
        // the order it points to.
        tx.exec("UPDATE quotations SET status = 'converted', converted_sale_id = $1 WHERE id = $2", order, quotation);
        tx.commit();
    };

    const bench::Spread cr = bench::measure_rounds(rounds, create_route);
    const bench::Spread cb = bench::measure_rounds(rounds, create_baseline);
    // The conversion passes use up the quotations seeded above, so running one again in the same
    // process needs more seeds.
    const bench::Spread vr = bench::measure_rounds(rounds, convert_route);
    const bench::Spread vb = bench::measure_rounds(rounds, convert_baseline);
    std::printf("%-40s %10s %10s\n", "", "p50", "p95");
    std::printf("%-40s %8.2fms %8.2fms\n", "POST /api/quotations (20 lines)", cr.p50, cr.p95);
    std::printf("%-40s %8.2fms %8.2fms\n", "plain INSERTs of the same rows", cb.p50, cb.p95);
    std::printf("%-40s %9.2fx %9.2fx\n", "ratio", cr.p50 / cb.p50, cr.p95 / cb.p95);
    std::printf("%-40s %8.2fms %8.2fms\n", "POST /api/quotations/:id/convert", vr.p50, vr.p95);
    std::printf("%-40s %8.2fms %8.2fms\n", "plain INSERTs of the same rows", vb.p50, vb.p95);
    std::printf("%-40s %9.2fx %9.2fx\n", "ratio", vr.p50 / vb.p50, vr.p95 / vb.p95);
    std::printf("goal: each route's p95 <= 5 x its baseline's p95\n");
    return 0;
}
