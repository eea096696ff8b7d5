/*
 * Runs the snapshot and check functions against a seeded PostgreSQL database, comparing refusal
 * texts word for word. Each test opens its own transaction, writes movements or inventory rows,
 * takes or hand-builds a snapshot, changes the stock and expects a refusal or a pass. No test
 * commits. The ledger check is exercised directly through stock_in_use_message, the final balance
 * through the two public checks, and a randomised test compares the one-row-per-key reading with a
 * walk over the whole ledger.
 */
#include "engines/checks/negative_stock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "platform/core/app_error.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/stock_use.hpp"
#include "tests/support/failure_answer.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/seeded_suite.hpp"

namespace mervane::checks {
namespace {

// 2024-03-05 00:00 and later at UTC+7.
constexpr std::int64_t kMar5 = 1709571600;

class StockChecks : public test::SeededSuite<StockChecks> {
protected:
    // The suite name and the seeding function are protected, so the base template needs friendship
    // to reach them.
    friend class test::SeededSuite<StockChecks>;
    static constexpr const char* kSuiteDatabase = "stock_checks";
    static void seed_suite(db::Tx& tx) {
        tx.exec_script(
            "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', 'SP1', 'Gạo', 'Bao', 1, "
            "1), ('p2', 'SP2', 'Muối', 'Gói', 1, 1);"
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho Chính', 1, 1);"
            "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);");
        // Order soN is dated N days after 5 March, so so2 falls on 7 March, the date the first
        // test expects in its text. Twelve orders cover the ids that the longer tests draw from.
        for (int i = 1; i <= 12; ++i)
            tx.exec("INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, "
                    "updated_at) VALUES ($1, $2, $3, 'c1', 'w1', 1, 1)",
                    "so" + std::to_string(i), "BH" + std::to_string(i), kMar5 + i * 86400);
    }

