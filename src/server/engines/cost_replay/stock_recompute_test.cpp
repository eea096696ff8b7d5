/*
 * Runs the cost replay, the one-key and batched recomputes and the inventory rebuild against a
 * real database and checks the costs and stock rows they leave. A test opens a transaction, writes
 * movements and deliberately wrong stock rows through the fixture's helpers, calls the engine on
 * that same transaction and reads the tables back. Two tests use random shops, where the expected
 * figures come from the generator or from a second way of computing the same rows; the others use
 * small ledgers whose averages can be worked out by hand. The cost_scope setting and the closed
 * months are rows too, so a test has to write them before the call that should see them.
 */
#include "engines/cost_replay/stock_recompute.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "engines/cost_replay/company_replay.hpp"
#include "engines/cost_replay/weighted_replay.hpp"
#include "tests/support/ledger_seed.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/random_shop_ledger.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::cost_replay {
namespace {

// The helpers take the test's transaction instead of opening their own, so the engine sees the
// uncommitted rows they write.
class CostReplayDb : public test::SeededSuite<CostReplayDb> {
protected:
    // The base is instantiated with this class and needs friendship to reach the protected
    // kSuiteDatabase and seed_suite.
    friend class test::SeededSuite<CostReplayDb>;
    static constexpr const char* kSuiteDatabase = "cost_replay";
    static void seed_suite(db::Tx& tx) { tx.exec_script(test::kLedgerSeedSql); }

