// The valuation ledger against a real database: effective dates equal the
// engine's, reversal rows flipped, anchors placed at their second; and the
// replay over random shop histories agreeing with itself across scopes and
// across a month close.
#include "engines/valuation/valuation_ledger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "engines/valuation/stock_valuation.hpp"
#include "tests/support/random_shop_ledger.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::valuation {
namespace {

constexpr std::int64_t kFebEnd = 1'740'761'999;  // 2025-02-28 23:59:59 at UTC+7
constexpr std::int64_t kMarEnd = 1'743'440'399;  // 2025-03-31 23:59:59 at UTC+7

class ValuationLedgerDb : public test::SeededSuite<ValuationLedgerDb> {
protected:
    friend class test::SeededSuite<ValuationLedgerDb>;
    static constexpr const char* kSuiteDatabase = "valuation_ledger";
    static void seed_suite(db::Tx& tx) {
        tx.exec_script(
            "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 1, 1), "
            "('p2', 'SP2', 'Muối', 1, 1), ('p3', 'SP3', 'Sữa', 1, 1);"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho 1', 1, 1), "
            "('w2', 'K2', 'Kho 2', 1, 1), ('w3', 'K3', 'Kho 3', 1, 1);"
            "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);"
            "INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('s1', 'NCC1', 'Nhà', 1, 1);");
    }
    static void move(db::Session& tx, const std::string& id, const std::string& p, const std::string& w,
                     const std::optional<std::string>& lot, const std::string& type, double q, double cost,
                     const std::optional<std::string>& ref_type, const std::optional<std::string>& ref_id,
                     std::int64_t at) {
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
                "unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                id, p, w, lot, type, q, cost, ref_type, ref_id, at);
    }
    static void close_month(db::Session& tx, int year, int month, const std::string& p, const std::string& w,
                            double quantity, double cost) {
        tx.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ($1, $2, $3, 1) "
                "ON CONFLICT DO NOTHING",
                "pl" + std::to_string(year) + "-" + std::to_string(month), year, month);
        tx.exec("INSERT INTO period_inventory_snapshot (id, period_year, period_month, product_id, warehouse_id, "
                "quantity, avg_cost, created_at) VALUES (gen_random_uuid()::text, $1, $2, $3, $4, $5, $6, 1)",
                year, month, p, w, quantity, cost);
    }
    static std::string key_text(const ValuationLedger& l, const ValuationLedgerRow& r) {
        return std::string(l.name(r.product)) + "/" + std::string(l.name(r.warehouse)) + "/" +
               std::string(l.name(r.lot));
    }
};