    // Writes one movement in warehouse w1; a lot of nullopt is stored as NULL. The `at` value goes
    // to created_at, which dates the movement when its document has no row. A sale of a seeded
    // order is dated by the order, so those calls can pass 0.
    static void move(db::Tx& tx, const std::string& id, const std::string& product,
                     const std::optional<std::string>& lot, const std::string& type, double q,
                     const std::string& ref_type, const std::string& ref_id, std::int64_t at) {
        tx.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
                "ref_type, ref_id, created_at) VALUES ($1, $2, 'w1', $3, $4, $5, $6, $7, $8)",
                id, product, lot, type, q, ref_type, ref_id, at);
    }
    // Sets rather than adds. The product id doubles as the row id, and the conflict target makes a
    // second call for the same product overwrite its lotless row, which is how the tests play the
    // change between snapshot and check.
    static void set_stock(db::Tx& tx, const std::string& product, double q) {
        tx.exec("INSERT INTO inventory (id, product_id, warehouse_id, quantity) VALUES ($1, $1, 'w1', $2) ON CONFLICT "
                "(product_id, warehouse_id, COALESCE(lot_serial, '')) DO UPDATE SET quantity = $2",
                product, q);
    }
    // Returns the refusal so that status, text and refs can be compared. When nothing is thrown
    // the test is marked failed, and a dummy error lets the remaining comparisons run. Exceptions
    // of other types pass through.
    template <class F> static core::AppError refusal(F&& f) {
        try {
            f();
        } catch (const core::AppError& e) {
            return e;
        }
        ADD_FAILURE() << "no refusal";
        return core::AppError::conflict("");
    }
};
const LotKey kP1{"p1", "w1", ""};

TEST_F(StockChecks, LedgerCheckNamesTheDocumentsLeftWithoutCover) {
    auto tx = pool_->begin();
    // The purchase has no order row and so keeps 5 March as its date, ahead of both sales. The
    // balance runs 10, 6, -2, -3: so1 is covered, and so2 is short by 2 and then by 1, reported as
    // one document with 3.
    move(tx, "m0", "p1", std::nullopt, "in", 10, "purchase", "po-gone", kMar5);
    move(tx, "m1", "p1", std::nullopt, "out", 4, "sale", "so1", 0);
    move(tx, "m2", "p1", std::nullopt, "out", 8, "sale", "so2", 0);
    move(tx, "m3", "p1", std::nullopt, "out", 1, "sale", "so2", 0);
    StockSnapshot snap{{{kP1, 0}}, {{kP1, 0}}};
    auto e = refusal([&] { stock_in_use_message(tx, snap, "xoá đơn mua"); });
    EXPECT_EQ(e.status(), 409);
    EXPECT_EQ(e.message(),
              "Không thể xoá đơn mua: sau thay đổi, kho Kho Chính sẽ âm 3 Bao SP1 – Gạo từ ngày 07/03/2024 do đơn bán "
              "[BH2] (3 Bao). Hãy xử lý các chứng từ xuất này trước.");
    EXPECT_EQ(e.refs(), (std::vector<core::DocRef>{{"sale", "so2", "BH2"}}));

    // Already 3 short before the change: passes until it gets worse.
    snap.ledger_low[kP1] = -3;
    // The lowest balance is still -3, equal to the recorded low, so the same ledger that was
    // refused above now passes.
    EXPECT_NO_THROW(stock_in_use_message(tx, snap, "xoá đơn mua"));
}

TEST_F(StockChecks, LedgerCheckListsTenDocumentsAndOtherEntries) {
    auto tx = pool_->begin();
    const LotKey key{"p2", "w1", "L7"};
    // Dated 10 seconds into 1970, so it comes first and sets the start date in the text.
    move(tx, "n0", "p2", "L7", "out", 1, "manual_fix", "x", 10);
    for (int i = 1; i <= 11; ++i)
        move(tx, "n" + std::to_string(i), "p2", "L7", "out", 1, "sale", "so" + std::to_string(i),
             kMar5 + 3 * 86400 + 1);  // where a movement of a deleted order is dated: its own place
    // Only the order row goes; its movement stays, dated one second after the order had been, and
    // so keeps its place between so2 and so4.
    tx.exec("DELETE FROM sale_orders WHERE id = 'so3'");
    // With no ledger_low entry the lot is held to a low of 0, so all 12 units are reported: one
    // from the first entry and eleven from the sales.
    auto e = refusal([&] { stock_in_use_message(tx, {{{key, 0}}, {}}, "sửa phiếu"); });
    EXPECT_EQ(e.message(),
              "Không thể sửa phiếu: sau thay đổi, kho Kho Chính sẽ âm 12 Gói SP2 – Muối (lô L7) từ ngày 01/01/1970 "
              "do bút toán manual_fix (1 Gói), đơn bán [BH1] (1 Gói), đơn bán [BH2] (1 Gói), đơn bán [so3] (1 Gói), "
              "đơn bán [BH4] (1 Gói), đơn bán [BH5] (1 Gói), đơn bán [BH6] (1 Gói), đơn bán [BH7] (1 Gói), đơn bán "
              "[BH8] (1 Gói), đơn bán [BH9] (1 Gói) và 2 chứng từ khác. Hãy xử lý các chứng từ xuất này trước.");
    // Ten entries are named but only nine are sales; the manual_fix entry has no document to refer
    // to.
    EXPECT_EQ(e.refs().size(), 9u);
    EXPECT_EQ(e.refs()[2], (core::DocRef{"sale", "so3", "so3"})) << "a deleted document is named by its id";

    // A shortfall that starts with an opening reversal is worded as starting on the opening day,
    // not with a calendar date.
    move(tx, "o1", "p1", std::nullopt, "out", 2, "opening_reverse", "op", 5);
    auto opening = refusal([&] { stock_in_use_message(tx, {{{kP1, 0}}, {}}, "xoá tồn đầu kỳ"); });
    EXPECT_EQ(opening.message(),
              "Không thể xoá tồn đầu kỳ: sau thay đổi, kho Kho Chính sẽ âm 2 Bao SP1 – Gạo từ ngày đầu kỳ do bút toán "
              "opening_reverse (2 Bao). Hãy xử lý các chứng từ xuất này trước.");
}

TEST_F(StockChecks, FinalBalanceOfStockDocuments) {
    // The cases cover a fresh shortfall, an old one left alone, an old one made worse, a dip of
    // half the tolerance, and a fraction printed with a decimal comma and no grouping.
    struct Case {
        double before, after;
        const char* refused;  // nullptr: passes
    } cases[] = {
        {3, -2,
         "Hàng SP1 – Gạo ở kho Kho Chính đã được bán/xuất đi (tồn hiện còn 3 Bao), không thể xoá phiếu điều "
         "chuyển: tồn sẽ âm 2 Bao. Hãy xử lý chứng từ xuất trước."},
        {-5, -5, nullptr},
        {-5, -5.5,
         "Hàng SP1 – Gạo ở kho Kho Chính đã được bán/xuất đi (tồn hiện còn 0 Bao), không thể xoá phiếu "
         "điều chuyển: tồn sẽ âm 5,5 Bao. Hãy xử lý chứng từ xuất trước."},
        {3, -0.0000005, nullptr},
        {1234.5, -1234.5,
         "Hàng SP1 – Gạo ở kho Kho Chính đã được bán/xuất đi (tồn hiện còn 1234,5 Bao), không thể "
         "xoá phiếu điều chuyển: tồn sẽ âm 1234,5 Bao. Hãy xử lý chứng từ xuất trước."},
    };
    for (const auto& c : cases) {
        auto tx = pool_->begin();
        set_stock(tx, "p1", c.before);
        // No movements are written here, so the ledger check has nothing to object to and the
        // final balance alone decides.
        StockSnapshot snap = check_stock_not_negative(tx, {kP1});
        set_stock(tx, "p1", c.after);
        if (!c.refused) {
            EXPECT_NO_THROW(negative_stock_error(tx, snap, "xoá phiếu điều chuyển", false)) << c.after;
            continue;
        }
        auto e = refusal([&] { negative_stock_error(tx, snap, "xoá phiếu điều chuyển", false); });
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.message(), c.refused);
    }
}