    // Writes one ledger row exactly as given and leaves the inventory table alone, so stock stays
    // out of step until a recompute runs. The insert does not name doc_date; whatever value it
    // holds comes from the database.
    static void move(db::Tx& tx, const std::string& id, const std::string& p, const std::string& w,
                     const std::optional<std::string>& lot, const std::string& type, double q, double cost,
                     const std::string& ref_type, const std::string& ref_id, std::int64_t at) {
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
                "unit_cost, ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
                id, p, w, lot, type, q, cost, ref_type, ref_id, at);
    }
    // Plants a stock row with no regard to the ledger, which is how the tests make stale rows and
    // rows without a movement.
    static void stock_row(db::Tx& tx, const std::string& p, const std::string& w, const std::optional<std::string>& lot,
                          double q, double cost) {
        tx.exec("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES "
                "(gen_random_uuid()::text, $1, $2, $3, $4, $5)",
                p, w, lot, q, cost);
    }
    // A NULL lot and an empty one both match lot "", while any other lot must match to the last
    // space. A missing row gives nullopt, which keeps it apart from a row holding 0 at 0.
    static std::optional<Position> stored(db::Tx& tx, const std::string& p, const std::string& w,
                                          const std::string& lot) {
        auto row = tx.query_opt("SELECT quantity, avg_cost FROM inventory WHERE product_id = $1 AND warehouse_id = $2 "
                                "AND COALESCE(lot_serial, '') = $3",
                                p, w, lot);
        if (!row) return std::nullopt;
        return Position{row->get<double>(0), row->get<double>(1)};
    }
    // Stores a generated shop with its stale costs; the true costs and positions stay in the shop
    // object for the assertions. Sale orders go in before the returns that name them, and both
    // before the movements, so the documents' dates are there when their movements are written.
    static void insert_shop(db::Tx& tx, const test::RandomShop& shop) {
        for (const auto& [ref, date] : shop.documents) {
            if (ref.starts_with("sa"))
                tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, "
                        "updated_at) VALUES ($1, $1, $2, 'c1', 'w1', $2, $2)",
                        ref, date);
        }
        // A return takes its own date from the documents map, and at() throws if the generator
        // gave it none.
        for (const auto& [ret, sale] : shop.returns)
            tx.exec("INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, "
                    "created_at) VALUES ($1, $1, $2, $3, 'c1', 'w1', $2)",
                    ret, shop.documents.at(ret), sale);
        // Other documents have no row: their movements are dated when written, here their date.
        for (const auto& m : shop.movements)
            move(tx, m.id, m.product_id, m.warehouse_id, m.lot.empty() ? std::nullopt : std::optional(m.lot), m.type,
                 m.quantity, m.stale_cost, m.ref_type, m.ref_id, m.date);
        // Only the stale cost, the lot and the warehouse matter to the replay here; quantity,
        // price and total are filler.
        for (const auto& l : shop.lines)
            tx.exec("INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, "
                    "line_total, cost_price, lot_serial, warehouse_id) VALUES ($1, $2, $3, 'Cái', 1, 1, 1, $4, $5, $6)",
                    l.id, l.sale_order_id, l.product_id, l.stale_cost,
                    l.lot.empty() ? std::nullopt : std::optional(l.lot), l.warehouse_id);
    }
};
// The replay in the database: every movement, sale line and stock row ends
// where documents entered in date order would have put them; a second replay
// and the per-document recompute of every key then change nothing, under
// per-warehouse and company-wide costing alike.
TEST_F(CostReplayDb, ReplayOfABackDatedLedgerEndsAtTheDateOrderCosts) {
    // Different seeds give different mixes of back-dated documents, and a failure names its seed
    // through the trace.
    for (std::uint32_t seed : {3u, 17u, 29u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::RandomShop shop = test::random_shop(seed, 50);
        // One transaction per seed, never committed by the test, holds the shop, the corrected
        // costs and the cost_scope setting.
        auto tx = pool_->begin();
        insert_shop(tx, shop);
        // One seed through the product-scoped path (sale lines read by order).
        ReplayScope scope;
        // The checks below still cover the whole shop, so this list has to name the products the
        // shop moves.
        if (seed == 29) scope.product_ids = std::vector<std::string>{"p1", "p2", "p3"};
        auto first = replay_weighted_average_cost(tx, scope, true);
        // Guards the test itself: if the stale costs already matched the true ones, the
        // comparisons below would pass without any replay.
        EXPECT_GT(first.movements_updated, 0);
        for (const auto& m : shop.movements)
            EXPECT_NEAR(tx.query_one("SELECT unit_cost FROM inventory_movements WHERE id = $1", m.id).get<double>(0),
                        m.true_cost, 1e-5)
                << m.id;
        for (const auto& l : shop.lines)
            EXPECT_NEAR(tx.query_one("SELECT cost_price FROM sale_order_items WHERE id = $1", l.id).get<double>(0),
                        l.true_cost, 1e-5)
                << l.id;
        // The loop over the expected positions cannot notice a surplus stock row; the count does.
        EXPECT_EQ(tx.query_one("SELECT COUNT(*)::INT FROM inventory").get<std::int32_t>(0),
                  static_cast<std::int32_t>(shop.positions.size()));
        for (const auto& [k, want] : shop.positions) {
            auto got = stored(tx, k.product_id, k.warehouse_id, k.lot);
            ASSERT_TRUE(got) << k.product_id << k.warehouse_id << k.lot;
            EXPECT_NEAR(got->quantity, want.first, 1e-9);
            EXPECT_NEAR(got->avg_cost, want.second, 1e-5);
        }
        // The empty scope covers all products, so for seed 29 this also shows that the
        // product-scoped run left nothing for a full run to correct.
        auto second = replay_weighted_average_cost(tx, {}, true);
        EXPECT_EQ(second.movements_updated, 0);
        EXPECT_EQ(second.updated_lines, 0);
        EXPECT_EQ(second.inventory_rows_updated, 0);

        // The setting is upserted, so the second pass replaces "warehouse" with "company" in the
        // same transaction.
        for (const char* scope : {"warehouse", "company"}) {
            tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', $1, 1) ON CONFLICT (key) "
                    "DO UPDATE SET value = $1",
                    scope);
            // Brings movements and stock to the costs of the scope just set; without it the
            // recompute would be compared with the figures of the previous scope.
            replay_weighted_average_cost(tx, {}, true);
            auto before = tx.query("SELECT product_id, warehouse_id, COALESCE(lot_serial, ''), quantity, avg_cost "
                                   "FROM inventory ORDER BY 1, 2, 3");
            // Company-wide, the lot-less keys of one product each recompute the same average, so
            // repeating it per warehouse must leave the rows as they are.
            for (const auto& [k, want] : shop.positions)
                recompute_stock_cost(tx, k.product_id, k.warehouse_id,
                                     k.lot.empty() ? std::nullopt : std::optional<std::string_view>(k.lot));
            auto after = tx.query("SELECT product_id, warehouse_id, COALESCE(lot_serial, ''), quantity, avg_cost "
                                  "FROM inventory ORDER BY 1, 2, 3");
            // An assertion rather than an expectation, because the loop indexes both results by
            // the same position.
            ASSERT_EQ(before.size(), after.size()) << scope;
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(before[i].get<std::string>(1), after[i].get<std::string>(1)) << scope;
                EXPECT_NEAR(before[i].get<double>(3), after[i].get<double>(3), 1e-9) << scope;
                EXPECT_NEAR(before[i].get<double>(4), after[i].get<double>(4), 1e-9) << scope;
            }
            // The recomputes must also leave the ledger and stock in a state the full replay
            // agrees with.
            auto again = replay_weighted_average_cost(tx, {}, true);
            EXPECT_EQ(again.movements_updated, 0) << scope;
            EXPECT_EQ(again.inventory_rows_updated, 0) << scope;
        }
    }
}