// Every kind of document dates its movements as the engine's expression does,
// one join per document table giving what one sub-select per row gives.
TEST_F(ValuationLedgerDb, EffectiveDatesEqualTheEngineExpression) {
    auto tx = pool_->begin();
    tx.exec_script(
        "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) VALUES "
        "('so1', 'so1', 1001, 'c1', 'w1', 1, 1);"
        "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at) "
        "VALUES ('po1', 'po1', 1002, 's1', 'w1', 1, 1);"
        "INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, created_at) "
        "VALUES ('sr1', 'sr1', 1003, 'so1', 'c1', 'w1', 1);"
        "INSERT INTO purchase_returns (id, return_no, return_date, purchase_order_id, supplier_id, warehouse_id, "
        "created_at) VALUES ('pr1', 'pr1', 1004, 'po1', 's1', 'w1', 1);"
        "INSERT INTO stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, created_at) "
        "VALUES ('st1', 'st1', 1005, 'w1', 'w2', 1);"
        "INSERT INTO stock_disposals (id, disposal_no, disposal_date, warehouse_id, created_at) VALUES "
        "('sd1', 'sd1', 1006, 'w1', 1);"
        "INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, created_at) VALUES "
        "('sa1', 'sa1', 1007, 'w1', 1);"
        "INSERT INTO consignment_outs (id, consign_no, consign_date, customer_id, warehouse_id, created_at) VALUES "
        "('co1', 'co1', 1008, 'c1', 'w1', 1);"
        "INSERT INTO consignment_returns (id, return_no, return_date, consign_id, warehouse_id, created_at) VALUES "
        "('cr1', 'cr1', 1009, 'co1', 'w1', 1);");
    struct Kind {
        std::optional<std::string> ref_type, ref_id;
    };
    const std::vector<Kind> kinds = {
        {"opening", "x"},
        {"opening_reverse", "x"},
        {"sale", "so1"},
        {"purchase", "po1"},
        {"sale_return", "sr1"},
        {"purchase_return", "pr1"},
        {"transfer", "st1"},
        {"transfer_reverse", "st1"},
        {"disposal", "sd1"},
        {"disposal_reverse", "sd1"},
        {"adjustment", "sa1"},
        {"adjustment_reverse", "sa1"},
        {"consignment", "co1"},
        {"consignment_return", "cr1"},
        {"sale", "gone"},
        {"manual", "so1"},
        {std::nullopt, std::nullopt},
    };
    // One lot per movement, so each group holds exactly one row.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        move(tx, "m" + std::to_string(i), "p1", "w1", "L" + std::to_string(100 + i), "in", 1, 1, kinds[i].ref_type,
             kinds[i].ref_id, 5000 + static_cast<std::int64_t>(i));
    auto ledger = load_valuation_ledger(tx, {}, std::numeric_limits<std::int64_t>::max());
    ASSERT_EQ(ledger.rows.size(), kinds.size());
    for (const auto& row : ledger.rows) {
        std::string lot(ledger.name(row.lot));
        auto expected =
            tx.query_one("SELECT " + db::movement_date_sql("m") + " FROM inventory_movements m WHERE m.lot_serial = $1",
                         lot)
                .get<std::int64_t>(0);
        EXPECT_EQ(row.doc_date, expected) << lot;
    }
    EXPECT_EQ(ledger.rows[0].doc_date, 0);  // opening first
}

TEST_F(ValuationLedgerDb, ReversalsFlipAndAnchorsStandAtTheirSecond) {
    auto tx = pool_->begin();
    // p1/w1: February buys, a sale exactly at the anchor second, a March sale.
    move(tx, "a1", "p1", "w1", std::nullopt, "in", 10, 100, "manual", "d1", kFebEnd - 100);
    move(tx, "a2", "p1", "w1", std::nullopt, "out", 2, 0, "manual", "d2", kFebEnd);
    move(tx, "a3", "p1", "w1", std::nullopt, "out", 1, 0, "manual", "d3", kFebEnd + 1);
    // Reversal rows: stored out 5 reads in -5, stored in 5 reads out -5.
    move(tx, "r1", "p2", "w1", std::nullopt, "out", 5, 7, "adjustment_reverse", "zz1", 500);
    move(tx, "r2", "p2", "w2", std::nullopt, "in", 5, 7, "disposal_reverse", "zz2", 500);
    // Outbound before inbound within one document; a reversal after its row.
    move(tx, "t1", "p3", "w1", std::nullopt, "in", 1, 1, "manual", "doc", 700);
    move(tx, "t0", "p3", "w1", std::nullopt, "out", 1, 1, "manual", "doc", 700);
    move(tx, "t2", "p3", "w1", std::nullopt, "in", 1, 1, "manual_reverse", "doc", 700);
    close_month(tx, 2025, 2, "p1", "w1", 8, 130);
    close_month(tx, 2025, 2, "p1", "w3", 1, 50);  // no movement there: no anchor row

    auto ledger = load_valuation_ledger(tx, {}, kMarEnd);
    std::vector<std::string> seen;
    for (const auto& r : ledger.rows) {
        std::string s = key_text(ledger, r) + " " + std::to_string(r.doc_date);
        if (r.is_anchor())
            s += " anchor " + std::to_string(*r.anchor_cost);
        else
            s += std::string(r.is_in ? " in " : " out ") + std::to_string(r.quantity);
        seen.push_back(s);
    }
    const std::vector<std::string> expected = {
        "p1/w1/ " + std::to_string(kFebEnd - 100) + " in 10.000000",
        "p1/w1/ " + std::to_string(kFebEnd) + " out 2.000000",
        "p1/w1/ " + std::to_string(kFebEnd) + " anchor 130.000000",
        "p1/w1/ " + std::to_string(kFebEnd + 1) + " out 1.000000",
        "p2/w1/ 500 in -5.000000",
        "p2/w2/ 500 out -5.000000",
        "p3/w1/ 700 out 1.000000",
        "p3/w1/ 700 in 1.000000",
        "p3/w1/ 700 out -1.000000",
    };
    EXPECT_EQ(seen, expected);
    // seq follows the replay order over the whole ledger.
    EXPECT_LT(ledger.rows[4].seq, ledger.rows[6].seq);
    EXPECT_EQ(ledger.rows[2].seq, 0);

    // A cut-off inside February: the February anchor is not there yet.
    auto feb = load_valuation_ledger(tx, {}, kFebEnd - 1);
    for (const auto& r : feb.rows) EXPECT_FALSE(r.is_anchor());
    // A warehouse filter keeps that warehouse's anchors only.
    ValuationLedgerFilter w3;
    w3.warehouse_id = "w3";
    EXPECT_TRUE(load_valuation_ledger(tx, w3, kMarEnd).rows.empty());
    // A reopened month anchors nothing.
    tx.exec("DELETE FROM period_locks WHERE period_year = 2025 AND period_month = 2");
    for (const auto& r : load_valuation_ledger(tx, {}, kMarEnd).rows) EXPECT_FALSE(r.is_anchor());
}

