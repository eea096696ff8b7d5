/*
 * Pins the ledger module at three levels: the exact text of its SQL fragments, its pure
 * arithmetic, and its reads against seeded tables. The LedgerQueries tests share one seeded set of
 * rows in which insertion order and created_at disagree with the replay order, so a lost sort key
 * shows up as a wrong row sequence. A last test runs the same reads on a database without the
 * tables, to check the context added to failures and the fallback of the unit factor.
 */
#include "platform/db/inventory_ledger.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/empty_database.hpp"
#include "tests/support/ledger_seed.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::db {
namespace {

TEST(LedgerSql, FragmentsForAnAlias) {
    // The length pins the whole expression, so any edit that adds or drops a character fails here
    // and has to be made on purpose.
    EXPECT_EQ(MOVEMENT_EFFECTIVE_DATE_SQL.size(), 1315u);
    // Replacing the table name by itself must give back the same text, which also shows that the
    // replacement does not loop on its own output.
    EXPECT_EQ(movement_date_sql("inventory_movements"), MOVEMENT_EFFECTIVE_DATE_SQL);
    auto m = movement_date_sql("m");
    EXPECT_EQ(m.find("inventory_movements."), std::string::npos);
    EXPECT_TRUE(m.starts_with("COALESCE(CASE m.ref_type WHEN 'opening' THEN 0::BIGINT")) << m;
    EXPECT_TRUE(m.ends_with("ELSE NULL END, m.created_at)"));
    // The order is spelled out key by key, since swapping two keys would still be valid SQL but
    // would replay the ledger differently.
    EXPECT_EQ(movement_order_sql("m"),
              m + ", COALESCE(m.ref_id, ''), CASE WHEN COALESCE(m.ref_type, '') LIKE '%\\_reverse' ESCAPE '\\' THEN 1 "
                  "ELSE 0 END, CASE WHEN m.movement_type = 'in' THEN 1 ELSE 0 END, m.created_at, m.id");
    auto eff = effective_movement_sql("m");
    EXPECT_EQ(
        eff.direction,
        "CASE WHEN COALESCE(m.ref_type, '') LIKE '%\\_reverse' ESCAPE '\\' THEN (CASE WHEN m.movement_type = 'in' "
        "THEN 'out' ELSE 'in' END) ELSE m.movement_type END");
    EXPECT_EQ(eff.quantity,
              "CASE WHEN COALESCE(m.ref_type, '') LIKE '%\\_reverse' ESCAPE '\\' THEN -m.quantity ELSE m.quantity END");
}

TEST(StockKeyColumns, EachColumnKeepsTheKeysOrderRepeatsAndBlankLots) {
    // unnest pairs element i of each array, so the three must line up with
    // the keys exactly: no sorting, no merging of a repeated key.
    const std::vector<StockPositionKey> keys{{"p2", "w1", "L9"}, {"p1", "w2", ""}, {"p2", "w1", "L9"}};
    const auto c = stock_key_columns(keys);
    EXPECT_EQ(c.products, (std::vector<std::string>{"p2", "p1", "p2"}));
    EXPECT_EQ(c.warehouses, (std::vector<std::string>{"w1", "w2", "w1"}));
    EXPECT_EQ(c.lots, (std::vector<std::string>{"L9", "", "L9"}));
    // No keys give three empty arrays, so a statement over unnest simply sees no rows.
    const auto none = stock_key_columns({});
    EXPECT_TRUE(none.products.empty() && none.warehouses.empty() && none.lots.empty());
}

TEST(LedgerArithmetic, PeriodEnd) {
    constexpr auto kOut = std::numeric_limits<std::int64_t>::max() - 1;
    // The first expected value, 1706720399, is 16:59:59 UTC on 31 January 2024, which is 23:59:59
    // at UTC+7. Month 13 gives the same end as month 12, month 0 falls back to December 2023, and
    // month -1 has no reading. The smallest int is written as a subtraction because 2147483648
    // does not fit an int literal.
    struct End {
        int year, month;
        std::int64_t end;
    } ends[] = {{2024, 1, 1706720399}, {2024, 12, 1735664399}, {2025, 2, 1740761999}, {2024, 13, 1735664399},
                {2024, 0, 1704041999}, {2024, -1, kOut},       {2147483647, 5, kOut}, {-2147483647 - 1, 5, kOut}};
    for (auto e : ends) EXPECT_EQ(period_end_epoch(e.year, e.month), e.end) << e.year << "-" << e.month;
    EXPECT_EQ(period_end_epoch(2023, 12), period_end_epoch(2024, 0));
}

class LedgerQueries : public test::SeededSuite<LedgerQueries> {
protected:
    // The base class uses the protected members below, which it could not reach without being a
    // friend.
    friend class test::SeededSuite<LedgerQueries>;
    static constexpr const char* kSuiteDatabase = "ledger_queries";
    static void seed_suite(db::Tx& tx) {
        tx.exec_script(test::kLedgerSeedSql);
        // The created_at values work against the expected order: m01 reverses an opening written
        // after it, m04 is older than m03 but must follow it, and m07 is older than the adjustment
        // rows it comes after. Lots are NULL in some rows and '' in m02 to show they are one
        // position, while m10 and m11 differ in lot or warehouse and must stay out. The February
        // 2024 snapshot has no lock, and the units 'Hộp' and 'Lốc' carry factors of 0 and -2. No
        // doc_date is given, so the database has to fill it.
        tx.exec_script(
            "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
            "VALUES ('so1', 'BH1', 500, 'c1', 'w1', 1, 1);"
            "INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, created_at) "
            "VALUES ('adj1', 'DC1', 700, 'w1', 1);"
            "INSERT INTO stock_transfers (id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, "
            "created_at) VALUES ('tr1', 'CK1', 600, 'w1', 'w2', 1);"
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
            "unit_cost, ref_type, ref_id, created_at) VALUES "
            "('m01', 'p1', 'w1', NULL, 'out', 2, 0, 'opening_reverse', 'op1', 900),"
            "('m02', 'p1', 'w1', '', 'in', 10, 5, 'opening', 'op1', 1000),"
            "('m03', 'p1', 'w1', NULL, 'out', 3, 0, 'sale', 'so1', 2000),"
            "('m04', 'p1', 'w1', NULL, 'in', 1, 6, 'sale', 'so1', 1999),"
            "('m05', 'p1', 'w1', NULL, 'in', 4, 7, 'adjustment', 'adj1', 3000),"
            "('m06', 'p1', 'w1', NULL, 'out', 1, 0, 'adjustment', 'adj1', 3001),"
            "('m07', 'p1', 'w1', NULL, 'in', -5, 0, 'adjustment_reverse', 'adj1', 2500),"
            "('m08', 'p1', 'w1', NULL, 'out', 2, 0, 'transfer_reverse', 'tr1', 800),"
            "('m09', 'p1', 'w1', NULL, 'out', 1, 0, 'sale', 'gone', 1500),"
            "('m10', 'p1', 'w1', 'L1', 'in', 9, 9, 'purchase', 'po-x', 100),"
            "('m11', 'p1', 'w2', NULL, 'in', 9, 9, NULL, NULL, 100);"
            "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('l1', 2023, 12, 1), ('l2', "
            "2024, 1, 1);"
            "INSERT INTO period_inventory_snapshot (id, period_year, period_month, product_id, warehouse_id, "
            "lot_serial, avg_cost, created_at) VALUES ('s1', 2024, 2, 'p1', 'w1', NULL, 6, 1), "
            "('s2', 2024, 1, 'p1', 'w1', '', 5.5, 1), ('s3', 2023, 12, 'p1', 'w1', NULL, 4, 1), "
            "('s4', 2024, 1, 'p2', 'w2', 'L9', 8, 1), ('s5', 2024, 1, 'p1', 'w1', 'L1', 3, 1);"
            "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES ('u1', 'p1', 'Thùng', "
            "12), ('u2', 'p1', 'Hộp', 0), ('u3', 'p1', 'Lốc', -2);");
    }
};

TEST_F(LedgerQueries, RowsInReplayOrderWithEffectiveDirectionAndQuantity) {
    auto tx = pool_->begin();
    // Both the date and the sign can differ from what is stored: m07 is written at 2500 as "in" of
    // -5 but is expected at 700 as "out" of 5.
    const std::vector<LedgerRow> all = {
        {0, "in", 10, 5},                         // opening written last still comes first, before its reversal
        {0, "in", -2, 0},                         // reversal stored out 2
        {500, "out", 3, 0},                       // same date and document: stored "out" before "in"
        {500, "in", 1, 6},   {700, "out", 1, 0},  // non-reversal rows first
        {700, "in", 4, 7},   {700, "out", 5, 0},  // reversal stored in -5, dated by its adjustment
        {800, "in", -2, 0},                       // other reversal kinds are dated when written
        {1500, "out", 1, 0},                      // its sale order no longer exists
    };
    EXPECT_EQ(ledger_rows(tx, "p1", "w1", std::nullopt, std::nullopt), all);
    EXPECT_EQ(ledger_rows(tx, "p1", "w1", std::string_view(""), std::nullopt), all);
    // Seven rows are dated 700 or earlier; those at 800 and 1500 fall away.
    EXPECT_EQ(ledger_rows(tx, "p1", "w1", std::nullopt, 700), std::vector<LedgerRow>(all.begin(), all.begin() + 7))
        << "a row dated on the limit is included";
    EXPECT_EQ(ledger_rows(tx, "p1", "w1", std::string_view("L1"), std::nullopt),
              (std::vector<LedgerRow>{{100, "in", 9, 9}}));
    // Nothing is there yet for this position, so the row found below can come only from the insert
    // that follows.
    EXPECT_TRUE(ledger_rows(tx, "p2", "w1", std::nullopt, std::nullopt).empty());
    // Uncommitted movements of the caller's own transaction are seen.
    tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, created_at) "
            "VALUES ('m99', 'p2', 'w1', 'in', 1, 42)");
    // The new row has no document, so its date is its created_at of 42, and the unit cost left out
    // of the insert reads as 0.
    EXPECT_EQ(ledger_rows(tx, "p2", "w1", std::nullopt, std::nullopt), (std::vector<LedgerRow>{{42, "in", 1, 0}}));
}