// The close's batched recompute of many lot-less pairs writes what the
// one-key recompute writes for each of them, with closed months anchoring the
// averages, stale stock rows to mend, a lot-less row of a warehouse with no
// movement (company-wide it takes the average too) and lot rows left alone.
TEST_F(CostReplayDb, BatchedLotlessRecomputeWritesWhatEachKeyRecomputeWrites) {
    for (std::uint32_t seed : {5u, 23u}) {
        for (const char* scope : {"warehouse", "company"}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " " + scope);
            auto tx = pool_->begin();
            insert_shop(tx, test::random_shop(seed, 60));
            tx.exec(
                "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w4', 'K4', 'Kho 4', 1, 1)");
            tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', $1, 1) ON CONFLICT (key) "
                    "DO UPDATE SET value = $1",
                    std::string(scope));
            // The midpoint of the first and last document date, so that the month closed below
            // lies within the ledger's span: dates 1000 and 3000 would give 2000.
            const auto mid = tx.query_one("SELECT (MIN(doc_date) + MAX(doc_date)) / 2 FROM inventory_movements")
                                 .get<std::int64_t>(0);
            // The month is taken on a UTC+7 calendar. A date of 31 January 18:00 UTC is 1 February
            // 01:00 there, so February would be the month closed.
            const auto ym = tx.query_one("SELECT EXTRACT(YEAR FROM t)::INT, EXTRACT(MONTH FROM t)::INT FROM"
                                         " (SELECT (to_timestamp($1) AT TIME ZONE 'UTC') + INTERVAL '7 hours' AS t) x",
                                         mid);
            tx.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl', $1, $2, 1)",
                    ym.get<std::int32_t>(0), ym.get<std::int32_t>(1));
            // Every product and warehouse gets a lot-less snapshot whose cost depends on the
            // length of its ids: p1 with w1 gives 50 + 4 = 54. An average that ignored the anchors
            // would miss these values.
            tx.exec("INSERT INTO period_inventory_snapshot (id, period_year, period_month, product_id, warehouse_id,"
                    " quantity, avg_cost, created_at) SELECT 'ps' || p.id || w.id, $1, $2, p.id, w.id, 1,"
                    " 50 + length(p.id || w.id), 1 FROM products p, warehouses w",
                    ym.get<std::int32_t>(0), ym.get<std::int32_t>(1));
            std::vector<std::pair<std::string, std::string>> pairs;
            // Leaves w3 out of the pairs, so under per-warehouse costing its rows must stay stale
            // in both runs. Company-wide the warehouse is blanked instead, as the batch ignores
            // it.
            for (const auto& r : tx.query("SELECT DISTINCT product_id, warehouse_id FROM inventory_movements WHERE"
                                          " COALESCE(lot_serial, '') = '' ORDER BY 1, 2"))
                if (r.get<std::string>(1) != "w3")
                    pairs.emplace_back(r.get<std::string>(0),
                                       std::string(scope) == "company" ? std::string() : r.get<std::string>(1));
            // The blanked pairs of one product are neighbours thanks to ORDER BY, so unique alone
            // reduces them to one.
            pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
            ASSERT_FALSE(pairs.empty());
            // Resets stock to one known wrong state: 999 at 999 for each key of the ledger, plus a
            // lot-less p1 row in w4, which has no movement. Both ways of recomputing must start
            // from it to be comparable.
            auto stale = [&] {
                tx.exec("DELETE FROM inventory");
                tx.exec("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) SELECT"
                        " gen_random_uuid()::text, product_id, warehouse_id, lot_serial, 999, 999 FROM"
                        " (SELECT DISTINCT product_id, warehouse_id, lot_serial FROM inventory_movements) k");
                tx.exec("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost)"
                        " VALUES ('idle', 'p1', 'w4', NULL, 0, 999)");
            };
            // Reads quantity and cost as text, so the two runs are compared with no tolerance. The
            // random row ids are left out, since they differ after each reset.
            auto rows = [&] {
                std::vector<std::string> out;
                for (const auto& r : tx.query("SELECT product_id, warehouse_id, COALESCE(lot_serial, ''),"
                                              " quantity::TEXT, avg_cost::TEXT FROM inventory ORDER BY 1, 2, 3"))
                    out.push_back(r.get<std::string>(0) + "/" + r.get<std::string>(1) + "/" + r.get<std::string>(2) +
                                  " " + r.get<std::string>(3) + " @ " + r.get<std::string>(4));
                return out;
            };
            stale();
            // Recomputes the same keys one at a time. Company-wide the search uses the blanked
            // warehouse, but the call gets the real one, so w3 is included there.
            for (const auto& r : tx.query("SELECT DISTINCT product_id, warehouse_id FROM inventory_movements WHERE"
                                          " COALESCE(lot_serial, '') = ''")) {
                const auto product = r.get<std::string>(0), warehouse = r.get<std::string>(1);
                const std::pair<std::string, std::string> key{product, std::string(scope) == "company" ? std::string()
                                                                                                       : warehouse};
                if (std::find(pairs.begin(), pairs.end(), key) != pairs.end())
                    recompute_stock_cost(tx, product, warehouse, std::nullopt);
            }
            const auto one_by_one = rows();
            // Without this second reset the batch would start from rows that are already right and
            // could pass by writing nothing.
            stale();
            recompute_lotless_costs(tx, pairs);
            EXPECT_EQ(rows(), one_by_one);
            // Shows that the recompute changed something at all. It comes last because it puts the
            // stale rows back over the batch's result.
            EXPECT_NE(one_by_one, [&] {
                stale();
                return rows();
            }());
        }
    }
}