// The ledger reads come in their order from the costing-order index: with
// the full sort priced out, a plan that still sorts the ledger means a
// reader's order no longer matches the index key by key. The valuation
// ledger may only finish the order of each product's rows.
TEST_F(ValuationLedgerDb, LedgerReadsComeFromTheCostingIndexUnsorted) {
    auto tx = pool_->begin();
    tx.exec_script("SET LOCAL enable_seqscan = off; SET LOCAL enable_bitmapscan = off; SET LOCAL enable_sort = off");
    auto plan_of = [&](const std::string& sql, auto&&... params) {
        std::string text;
        for (const auto& r : tx.query("EXPLAIN " + sql, params...)) text += r.template get<std::string>(0) + "\n";
        return text;
    };
    auto sorts_fully = [](const std::string& plan) {
        for (std::size_t at = plan.find("Sort"); at != std::string::npos; at = plan.find("Sort", at + 1)) {
            const bool key_line = plan.compare(at, 8, "Sort Key") == 0 || plan.compare(at, 11, "Sort Method") == 0;
            const bool incremental = at >= 12 && plan.compare(at - 12, 12, "Incremental ") == 0;
            if (!key_line && !incremental) return true;
        }
        return false;
    };
    const std::string one_key = plan_of(db::ledger_rows_sql(), std::string("p1"), std::string("w1"),
                                        std::optional<std::string>(), std::optional<std::int64_t>(kMarEnd));
    EXPECT_NE(one_key.find("idx_inventory_movements_costing_order"), std::string::npos) << one_key;
    EXPECT_FALSE(sorts_fully(one_key)) << one_key;
    EXPECT_EQ(one_key.find("Incremental"), std::string::npos) << one_key;
    for (const ValuationLedgerFilter& f : {ValuationLedgerFilter{}, ValuationLedgerFilter{{}, {}, true}}) {
        const std::optional<std::int64_t> none;
        const std::string whole = plan_of(valuation_ledger_sql(f), kMarEnd, none, none, none);
        EXPECT_NE(whole.find("idx_inventory_movements_costing_order"), std::string::npos) << whole;
        EXPECT_FALSE(sorts_fully(whole)) << whole;
    }
}