TEST_F(LedgerQueries, AnchorsOfLockedMonthsOnly) {
    auto conn = pool_->acquire();
    // The December snapshot is seeded after January's, so this order has to come from the query.
    // The February one, at 6, must be missing.
    const std::vector<PeriodAnchor> p1w1 = {{period_end_epoch(2023, 12), 4}, {period_end_epoch(2024, 1), 5.5}};
    EXPECT_EQ(period_anchors(conn, "p1", "w1", std::nullopt), p1w1);
    EXPECT_EQ(period_anchors(conn, "p1", "w1", std::string_view("")), p1w1);
    auto all = all_period_anchors(conn);
    // The size is checked before the lookups, because operator[] would add an empty entry for a
    // missing key and hide the difference.
    EXPECT_EQ(all.size(), 3u);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((all[{"p1", "w1", ""}]), p1w1);
    EXPECT_EQ((all[{"p2", "w2", "L9"}]), (std::vector<PeriodAnchor>{{period_end_epoch(2024, 1), 8}}));
    EXPECT_EQ((all[{"p1", "w1", "L1"}]), (std::vector<PeriodAnchor>{{period_end_epoch(2024, 1), 3}}));
}

TEST_F(LedgerQueries, UnitFactorFallsBackToOne) {
    auto conn = pool_->acquire();
    // 3 of a unit with factor 12 make 36. The later cases return the quantity itself: wrong case,
    // factor 0, factor -2, and a name with no line.
    EXPECT_EQ(unit_factor_or_one(conn, "p1", "Thùng", 3), 36);
    EXPECT_EQ(unit_factor_or_one(conn, "p1", "thùng", 3), 3) << "exact, case-sensitive";
    EXPECT_EQ(unit_factor_or_one(conn, "p1", "Hộp", 3), 3);
    EXPECT_EQ(unit_factor_or_one(conn, "p1", "Lốc", 3), 3);
    EXPECT_EQ(unit_factor_or_one(conn, "p1", "Cái", 3), 3);
    // Goes through the overload that takes its own connection from the pool.
    EXPECT_EQ(unit_factor_or_one(*pool_, "p1", "Thùng", 1), 12);
}

TEST(LedgerFailures, CarryTheirContext) {
    auto pool = test::empty_database("ledger_no_tables");
    auto conn = pool->acquire();
    // Returns the outermost entry of the failure chain, which is the context added last. The
    // placeholder text at the end makes a call that did not fail show up as a readable mismatch.
    auto first = [](const std::function<void()>& f) {
        try {
            f();
        } catch (...) {
            return core::failure_chain(std::current_exception()).front();
        }
        return std::string("(no failure)");
    };
    EXPECT_EQ(first([&] { ledger_rows(conn, "p", "w", std::nullopt, std::nullopt); }),
              "ledger_rows: đọc sổ chuyển động");
    EXPECT_EQ(first([&] { period_anchors(conn, "p", "w", std::nullopt); }), "period_anchors: đọc bản chụp kỳ khoá");
    EXPECT_EQ(first([&] { all_period_anchors(conn); }), "all_period_anchors: đọc bản chụp kỳ khoá");
    // Here the read fails for want of the product_units table, yet the quantity comes back as 2.5
    // with no exception.
    EXPECT_EQ(unit_factor_or_one(conn, "p", "u", 2.5), 2.5);
}

}  // namespace
}  // namespace mervane::db