// Walks one key through no movement, purchases, overselling and a lot, then switches to
// company-wide costing within the same transaction.
TEST_F(CostReplayDb, RecomputeOfOneKey) {
    auto tx = pool_->begin();
    stock_row(tx, "p1", "w1", std::nullopt, 7, 50);
    EXPECT_EQ(recompute_stock_cost(tx, "p1", "w1", std::nullopt), (Position{0, 0})) << "no movement: row removed";
    EXPECT_FALSE(stored(tx, "p1", "w1", ""));

    move(tx, "a1", "p1", "w1", std::nullopt, "in", 10, 100, "purchase", "x1", 1000);
    move(tx, "a2", "p1", "w1", std::nullopt, "in", 10, 200, "purchase", "x2", 2000);
    // The average is (10 x 100 + 10 x 200) / 20 = 150. The lot of three spaces addresses the same
    // key as no lot.
    EXPECT_EQ(recompute_stock_cost(tx, "p1", "w1", std::string_view("   ")), (Position{20, 150}));
    // Selling 25 of 20 leaves -5, and the average stays 150: an outbound movement takes the
    // average and its stored cost of 0 does not count.
    move(tx, "a3", "p1", "w1", std::nullopt, "out", 25, 0, "sale", "x3", 3000);
    EXPECT_EQ(recompute_stock_cost(tx, "p1", "w1", std::nullopt), (Position{-5, 150}));
    // Its own key because of the lot: one unit at 9 must not mix with the lot-less -5 at 150.
    move(tx, "a4", "p1", "w1", " A1 ", "in", 1, 9, "purchase", "x4", 3000);
    EXPECT_EQ(recompute_stock_cost(tx, "p1", "w1", std::string_view(" A1 ")), (Position{1, 9})) << "lot untrimmed";
    EXPECT_EQ(stored(tx, "p1", "w1", " A1 "), (Position{1, 9}));

    // Company-wide: recomputing w1 rewrites the average of the product's lot-less rows elsewhere too; a
    // warehouse that only ever held lots of it loses its lot-less row.
    tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('cost_scope', ' company\n', 1) ON CONFLICT (key) "
            "DO UPDATE SET value = EXCLUDED.value");
    // Purchases of 10 at 100 and 10 at 200 average 150 across the company. The transfer y3 moves 5
    // units from w2 to w1 and leaves that average alone, and the lot bought at 70 stays out of it.
    move(tx, "b1", "p2", "w1", std::nullopt, "in", 10, 100, "purchase", "y1", 1000);
    move(tx, "b2", "p2", "w2", std::nullopt, "in", 10, 200, "purchase", "y2", 1100);
    move(tx, "b3", "p2", "w2", std::nullopt, "out", 5, 0, "transfer", "y3", 1200);
    move(tx, "b4", "p2", "w1", std::nullopt, "in", 5, 0, "transfer", "y3", 1200);
    move(tx, "b5", "p2", "w3", "L", "in", 5, 70, "purchase", "y4", 1300);
    // Both rows are wrong on purpose: the ledger gives w2 a quantity of 5, not 10, and w3 has no
    // lot-less movement.
    stock_row(tx, "p2", "w2", std::nullopt, 10, 1);
    stock_row(tx, "p2", "w3", std::nullopt, 3, 1);
    // w1 holds 10 + 5 = 15. The company average also shows that the setting is recognised with the
    // blank and line break around it.
    EXPECT_EQ(recompute_stock_cost(tx, "p2", "w1", std::nullopt), (Position{15, 150}));
    // Only the average of the other warehouse is rewritten; its planted quantity of 10 stays until
    // its own key is recomputed.
    EXPECT_EQ(stored(tx, "p2", "w2", ""), (Position{10, 150}));
    EXPECT_EQ(recompute_stock_cost(tx, "p2", "w3", std::nullopt), (Position{0, 0}));
    EXPECT_FALSE(stored(tx, "p2", "w3", ""));
    EXPECT_EQ(recompute_stock_cost(tx, "p2", "w3", std::string_view("L")), (Position{5, 70}))
        << "lots stay per warehouse";
}