// The byte-order sort of the reads around month sets gives the rows in the
// order the costing index keeps: products and document ids that differ in
// case, accents and punctuation, on one date, come out alike both ways.
TEST_F(ValuationLedgerDb, ByteOrderIsTheStoredOrder) {
    auto tx = pool_->begin();
    const std::vector<std::string> products = {"pB", "pa", "p-\xC3\x89", "p-e", "p\xC3\xA1", "p_1", "PZ"};
    const std::vector<std::optional<std::string>> refs = {"B", "a", "\xC3\xA9", "Z", "\xC3\xA4", "_x", std::nullopt};
    int n = 0;
    for (const auto& p : products) {
        tx.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ($1, $1, $1, 1, 1)", p);
        for (const auto& ref : refs)
            for (const std::string id : {"m\xC3\x89", "mb", "mA"})
                move(tx, id + std::to_string(n++ % 3) + p + ref.value_or("-"), p, "w1", std::nullopt, "in", 1, 1,
                     "manual", ref, kFebEnd - 10);
    }
    auto ids = [&](const std::string& order) {
        std::vector<std::string> out;
        for (const auto& r : tx.query(
                 "SELECT m.id FROM inventory_movements m WHERE m.product_id = ANY($1) ORDER BY " + order, products))
            out.push_back(r.get<std::string>(0));
        return out;
    };
    const auto stored = ids("m.product_id, " + db::stored_movement_order_sql("m"));
    ASSERT_EQ(stored.size(), products.size() * refs.size() * 3);
    EXPECT_EQ(ids("m.product_id COLLATE \"C\", " + db::stored_movement_byte_order_sql("m")), stored);
}

// A read from a set takes its rows by date in no order and sorts them here:
// each key's rows after the set come in the order the whole ledger's read
// gives them (the costing index, the server's collation), and a product's
// rows across its warehouses keep that order in `seq`, with products and
// document ids that differ in case, accents and punctuation, reversal rows,
// "in" and "out" at one date and one created_at, and ids alone telling rows
// apart; alone and in ranges beside the transaction alike.
TEST_F(ValuationLedgerDb, AReadFromASetSortsItsRowsAsTheServerDoes) {
    const std::vector<std::string> products = {"sB", "sa", "s-\xC3\x89", "s-e", "s\xC3\xA1", "s_1", "SZ"};
    const std::vector<std::optional<std::string>> refs = {"B", "a", "\xC3\xA9", std::nullopt, "_x"};
    struct Cleanup {
        db::Pool& pool;
        ~Cleanup() {
            pool.acquire().exec_script(
                "DELETE FROM inventory_movements WHERE id LIKE 'so-%'; DELETE FROM products WHERE id IN ('sB', 'sa',"
                " 's-\xC3\x89', 's-e', 's\xC3\xA1', 's_1', 'SZ')");
        }
    } cleanup{*pool_};
    const std::int64_t set_at = kFebEnd;
    {
        auto tx = pool_->begin();
        int n = 0;
        for (const auto& p : products) {
            tx.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ($1, $1, $1, 1, 1)", p);
            // One row before the set, then rows after it on two dates.
            move(tx, "so-" + p + "-old", p, "w1", std::nullopt, "in", 100, 5, "manual", "old", set_at - 50);
            for (const auto& ref : refs)
                for (const std::string id : {"\xC3\x89", "b", "A", "a"})
                    for (const auto& [type, ref_type] : {std::pair<std::string, std::string>{"in", "manual"},
                                                         {"out", "manual"},
                                                         {"in", "sale_reverse"}}) {
                        ++n;
                        move(tx, "so-" + p + id + type + ref_type + ref.value_or("-"), p, n % 3 ? "w1" : "w2",
                             n % 5 ? std::nullopt : std::optional<std::string>("L1"), type, n, 1 + n % 7, ref_type, ref,
                             set_at + 10 + (n % 2) * 3600);
                    }
        }
        tx.commit();
    }
    const std::int64_t all = std::numeric_limits<std::int64_t>::max();
    // Each row after the set: its key, date, direction and quantity (every
    // quantity is its own), and its place among its product's rows by seq.
    auto after_set = [&](const ValuationLedger& l) {
        std::map<std::string, std::vector<std::pair<std::int64_t, std::string>>> by_product;
        std::vector<std::string> out;
        for (const auto& r : l.rows) {
            const bool ours = std::find(products.begin(), products.end(), l.name(r.product)) != products.end();
            if (!ours || r.is_checkpoint() || r.is_anchor() || r.doc_date <= set_at) continue;
            const std::string row = key_text(l, r) + " " + std::to_string(r.doc_date) + (r.is_in ? " in " : " out ") +
                                    std::to_string(r.quantity);
            out.push_back(row);
            by_product[std::string(l.name(r.product))].emplace_back(r.seq, row);
        }
        for (auto& [product, rows] : by_product) {
            std::sort(rows.begin(), rows.end());
            for (const auto& [seq, row] : rows) out.push_back("seq order: " + row);
        }
        return out;
    };
    auto tx = pool_->begin();
    tx.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    const auto whole = after_set(load_valuation_ledger(tx, {}, all));
    ASSERT_EQ(whole.size(), 2 * products.size() * refs.size() * 4 * 3);
    LedgerStart start;
    start.opening =
        LedgerCheckpoints{set_at, checkpoints_from_ledger(load_valuation_ledger(tx, {}, set_at), set_at, false), {}};
    EXPECT_EQ(after_set(load_valuation_ledger(tx, {}, all, start)), whole);
    EXPECT_EQ(after_set(load_valuation_ledger(tx, {}, all, start, pool_.get())), whole);
}