TEST_F(StockChecks, FinalBalanceOfInboundDocuments) {
    auto tx = pool_->begin();
    set_stock(tx, "p1", 3);
    // The document brought in 10 while only 3 remain, so 7 were issued; taking the 10 away leaves
    // 3 - 10 = -7.
    LotQuantities doc{{kP1, 10}};
    StockSnapshot snap = check_stock_availability(tx, doc);
    set_stock(tx, "p1", -7);
    EXPECT_EQ(refusal([&] { check_stock_sufficient(tx, snap, doc, "xoá đơn mua"); }).message(),
              "Đã xuất 7/10 Bao SP1 – Gạo từ kho Kho Chính (tồn còn 3), không thể xoá đơn mua: tồn sẽ âm 7. Hãy xử lý "
              "chứng từ xuất (bán/chuyển kho/xuất huỷ) trước.");
    // The snapshot decides which lots are checked, not the quantities: without them the refusal
    // stands and only its figures drop to 0/0.
    EXPECT_EQ(refusal([&] { check_stock_sufficient(tx, snap, {}, "xoá đơn mua"); }).message(),
              "Đã xuất 0/0 Bao SP1 – Gạo từ kho Kho Chính (tồn còn 3), không thể xoá đơn mua: tồn sẽ âm 7. Hãy xử lý "
              "chứng từ xuất (bán/chuyển kho/xuất huỷ) trước.");

    // The product deleted meanwhile: placeholders in the inbound text, empty texts in the other.
    const LotKey gone{"p-gone", "w1", ""};
    // Built by hand with 1 on hand before the change, for a product that has no row in products.
    StockSnapshot snap2{{{gone, 1}}, {}};
    // Without this the foreign key would reject an inventory row for a missing product. PostgreSQL
    // treats DDL as transactional, so the drop belongs to this transaction.
    tx.exec("ALTER TABLE inventory DROP CONSTRAINT inventory_product_id_fkey");
    set_stock(tx, "p-gone", -1);
    // min(2, 2 - 1) gives 1 issued out of 2; the unit is blank and a placeholder takes the place
    // of the name.
    EXPECT_EQ(refusal([&] {
                  check_stock_sufficient(tx, snap2, {{gone, 2}}, "xoá đơn mua");
              }).message(),
              "Đã xuất 1/2   – (mặt hàng đã xoá) từ kho Kho Chính (tồn còn 1), không thể xoá đơn mua: tồn sẽ âm 1. Hãy "
              "xử lý chứng từ xuất (bán/chuyển kho/xuất huỷ) trước.");
    EXPECT_EQ(refusal([&] { negative_stock_error(tx, snap2, "xoá", false); }).message(),
              "Hàng  –  ở kho Kho Chính đã được bán/xuất đi (tồn hiện còn 1 ), không thể xoá: tồn sẽ âm 1 . Hãy xử lý "
              "chứng từ xuất trước.");
}

TEST_F(StockChecks, OrderOfChecksAndTheNegativeStockSwitch) {
    auto tx = pool_->begin();
    // The final balance stays positive but the change makes stock dip below zero before a later purchase.
    move(tx, "q1", "p1", std::nullopt, "in", 5, "purchase", "a", 100);
    // The sale takes its date, 6 March, from the order and follows the purchase dated 1970. The
    // ledger runs 5, 0, so its lowest balance is 0.
    move(tx, "q2", "p1", std::nullopt, "out", 5, "sale", "so1", 0);
    set_stock(tx, "p1", 5);
    StockSnapshot snap = check_stock_not_negative(tx, {kP1});
    EXPECT_EQ(snap.ledger_low.at(kP1), 0);
    EXPECT_EQ(snap.on_hand.at(kP1), 5);
    // Moves the purchase to 4 April, after the sale. The ledger now dips to -5 while inventory
    // still holds 5, so only the ledger check can refuse, and the kind must be Blocked.
    tx.exec("UPDATE inventory_movements SET created_at = $1 WHERE id = 'q1'", kMar5 + 30 * 86400);
    EXPECT_EQ(refusal([&] { negative_stock_error(tx, snap, "sửa đơn mua", false); }).kind(),
              core::AppError::Kind::Blocked);

    // With negative stock allowed, and for an empty snapshot, nothing is read at all: even a
    // transaction that can no longer run statements passes.
    EXPECT_THROW(tx.exec("SELECT 1/0"), db::Error);
    EXPECT_NO_THROW(negative_stock_error(tx, snap, "sửa đơn mua", true));
    EXPECT_NO_THROW(negative_stock_error(tx, {}, "sửa đơn mua", false));
    EXPECT_NO_THROW(check_stock_sufficient(tx, {}, {}, "sửa đơn mua"));
    // With the switch off and a lot to look up, the check has to read. PostgreSQL rejects
    // statements in an aborted transaction, and that must surface as an internal error, neither a
    // pass nor a stock refusal.
    const auto answer = test::failure_answer([&] { negative_stock_error(tx, snap, "sửa đơn mua", false); });
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, test::kInternalErrorBody);
}