// Checks which snapshots become company anchors, when an anchor takes effect and what a cutoff
// date lets in.
TEST_F(CostReplayDb, CompanyReplayWithAnchorsAndCutoff) {
    auto tx = pool_->begin();
    const std::int64_t jan_end = db::period_end_epoch(2024, 1);
    move(tx, "c1", "p1", "w1", std::nullopt, "in", 10, 100, "purchase", "z1", jan_end - 100);
    move(tx, "c2", "p1", "w2", std::nullopt, "in", 10, 200, "purchase", "z2", jan_end - 50);
    move(tx, "c3", "p1", "w1", std::nullopt, "out", 5, 0, "sale", "z3", jan_end);
    // This outbound transfer leg lowers the quantity of w2 but not the company quantity, which is
    // why the totals below differ from the sum of the warehouses.
    move(tx, "c4", "p1", "w2", std::nullopt, "out", 5, 0, "transfer_reverse", "z4", jan_end + 10);
    move(tx, "c5", "p1", "w1", "LOT", "in", 99, 999, "purchase", "z5", jan_end + 20);
    tx.exec_script(
        "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('l1', 2024, 1, 1);"
        "INSERT INTO period_inventory_snapshot (id, period_year, period_month, product_id, warehouse_id, lot_serial, "
        "quantity, avg_cost, created_at) VALUES ('s1', 2024, 1, 'p1', 'w1', NULL, 10, 100, 1), ('s2', 2024, 1, 'p1', "
        "'w2', '', -5, 300, 1), ('s3', 2024, 2, 'p1', 'w1', NULL, 0, 90, 1), ('s4', 2024, 1, 'p1', 'w1', 'LOT', 1, "
        "5000, 1);");
    // The one anchor is 100, from s1. Weighing in the negative s2 would give (10 x 100 - 5 x 300)
    // / 5 = -100, so it does not count, and neither does the lot row s4.
    EXPECT_EQ(company_anchors(tx, "p1"), (std::vector<db::PeriodAnchor>{{jan_end, 100}})) << "February is not closed";

    CompanyPosition now = company_replay(tx, "p1", std::nullopt);
    // 10 + 10 bought less 5 sold is 15, while the warehouses hold 5 and 5 after the transfer leg.
    EXPECT_EQ(now.quantity, 15);
    EXPECT_EQ(now.avg_cost, 100) << "January's anchor applies after the last movement";
    EXPECT_EQ(now.warehouse_quantities, (std::map<std::string, double>{{"w1", 5}, {"w2", 5}}));

    // The cutoff is inclusive for movements and anchors alike. The transfer leg dated 10 later
    // falls out, so w2 is back at 10.
    CompanyPosition at_end = company_replay(tx, "p1", jan_end);
    EXPECT_EQ(at_end.quantity, 15) << "the sale dated exactly at the cutoff counts";
    EXPECT_EQ(at_end.avg_cost, 100);
    EXPECT_EQ(at_end.warehouse_quantities, (std::map<std::string, double>{{"w1", 5}, {"w2", 10}}));
    // One step earlier both the sale and the anchor drop out, leaving the plain average of the
    // purchases, (1000 + 2000) / 20.
    EXPECT_EQ(company_replay(tx, "p1", jan_end - 1).avg_cost, 150) << "the anchor's month ends after the cutoff";
    EXPECT_EQ(company_replay(tx, "p3", std::nullopt), CompanyPosition{});
}