// Random shop histories: the per-key walker ends where documents entered in
// date order end; the period figures close on the same stock in both scopes;
// the company walker agrees with the costing engine's company replay.
TEST_F(ValuationLedgerDb, RandomShopsCloseAlikeInEveryWalker) {
    for (std::uint32_t seed : {5u, 11u, 23u, 42u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::RandomShop shop = test::random_shop(seed, 60);
        auto tx = pool_->begin();
        for (const auto& [ref, date] : shop.documents) {
            if (ref.starts_with("sa"))
                tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, "
                        "updated_at) VALUES ($1, $1, $2, 'c1', 'w1', $2, $2)",
                        ref, date);
        }
        for (const auto& [ret, sale] : shop.returns)
            tx.exec("INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, "
                    "created_at) VALUES ($1, $1, $2, $3, 'c1', 'w1', $2)",
                    ret, shop.documents.at(ret), sale);
        for (const auto& m : shop.movements)
            move(tx, m.id, m.product_id, m.warehouse_id, m.lot.empty() ? std::nullopt : std::optional(m.lot), m.type,
                 m.quantity, m.true_cost, m.ref_type, m.ref_id, m.date);
        auto ledger = load_valuation_ledger(tx, {}, std::numeric_limits<std::int64_t>::max());
        ASSERT_EQ(ledger.rows.size(), shop.movements.size());

        std::map<std::pair<std::string, std::string>, std::pair<double, double>> by_pair;  // qty, value
        auto positions = closing_positions_from_ledger(ledger);
        ASSERT_EQ(positions.size(), shop.positions.size());
        for (const auto& p : positions) {
            auto want = shop.positions.at({p.product_id, p.warehouse_id, p.lot});
            double q = std::fabs(p.quantity) < 1e-9 ? 0.0 : p.quantity;
            EXPECT_NEAR(q, want.first, 1e-9) << p.product_id << p.warehouse_id << p.lot;
            if (q != 0) {
                EXPECT_NEAR(p.avg_cost, want.second, 1e-6) << p.product_id << p.warehouse_id << p.lot;
            }
            auto& pair = by_pair[{p.product_id, p.warehouse_id}];
            pair.first += q;
            pair.second += q * p.avg_cost;
        }
        for (const auto& s : value_stock_from_ledger(ledger, 0, std::numeric_limits<std::int64_t>::max(), false)) {
            auto want = by_pair.at({s.product_id, s.warehouse_id});
            EXPECT_NEAR(s.closing_qty, want.first, 1e-9);
            EXPECT_NEAR(s.closing_value, want.second, 1e-6);
            EXPECT_NEAR(s.out_value, s.opening_value + s.in_value - s.closing_value, 1e-6);
        }

        // Company scope: lot positions as before, lot-less stock at one average.
        std::map<std::pair<std::string, std::string>, std::pair<double, double>> company_pairs;
        std::map<std::string, double> company_cost;
        for (const auto& p : company_closing_positions(ledger)) {
            auto& pair = company_pairs[{p.product_id, p.warehouse_id}];
            double q = std::fabs(p.quantity) < 1e-9 ? 0.0 : p.quantity;
            pair.first += q;
            pair.second += q * p.avg_cost;
            if (p.lot.empty()) company_cost[p.product_id] = p.avg_cost;
        }
        auto summaries =
            value_stock_from_ledger(ledger, 1'700'000'000 + 20 * 3600, std::numeric_limits<std::int64_t>::max(), true);
        ASSERT_EQ(summaries.size(), company_pairs.size());
        for (const auto& s : summaries) {
            auto want = company_pairs.at({s.product_id, s.warehouse_id});
            EXPECT_NEAR(s.closing_qty, want.first, 1e-9);
            EXPECT_NEAR(s.closing_value, want.second, 1e-6);
        }
        for (const auto& product : {std::string("p1"), std::string("p2")}) {
            std::vector<cost_replay::CompanyMovement> rows;
            for (const auto& m : shop.movements)
                if (m.product_id == product)
                    rows.push_back({m.warehouse_id, m.date, m.type, m.quantity, m.true_cost, m.ref_type});
            auto engine = cost_replay::replay_company(rows, {});
            if (engine.quantity > 1e-9) {
                EXPECT_NEAR(company_cost.at(product), engine.avg_cost, 1e-6) << product;
            }
            for (const auto& [w, q] : engine.warehouse_quantities)
                EXPECT_NEAR(company_pairs.at({product, w}).first, q, 1e-9) << product << w;
        }
    }
}

// A read of a list of products gives, from a set and the movements after
// it, what the whole ledger gives those products and nothing of the others,
// in both scopes: a product the set lacks is read from its first movement,
// one of the list without movements has no row, an empty list reads nothing.
TEST_F(ValuationLedgerDb, AReadOfAListOfProductsIsTheWholeReadOfThem) {
    auto tx = pool_->begin();
    const test::RandomShop shop = test::random_shop(17, 60);
    for (const auto& [ref, date] : shop.documents)
        if (ref.starts_with("sa"))
            tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, "
                    "updated_at) VALUES ($1, $1, $2, 'c1', 'w1', $2, $2)",
                    ref, date);
    for (const auto& m : shop.movements)
        move(tx, m.id, m.product_id, m.warehouse_id, m.lot.empty() ? std::nullopt : std::optional(m.lot), m.type,
             m.quantity, m.true_cost, m.ref_type, m.ref_id, m.date);
    constexpr std::int64_t kMid = 1'700'000'000 + 30 * 3600, kEnd = 1'700'000'000 + 90 * 3600;
    const auto whole = load_valuation_ledger(tx, {}, kEnd);
    const std::vector<std::vector<std::string>> lists = {{"p1"}, {"p1", "p3"}, {"p2", "p3", "p9"}, {}};
    for (const bool company : {false, true}) {
        // The set at kMid, lacking p3.
        LedgerCheckpoints set{kMid, {}, {"p3"}};
        for (auto& c : checkpoints_from_ledger(whole, kMid, company))
            if (c.product_id != "p3") set.rows.push_back(std::move(c));
        for (const auto& list : lists) {
            SCOPED_TRACE(std::string(company ? "company " : "warehouse ") + std::to_string(list.size()));
            ValuationLedgerFilter filter;
            filter.products = list;
            const auto read = load_valuation_ledger(tx, filter, kEnd, LedgerStart{set, kEnd, std::nullopt});
            for (const auto& r : read.rows)
                EXPECT_TRUE(std::binary_search(list.begin(), list.end(), std::string(read.name(r.product))));
            std::vector<StockCheckpoint> want;
            for (auto& c : checkpoints_from_ledger(whole, kEnd, company))
                if (std::binary_search(list.begin(), list.end(), c.product_id)) want.push_back(std::move(c));
            const auto got = checkpoints_from_ledger(read, kEnd, company);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].product_id + "/" + got[i].warehouse_id + "/" + got[i].lot,
                          want[i].product_id + "/" + want[i].warehouse_id + "/" + want[i].lot);
                EXPECT_NEAR(got[i].quantity, want[i].quantity, 1e-9);
                EXPECT_NEAR(got[i].avg_cost, want[i].avg_cost, 1e-9);
                EXPECT_NEAR(got[i].company_qty, want[i].company_qty, 1e-9);
                EXPECT_NEAR(got[i].in_qty, want[i].in_qty, 1e-9);
                EXPECT_NEAR(got[i].in_value, want[i].in_value, 1e-6);
                EXPECT_NEAR(got[i].out_qty, want[i].out_qty, 1e-9);
            }
        }
    }
}