// The check reads one row per key instead of each key's ledger: on ledgers
// with fractional quantities, shared dates and reversals, each key's lowest
// balance is the walk's, bit for bit, and a change is refused exactly when
// the walk over the whole ledger finds a shortfall, with the same text.
TEST_F(StockChecks, OneRowPerKeyDecidesAsTheWholeLedgerWalkDoes) {
    const std::vector<LotKey> keys{{"p1", "w1", ""}, {"p1", "w1", "L1"}, {"p2", "w1", ""}, {"p2", "w1", "L 2"}};
    // Fractions such as 0.1 are inexact in binary, so a sum taken in another order can differ in
    // its last bits. 1e-7 and 5e-7 lie below the stock tolerance.
    const double quantities[] = {0.1, 0.2, 0.3, 0.7, 1, 2.5, 3, 1e-7, 5e-7, 1234.5678};
    const char* ref_types[] = {"purchase", "sale", "sale_return", "opening_reverse", "transfer"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // The seed fixes the generator's output, so a failure that prints its seed can be repeated
        // with the same build.
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        auto tx = pool_->begin();
        for (int i = 0; i < 60; ++i) {
            const auto& k = keys[pick(keys.size())];
            // About two movements in five go in, which lets many of the lots run below zero.
            const bool in = pick(5) < 2;
            // Few distinct dates, so many movements share one and the rest of the order decides.
            move(tx, fmt::format("m{:03}", i), k.product_id, k.lot.empty() ? std::nullopt : std::optional(k.lot),
                 in ? "in" : "out", quantities[pick(std::size(quantities))], ref_types[pick(std::size(ref_types))],
                 fmt::format("so{}", 1 + pick(12)),
                 pick(3) == 0 ? 0 : kMar5 + static_cast<std::int64_t>(pick(4)) * 86400);
        }
        // A lot may be absent from this result; the comparison below reads that as a lowest
        // balance of 0.
        const auto lows = ledger_lows(tx, keys);
        StockSnapshot snap;
        for (const auto& k : keys) {
            const auto ledger = lot_movement_ledger(tx, k);
            const double walked = ledger_low(ledger);
            EXPECT_EQ(lows.contains(k) ? lows.at(k) : 0.0, walked) << "seed " << seed << " " << k.product_id << k.lot;
            // A floor a little above, at and below the walk's lowest balance.
            const double floors[] = {walked + 0.5, walked, walked - 1e-6, walked - 0.3};
            // The on_hand entry puts the lot into the check.
            snap.on_hand[k] = 0;
            snap.ledger_low[k] = floors[pick(std::size(floors))];
        }
        // Works out the answer the long way: walk each lot's whole ledger in key order and stop at
        // the first shortfall. No value means that every lot passes.
        std::optional<std::string> expected;
        std::vector<LotKey> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        for (const auto& k : sorted) {
            std::vector<double> qs;
            for (const auto& m : lot_movement_ledger(tx, k)) qs.push_back(m.quantity);
            if (find_stock_shortfalls(qs, snap.ledger_low.at(k))) {
                // A snapshot of this one lot yields its refusal text, so the full check below must
                // pick the same lot as well as the same wording.
                StockSnapshot one{{{k, 0}}, {{k, snap.ledger_low.at(k)}}};
                expected = refusal([&] { stock_in_use_message(tx, one, "sửa phiếu"); }).message();
                break;
            }
        }
        // Stays empty when the check passes, so the comparison also catches a refusal on one side
        // only.
        std::optional<std::string> got;
        try {
            stock_in_use_message(tx, snap, "sửa phiếu");
        } catch (const core::AppError& e) {
            got = e.message();
        }
        EXPECT_EQ(got, expected) << "seed " << seed;
    }
}

}  // namespace
}  // namespace mervane::checks