// Places rows on either side of the change thresholds, 0.005 in cost and 1e-6 in quantity, and
// rows without a movement inside and outside the product filter.
TEST_F(CostReplayDb, RebuildSummary) {
    auto tx = pool_->begin();
    // Against the planted 10 at 100, w1 is off by 0.004 and does not count, w2 is off by 0.006 and
    // does, and w3 is off by only 0.003 in cost but by 2e-6 in quantity, which counts.
    move(tx, "d1", "p1", "w1", std::nullopt, "in", 10, 100.004, "purchase", "q1", 1000);
    move(tx, "d2", "p1", "w2", std::nullopt, "in", 10, 100.006, "purchase", "q2", 1000);
    move(tx, "d3", "p1", "w3", std::nullopt, "in", 10.000002, 100.003, "purchase", "q3", 1000);
    move(tx, "d4", "p2", "w1", "L1", "in", 4, 25, "purchase", "q4", 1000);
    stock_row(tx, "p1", "w1", std::nullopt, 10, 100);
    stock_row(tx, "p1", "w2", std::nullopt, 10, 100);
    stock_row(tx, "p1", "w3", std::nullopt, 10, 100);
    // No movement supports this row or the next. The p1 one goes with the rebuild of p1, the p2
    // one only when all products are rebuilt.
    stock_row(tx, "p1", "w1", std::string("L9"), 3, 3);
    stock_row(tx, "p2", "w2", std::nullopt, 3, 3);

    RebuildSummary none = rebuild_inventory_from_movements(tx, std::vector<std::string>{});
    EXPECT_EQ(none.keys_scanned, 0) << "an empty list names no product";
    EXPECT_EQ(none.orphans_removed, 0);

    RebuildSummary s = rebuild_inventory_from_movements(tx, std::vector<std::string>{"p1"});
    EXPECT_EQ(s.keys_scanned, 3);
    EXPECT_EQ(s.rows_changed, 2);
    // Sums the changed rows only: 0.006 for w2 and 0.003 for w3, without the 0.004 of w1.
    EXPECT_NEAR(s.total_abs_cost_diff, 0.009, 1e-9);
    EXPECT_EQ(s.orphans_removed, 1);
    boost::json::value json = rebuild_summary_json(s);
    EXPECT_NEAR(json.at("total_abs_cost_diff").as_double(), 0.009, 1e-12);
    // The sum carries rounding error in its last digits, so it is checked with a tolerance above
    // and set to 0 before the text comparison.
    json.as_object()["total_abs_cost_diff"] = 0;
    EXPECT_EQ(boost::json::serialize(json),
              R"({"details":[{"lot_serial":"","new_avg_cost":1.00006E2,"new_quantity":1E1,"old_avg_cost":1E2,)"
              R"("old_quantity":1E1,"product_id":"p1","warehouse_id":"w2"},{"lot_serial":"","new_avg_cost":1.00003E2,)"
              R"("new_quantity":1.0000002E1,"old_avg_cost":1E2,"old_quantity":1E1,"product_id":"p1","warehouse_id":)"
              R"("w3"}],"keys_scanned":3,"method":"ledger_replay","orphans_removed":1,"rows_changed":2,)"
              R"("total_abs_cost_diff":0})");
    EXPECT_TRUE(stored(tx, "p2", "w2", "")) << "other products untouched";

    // Three keys of p1 and one lot of p2 are scanned. The p1 rows were mended by the run before,
    // so only the p2 lot differs, from nothing to 4 at 25.
    RebuildSummary all = rebuild_inventory_from_movements(tx, std::nullopt);
    EXPECT_EQ(all.keys_scanned, 4);
    EXPECT_EQ(all.rows_changed, 1) << "the new lot row of p2";
    EXPECT_EQ(all.orphans_removed, 1);
    EXPECT_EQ(stored(tx, "p2", "w1", "L1"), (Position{4, 25}));
}