// A read of every movement after a set (or of the whole ledger) in ranges
// of products, read at once beside the transaction, is the single read: the
// same rows in the same order, the same names under the same numbers. A
// transaction that wrote first reads alone (the other connections would miss
// its row), and so does one that finds no second connection free.
TEST_F(ValuationLedgerDb, ARangedReadBesideIsTheSingleRead) {
    const test::RandomShop shop = test::random_shop(17, 90);
    const std::vector<std::string> products = {"rp0", "rp1", "rp2", "rp3", "rp4"};
    struct Cleanup {
        db::Pool& pool;
        ~Cleanup() {
            pool.acquire().exec_script(
                "DELETE FROM inventory_movements WHERE product_id LIKE 'rp%'; DELETE FROM products WHERE id LIKE"
                " 'rp%'; DELETE FROM period_inventory_snapshot WHERE product_id LIKE 'rp%'; DELETE FROM"
                " period_locks WHERE id = 'pl2023-11'");
        }
    } cleanup{*pool_};
    {
        auto tx = pool_->begin();
        for (const auto& p : products)
            tx.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ($1, $1, $1, 1, 1)", p);
        // Each movement once under each product, on its own date (no
        // document to look the date up in), so that every range holds rows.
        for (std::size_t i = 0; i < products.size(); ++i)
            for (const auto& m : shop.movements)
                move(tx, m.id + "-" + products[i], products[i], m.warehouse_id,
                     m.lot.empty() ? std::nullopt : std::optional(m.lot), m.type, m.quantity, m.true_cost + double(i),
                     m.ref_type, std::nullopt, m.date);
        close_month(tx, 2023, 11, "rp2", "w1", 3, 7.5);
        tx.commit();
    }
    const std::int64_t all = std::numeric_limits<std::int64_t>::max();
    auto describe = [](const ValuationLedger& l) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < l.name_count(); ++i) out.push_back(std::string(l.name(LedgerName(i))));
        for (const auto& r : l.rows) {
            char figures[200];
            std::snprintf(figures, sizeof figures, " %lld %lld %.17g %.17g %d %d %.17g %d", (long long)r.doc_date,
                          (long long)r.seq, r.quantity, r.unit_cost, int(r.is_in), int(r.is_transfer),
                          r.anchor_cost.value_or(-1), r.checkpoint);
            out.push_back(std::to_string(r.product) + "/" + std::to_string(r.warehouse) + "/" + std::to_string(r.lot) +
                          figures);
        }
        return out;
    };
    auto read = [&](db::Pool* side, const LedgerStart& start, bool write_first) {
        auto tx = pool_->begin();
        tx.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
        if (write_first)
            move(tx, "late-rp4", "rp4", "w2", std::nullopt, "in", 2, 9, std::nullopt, std::nullopt, 1'800'000'000);
        return describe(load_valuation_ledger(tx, {}, all, start, side));
    };
    // The whole ledger; everything after a set; around two sets (the rows
    // before the range and after the second set); and after a set that
    // lacks a product (read whole).
    std::vector<LedgerStart> starts(4);
    {
        auto tx = pool_->begin();
        auto set_at = [&](std::size_t nth) {
            const std::int64_t at = shop.movements[nth].date;
            return LedgerCheckpoints{at, checkpoints_from_ledger(load_valuation_ledger(tx, {}, at), at, false), {}};
        };
        starts[1].opening = set_at(shop.movements.size() / 3);
        starts[2].opening = starts[1].opening;
        starts[2].from = starts[1].opening->at + 7200;
        starts[2].closing = set_at(shop.movements.size() / 2);
        starts[3].opening = starts[1].opening;
        std::erase_if(starts[3].opening->rows, [](const StockCheckpoint& c) { return c.product_id == "rp3"; });
        starts[3].opening->stale = {"rp3"};
    }
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const LedgerStart& start = starts[n];
        SCOPED_TRACE("start " + std::to_string(n));
        const auto alone = read(nullptr, start, false);
        ASSERT_GT(alone.size(), shop.movements.size() * 2);
        EXPECT_EQ(read(pool_.get(), start, false), alone);
        const auto written = read(nullptr, start, true);
        EXPECT_NE(written, alone);
        EXPECT_EQ(read(pool_.get(), start, true), written);
    }
    // A pool with one connection: none is free beside the transaction.
    db::PoolOptions one;
    one.max_connections = 1;
    one.min_connections = 1;
    auto lone = db::Pool::open(pool_->settings(), one);
    auto tx = lone->begin();
    tx.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    EXPECT_EQ(describe(load_valuation_ledger(tx, {}, all, {}, lone.get())), read(nullptr, {}, false));
}

// What sets the company walk apart from the engine's company replay: an
// anchor run weighs each anchor by its warehouse's positive quantity in this
// replay, falls back to the last anchor's cost when no warehouse holds stock,
// and does nothing while the company holds none.
TEST(CompanyLedgerWalkAnchors, RunsWeighByWarehouseQuantities) {
    struct WalkCase {
        std::string name;
        std::vector<std::pair<std::string, double>> stock;    // warehouse, quantity bought at 100
        std::vector<std::pair<std::string, double>> anchors;  // warehouse, cost
        double average;
    };
    const std::vector<WalkCase> cases = {
        {"weighted", {{"A", 6}, {"B", 2}}, {{"A", 120}, {"B", 200}}, (6 * 120 + 2 * 200) / 8.0},
        {"negative warehouse weighs 0", {{"A", 6}, {"B", -2}}, {{"A", 120}, {"B", 200}}, 120},
        {"anchor of an unseen warehouse", {{"A", 6}}, {{"C", 300}}, 300},
        {"no warehouse positive: last cost", {{"A", 4}, {"B", -1}, {"B", -1}}, {{"B", 90}, {"C", 80}}, 80},
        {"company holds nothing: kept", {{"A", 2}, {"B", -2}}, {{"A", 500}}, 100},
    };
    for (const auto& c : cases) {
        ValuationLedger ledger;
        auto p = ledger.intern("p");
        std::vector<ValuationLedgerRow> rows;
        std::int64_t seq = 0;
        for (const auto& [w, q] : c.stock) {
            ValuationLedgerRow r;
            r.product = p;
            r.warehouse = ledger.intern(w);
            r.doc_date = 10;
            r.seq = ++seq;
            r.is_in = q > 0;
            r.quantity = std::fabs(q);
            r.unit_cost = 100;
            rows.push_back(r);
        }
        for (const auto& [w, cost] : c.anchors) {
            ValuationLedgerRow r;
            r.product = p;
            r.warehouse = ledger.intern(w);
            r.doc_date = 20;
            r.anchor_cost = cost;
            rows.push_back(r);
        }
        ledger.rows = rows;
        double average = 0;
        for (const auto& pos : company_closing_positions(ledger)) average = pos.avg_cost;
        EXPECT_NEAR(average, c.average, 1e-9) << c.name;
    }
}

}  // namespace
}  // namespace mervane::valuation