// Checks the replay's report: what counts as a changed row, the product names filled in and the
// product filter.
TEST_F(CostReplayDb, ReplayReportsChangedRowsWithNames) {
    auto tx = pool_->begin();
    move(tx, "e1", "p3", "w1", std::nullopt, "in", 10, 100, "purchase", "r1", 1000);
    // Stored at 90 although the average at that point is 100, so this is the one movement the
    // first run corrects.
    move(tx, "e2", "p3", "w1", std::nullopt, "out", 4, 90, "sale", "r2", 2000);
    stock_row(tx, "p3", "w1", std::nullopt, 6, 100.004);
    stock_row(tx, "p1", "w1", std::nullopt, 1, 1);
    // Passing false does not hold back the writes; it only comes back in the result. The second
    // run therefore finds no movement to update.
    auto r = replay_weighted_average_cost(tx, {std::vector<std::string>{"p3"}, std::nullopt}, false);
    EXPECT_EQ(r.movements_updated, 1);
    EXPECT_EQ(r.inventory_rows_updated, 0) << "100.004 to 100 is no change";
    // A quantity of 5 against the ledger's 10 - 4 = 6 gives one reportable change. Its old cost
    // reads 100, not 100.004, because the first run rewrote the row even though it did not count
    // it.
    tx.exec("UPDATE inventory SET quantity = 5 WHERE product_id = 'p3'");
    r = replay_weighted_average_cost(tx, {std::vector<std::string>{"p3"}, std::nullopt}, false);
    EXPECT_EQ(boost::json::serialize(weighted_replay_json(r)),
              R"({"applied":false,"changes":[{"lot_serial":"","new_avg_cost":1E2,"new_quantity":6E0,)"
              R"("old_avg_cost":1E2,"old_quantity":5E0,"product_code":"SP3","product_id":"p3","product_name":"Sữa",)"
              R"("warehouse_id":"w1"}],"inventory_rows_updated":1,"method":"weighted_average_replay",)"
              R"("movements_updated":0,"updated_lines":0})");
    EXPECT_EQ(stored(tx, "p1", "w1", ""), (Position{1, 1})) << "outside the scope: left alone";
}

}  // namespace
}  // namespace mervane::cost_replay
