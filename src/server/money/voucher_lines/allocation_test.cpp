/*
 * Runs saved vouchers through allocation and undo on a real test database and compares what the
 * orders, the allocation rows and the opening debt hold afterwards. A typical case seeds a party
 * and its orders in one open transaction, stores a voucher with its lines, hands the same header
 * and lines to the allocation and then to the undo, and reads the tables back as short strings.
 * Later cases turn to the guards around a voucher: the row lock, the debt tags and the supplier
 * overpay question. The row-lock case commits, because it needs a change made by a second
 * transaction; the others leave their rows uncommitted.
 */
#include "money/voucher_lines/allocation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "money/voucher_lines/line_writes.hpp"
#include "money/voucher_lines/voucher_guards.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "tests/support/partner_documents.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::voucher_lines {
namespace {

// The fixed write time handed to both operations, so results don't depend on the clock. It lies
// after the order and voucher dates the cases use: day(50) is 1,704,320,000.
constexpr std::int64_t kNow = 1'760'000'000;
// Widens n before multiplying, so the product is computed in 64 bits. One step is 86,400 seconds,
// so adding a few seconds to day(1), as the FIFO case does for created_at, stays far below day(2).
constexpr std::int64_t day(int n) { return 1'700'000'000 + std::int64_t{n} * 86400; }

// Every case works inside a transaction it never commits.
class VoucherAllocation : public ::testing::Test {
protected:
    // Creates the database once for the whole suite and seeds the master rows the documents refer
    // to. Anything a case commits stays visible to the cases after it, so new cases should leave
    // their transaction uncommitted or use ids of their own.
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("voucher_allocation");
        auto c = pool_->acquire();
        test::add_document_masters(c);
    }
    // Gives up the suite's reference here rather than leaving it to static destruction at process
    // exit.
    static void TearDownTestSuite() { pool_.reset(); }

    // The two optional arguments choose the allocation path: neither gives a line that pays the
    // party's open orders oldest first, an order id books on that order alone, and a list names
    // the orders the line may go to.
    static VoucherLine debt_line(double amount, std::optional<std::string> order = std::nullopt,
                                 std::optional<std::vector<std::string>> list = std::nullopt) {
        VoucherLine l;
        l.line_kind = "debt";
        l.amount = amount;
        l.affects_debt = true;
        l.order_id = std::move(order);
        l.allocate_to_orders = std::move(list);
        return l;
    }
    // A stored voucher (header row plus the given lines, saved with ids).
    static AllocationHeader voucher(db::Session& tx, voucher_kinds::VoucherKind kind, const std::string& id,
                                    const std::string& type, const std::string& party, std::vector<VoucherLine>& lines,
                                    const std::optional<std::string>& description = std::nullopt,
                                    bool opening = false) {
        // The row's amounts must agree with the header returned below, so both are built from the
        // same lines: each amount is copied into the row and summed into total.
        test::VoucherRow v{.id = id, .type = type, .entity_id = party, .date = day(50)};
        double total = 0;
        for (const auto& l : lines) {
            v.lines.push_back({l.amount, l.affects_debt, std::nullopt});
            total += l.amount;
        }
        v.description = description;
        v.opening_balance = opening;
        if (kind == voucher_kinds::VoucherKind::receipt)
            test::add_receipt(tx, v);
        else
            test::add_payment(tx, v);
        // Works on the caller's vector, not a copy. Pass that same vector on to the allocation and
        // the undo, so that they work with the lines as they were saved.
        save_voucher_lines(tx, id, party, lines, kind);
        // The tag is derived from the description, so a case turns a voucher into a debt
        // adjustment just by putting #TANGNO or #GIAMNO in its text. The values are positional and
        // must follow the field order of AllocationHeader.
        return {party, id, type, total, debt_tag(description), opening};
    }
    // Gives "paid remaining status", such as "80 20 partial". The table name is formatted into the
    // text because SQL can't bind an identifier; the id is bound. {:g} keeps six significant
    // digits: 100.005 shows in full, but a smaller drift on such an amount would not.
    static std::string order_state(db::Session& s, std::string_view table, std::string_view id) {
        auto r = s.query_one(fmt::format("SELECT paid, remaining, status FROM {} WHERE id = $1", table), id);
        return fmt::format("{:g} {:g} {}", r.get<double>(0), r.get<double>(1), r.get<std::string>(2));
    }
    // Lists a receipt's allocation rows by order id, not by the sequence in which they were paid,
    // with a "*" after automatic credits. Every entry ends in a space, so expected strings need
    // the trailing one; no rows gives "".
    static std::string allocations(db::Session& s, std::string_view voucher) {
        std::string out;
        for (const auto& r : s.query("SELECT sale_order_id, amount, auto_credit FROM receipt_allocations"
                                     " WHERE receipt_id = $1 ORDER BY sale_order_id",
                                     voucher))
            out += fmt::format("{}={:g}{} ", r.get<std::string>(0), r.get<double>(1), r.get<bool>(2) ? "*" : "");
        return out;
    }
    // Reads what is left of the party's opening debt. A payment beyond the open orders lowers it
    // and can take it under zero, meaning credit for the party.
    static double opening(db::Session& s, std::string_view table, std::string_view id) {
        return s.query_one(fmt::format("SELECT opening_remaining FROM {} WHERE id = $1", table), id).get<double>(0);
    }
    // Turns an outcome into text: the refusal's message, or "accepted" when nothing was thrown.
    // Only AppError is caught, so a database error still fails the test instead of passing for a
    // refusal.
    static std::string refusal(const std::function<void()>& f) {
        try {
            f();
            return "accepted";
        } catch (const core::AppError& e) {
            return e.message();
        }
    }

    // Declared inline so the static member needs no definition outside the class.
    static inline std::shared_ptr<db::Pool> pool_;
};

// The orders are inserted in the opposite sequence to the one they must be paid in, so insertion
// order can't produce the right answer by luck. The 200 goes 30 to a, 30 to b and 50 to late, and
// the remaining 90 goes to the opening debt.
TEST_F(VoucherAllocation, FifoPaysOldestByDateThenCreationAndSendsTheRestToOpeningDebt) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "kf", .opening_balance = 0, .opening_remaining = 0});
    test::add_sale_order(tx, {.id = "late", .partner_id = "kf", .date = day(3), .total = 50});
    test::add_sale_order(tx, {.id = "b", .partner_id = "kf", .date = day(1), .total = 30, .created_at = day(1) + 9});
    // Shares b's date but was created 8 seconds earlier, so created_at decides between them. It
    // starts with 10 paid, which the undo must leave in place: it returns to partial, not pending.
    test::add_sale_order(
        tx, {.id = "a", .partner_id = "kf", .date = day(1), .total = 40, .paid = 10, .created_at = day(1) + 1});
    // The oldest order of all, with nothing remaining: it must be passed over without getting an
    // allocation row.
    test::add_sale_order(tx, {.id = "paid", .partner_id = "kf", .date = day(0), .total = 10, .paid = 10});
    std::vector<VoucherLine> lines{debt_line(200)};
    auto h = voucher(tx, voucher_kinds::VoucherKind::receipt, "r-fifo", "customer", "kf", lines);
    allocate_receipt(tx, h, lines, kNow);
    EXPECT_EQ(allocations(tx, "r-fifo"), "a=30 b=30 late=50 ");
    EXPECT_EQ(order_state(tx, "sale_orders", "a"), "40 0 paid");
    EXPECT_EQ(order_state(tx, "sale_orders", "paid"), "10 0 paid");
    // 200 - 30 - 30 - 50 = 90 found no order, and the opening debt started at 0.
    EXPECT_DOUBLE_EQ(opening(tx, "customers", "kf"), -90);
    undo_receipt_allocations(tx, h, lines, kNow);
    EXPECT_EQ(allocations(tx, "r-fifo"), "");
    EXPECT_EQ(order_state(tx, "sale_orders", "a"), "10 30 partial");
    EXPECT_EQ(order_state(tx, "sale_orders", "late"), "0 50 pending");
    EXPECT_DOUBLE_EQ(opening(tx, "customers", "kf"), 0);
}

// Pins both sides of the two tolerances: how far a named order may be overpaid, and how small a
// rest is left where it is instead of moving to the opening debt.
TEST_F(VoucherAllocation, ToleranceBoundariesOfOrdersAndOfTheRest) {
    struct Case {
        std::string what;
        double amount;
        bool named;
        std::string expected;  // refusal, or "order state | opening"
    };
    // On a named order 0.005 too much is booked in full, with remaining held at 0 rather than
    // -0.005, while 0.02 too much is refused. The refusal prints whole đồng, which is why both of
    // its figures read 100. Without a named order, a rest of 0.01 moves nothing and 0.011 moves
    // all of itself. 100.01 - 100 is not exactly 0.01 in binary, so a change to that comparison
    // can flip the third case.
    const std::vector<Case> cases = {
        {"named 100.005 passes", 100.005, true, "100.005 0 paid | 0"},
        {"named 100.02 refused", 100.02, true, "Số tiền vượt công nợ còn lại của đơn (còn phải thu 100 ₫, thu 100 ₫)"},
        {"rest 0.01 stays", 100.01, false, "100 0 paid | 0"},
        {"rest 0.011 goes to the opening debt", 100.011, false, "100 0 paid | -0.011"},
    };
    for (const auto& c : cases) {
        auto tx = pool_->begin();
        test::add_customer(tx, {.id = "kt"});
        test::add_sale_order(tx, {.id = "o", .partner_id = "kt", .date = day(1), .total = 100});
        std::vector<VoucherLine> lines{debt_line(c.amount, c.named ? std::optional<std::string>("o") : std::nullopt)};
        auto h = voucher(tx, voucher_kinds::VoucherKind::receipt, "r-tol", "customer", "kt", lines);
        const auto r = refusal([&] { allocate_receipt(tx, h, lines, kNow); });
        const auto got = r != "accepted" ? r
                                         : order_state(tx, "sale_orders", "o") + " | " +
                                               fmt::format("{:g}", opening(tx, "customers", "kt"));
        EXPECT_EQ(got, c.expected) << c.what;
        // A refused voucher has nothing to undo; its transaction is dropped at the end of the
        // pass, which lets the next case use the same ids.
        if (r != "accepted") continue;
        // The undo gives back exactly what was moved: nothing drifts.
        undo_receipt_allocations(tx, h, lines, kNow);
        EXPECT_EQ(order_state(tx, "sale_orders", "o"), "0 100 pending") << c.what;
        EXPECT_EQ(opening(tx, "customers", "kt"), 0) << c.what;
    }
}

// The line pays 100 and leaves a rest of 0.005, too small to move. An undo that gave back the
// line's amount less its allocations would add that 0.005 to a debt that never lost it.
TEST_F(VoucherAllocation, UndoOfAnUnmovedRestLeavesTheOpeningDebtAlone) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "kd", .opening_balance = 500, .opening_remaining = 500});
    test::add_sale_order(tx, {.id = "od", .partner_id = "kd", .date = day(1), .total = 100});
    std::vector<VoucherLine> lines{debt_line(100.005)};
    auto h = voucher(tx, voucher_kinds::VoucherKind::receipt, "r-drift", "customer", "kd", lines);
    // Repeating makes such an error add up: three rounds would leave 500.015 instead of 500.
    for (int round = 0; round < 3; ++round) {
        allocate_receipt(tx, h, lines, kNow);
        undo_receipt_allocations(tx, h, lines, kNow);
    }
    EXPECT_EQ(opening(tx, "customers", "kd"), 500);
    EXPECT_EQ(order_state(tx, "sale_orders", "od"), "0 100 pending");
}

// Lines that name an order book before the FIFO lines, whatever their place in the list. The named
// 60 leaves 40 on o1; the FIFO 120 then takes those 40 and puts 80 on o2. In list order the FIFO
// line would settle o1 first and the named line would be refused.
TEST_F(VoucherAllocation, RankOrderAndTheLinePrefixOfTheOverDebtRefusal) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "kr"});
    test::add_sale_order(tx, {.id = "o1", .partner_id = "kr", .date = day(1), .total = 100});
    test::add_sale_order(tx, {.id = "o2", .partner_id = "kr", .date = day(2), .total = 100});
    // The FIFO line comes first in the list, yet the named line books first:
    // the FIFO line then finds o1 partly paid.
    std::vector<VoucherLine> lines{debt_line(120), debt_line(60, "o1")};
    auto h = voucher(tx, voucher_kinds::VoucherKind::receipt, "r-rank", "customer", "kr", lines);
    allocate_receipt(tx, h, lines, kNow);
    EXPECT_EQ(order_state(tx, "sale_orders", "o1"), "100 0 paid");
    EXPECT_EQ(order_state(tx, "sale_orders", "o2"), "80 20 partial");

    // o2 has 20 left from the voucher above. The message must say 20, not 10, which shows that the
    // FIFO 10 had not yet booked, and its prefix gives the line's place in the caller's list, not
    // its booking rank. A voucher with a single line gets no prefix, as in the tolerance case.
    std::vector<VoucherLine> over{debt_line(10), debt_line(30, "o2")};
    auto h2 = voucher(tx, voucher_kinds::VoucherKind::receipt, "r-over", "customer", "kr", over);
    EXPECT_EQ(refusal([&] { allocate_receipt(tx, h2, over, kNow); }),
              "Dòng 2: Số tiền vượt công nợ còn lại của đơn (còn phải thu 20 ₫, thu 30 ₫)");
}

// The order's party must be the voucher's party, or one customer's money would settle another's
// debt. The refused receipt line is the second of two, yet its message carries no line number,
// unlike the over-debt refusal.
TEST_F(VoucherAllocation, NamedOrdersOfAnotherPartyOrMissingAreRefusedWithoutPrefix) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "kx"});
    test::add_customer(tx, {.id = "ky"});
    test::add_sale_order(tx, {.id = "oy", .partner_id = "ky", .date = day(1), .total = 100});
    test::add_supplier(tx, "sx");
    test::add_supplier(tx, "sy");
    test::add_purchase_order(tx, {.id = "py", .partner_id = "sy", .date = day(1), .total = 100});
    std::vector<VoucherLine> r{debt_line(5), debt_line(10, "oy")};
    auto hr = voucher(tx, voucher_kinds::VoucherKind::receipt, "r-x", "customer", "kx", r);
    EXPECT_EQ(refusal([&] { allocate_receipt(tx, hr, r, kNow); }),
              "Đơn bán được gắn không thuộc khách hàng của phiếu thu — chọn đúng khách của đơn.");
    // Goes on in the transaction of the refused receipt. PostgreSQL rejects further statements
    // once one has failed, so this half works only while the refusal comes from a check in code
    // and not from an SQL error.
    std::vector<VoucherLine> p{debt_line(10, "py")};
    auto hp = voucher(tx, voucher_kinds::VoucherKind::payment, "p-x", "supplier", "sx", p);
    EXPECT_EQ(refusal([&] { allocate_payment(tx, hp, p, kNow); }),
              "Đơn mua được gắn không thuộc nhà cung cấp của phiếu chi — chọn đúng NCC của đơn.");
}

// A tagged voucher changes only the opening debt, even when the party has open orders. The type
// picks the table; for "other" the kind decides, receipts going to customers and payments to
// suppliers.
TEST_F(VoucherAllocation, TaggedVouchersMoveTheOpeningDebtOfTheTableTheirTypeNames) {
    struct Case {
        voucher_kinds::VoucherKind kind;
        std::string type;
        std::string description;
        std::string table;  // where the 500 lands
        double change;
    };
    // #TANGNO adds and #GIAMNO subtracts for receipts and payments alike, and the letter case of
    // the tag doesn't matter.
    const std::vector<Case> cases = {
        {voucher_kinds::VoucherKind::receipt, "customer", "chỉnh #TANGNO", "customers", 500},
        {voucher_kinds::VoucherKind::receipt, "other", "chỉnh #giamno", "customers", -500},
        {voucher_kinds::VoucherKind::receipt, "supplier", "chỉnh #TANGNO", "suppliers", 500},
        {voucher_kinds::VoucherKind::payment, "supplier", "chỉnh #GIAMNO", "suppliers", -500},
        {voucher_kinds::VoucherKind::payment, "other", "chỉnh #TangNo", "suppliers", 500},
        {voucher_kinds::VoucherKind::payment, "customer", "chỉnh #TANGNO", "customers", 500},
    };
    for (const auto& c : cases) {
        auto tx = pool_->begin();
        // The customer and the supplier share one id on purpose: a write to the wrong table would
        // find a row there, and the check on the other table would show it.
        test::add_customer(tx, {.id = "pt"});
        test::add_supplier(tx, "pt");
        // Each side has an open order of 900, large enough to swallow the 500 if the voucher were
        // treated as an ordinary payment.
        test::add_sale_order(tx, {.id = "ot", .partner_id = "pt", .date = day(1), .total = 900});
        test::add_purchase_order(tx, {.id = "qt", .partner_id = "pt", .date = day(1), .total = 900});
        std::vector<VoucherLine> lines{debt_line(500)};
        auto h = voucher(tx, c.kind, "v-tag", c.type, "pt", lines, c.description);
        allocate_voucher(tx, c.kind, h, lines, kNow);
        const std::string other = c.table == "customers" ? "suppliers" : "customers";
        EXPECT_EQ(opening(tx, c.table, "pt"), c.change) << c.type << " " << c.description;
        EXPECT_EQ(opening(tx, other, "pt"), 0) << c.type << " " << c.description;
        EXPECT_EQ(order_state(tx, "sale_orders", "ot"), "0 900 pending");
        EXPECT_EQ(order_state(tx, "purchase_orders", "qt"), "0 900 pending");
        undo_voucher_allocations(tx, c.kind, h, lines, kNow);
        EXPECT_EQ(opening(tx, c.table, "pt"), 0) << c.type << " " << c.description;
    }
}

// Here an order's total drops after the voucher paid it. The undo has to take the remaining amount
// from the total less what is still paid, never under zero; adding the returned money to the
// stored remaining would go past the total.
TEST_F(VoucherAllocation, UndoOfAnOrderPaidBeyondItsLoweredTotalOwesNothingAndNeverOverflows) {
    auto tx = pool_->begin();
    test::add_customer(tx, {.id = "kl"});
    test::add_sale_order(tx, {.id = "ol", .partner_id = "kl", .date = day(1), .total = 100});
    test::add_sale_order(tx, {.id = "om", .partner_id = "kl", .date = day(2), .total = 100});
    std::vector<VoucherLine> lines{debt_line(100, "ol"), debt_line(60, "om")};
    auto h = voucher(tx, voucher_kinds::VoucherKind::receipt, "r-low", "customer", "kl", lines);
    allocate_receipt(tx, h, lines, kNow);
    // Another payment of 50 on ol, then ol's total lowered to 120: paid 150.
    tx.exec("UPDATE sale_orders SET paid = paid + 50, total = 120, remaining = 0, status = 'paid' WHERE id = 'ol'");
    // om holds 60 paid against a total of 50. After the undo it owes its new total of 50, not the
    // 60 that was returned.
    tx.exec("UPDATE sale_orders SET total = 50, remaining = 0, status = 'paid' WHERE id = 'om'");
    undo_receipt_allocations(tx, h, lines, kNow);
    // ol keeps 50 paid of 120; om keeps nothing paid of 50.
    EXPECT_EQ(order_state(tx, "sale_orders", "ol"), "50 70 partial");
    EXPECT_EQ(order_state(tx, "sale_orders", "om"), "0 50 pending");

    // Paid beyond the total even after the undo: the order is still settled.
    std::vector<VoucherLine> more{debt_line(20, "om")};
    auto h2 = voucher(tx, voucher_kinds::VoucherKind::receipt, "r-low2", "customer", "kl", more);
    allocate_receipt(tx, h2, more, kNow);
    // om has 20 from this voucher and 40 from elsewhere against a total of 30. The undo leaves 40
    // paid, and 30 - 40 is held at 0, so the status stays paid.
    tx.exec("UPDATE sale_orders SET paid = paid + 40, total = 30, remaining = 0, status = 'paid' WHERE id = 'om'");
    undo_receipt_allocations(tx, h2, more, kNow);
    EXPECT_EQ(order_state(tx, "sale_orders", "om"), "40 0 paid");
}

// With the opening-balance flag set, every debt line goes to the opening debt, and the order a
// line names is ignored.
TEST_F(VoucherAllocation, OpeningBalanceVouchersTouchNoOrder) {
    auto tx = pool_->begin();
    test::add_supplier(tx, "so", 300);
    // opening_remaining is what the allocation moves, so it is set here explicitly: 300 - 70 - 30
    // gives the 200 expected below.
    tx.exec("UPDATE suppliers SET opening_remaining = 300 WHERE id = 'so'");
    test::add_purchase_order(tx, {.id = "po", .partner_id = "so", .date = day(1), .total = 100});
    std::vector<VoucherLine> lines{debt_line(70, "po"), debt_line(30)};
    auto h = voucher(tx, voucher_kinds::VoucherKind::payment, "p-open", "supplier", "so", lines, std::nullopt, true);
    allocate_payment(tx, h, lines, kNow);
    EXPECT_EQ(opening(tx, "suppliers", "so"), 200);
    EXPECT_EQ(order_state(tx, "purchase_orders", "po"), "0 100 pending");
    // Counts the whole table without a filter, which holds only while no other case commits a
    // payment allocation.
    EXPECT_EQ(tx.query_one("SELECT COUNT(*) FROM payment_allocations").get<std::int64_t>(0), 0);
    undo_payment_allocations(tx, h, lines, kNow);
    EXPECT_EQ(opening(tx, "suppliers", "so"), 300);
}

// For random vouchers over random orders: allocating then undoing gives
// every order and the opening debt back as they were.
TEST_F(VoucherAllocation, AllocateThenUndoRestoresEveryOrderAndTheOpeningDebt) {
    // The fixed seed gives the same rounds on each run, so a failing round number can be replayed.
    // Adding or removing a draw shifts every later round.
    std::mt19937 rng(20261216);
    // Draws whole cents, from 0.01 up to max_cents / 100, so amounts look like entered money and
    // not like arbitrary doubles.
    auto money = [&](int max_cents) { return std::uniform_int_distribution<int>(1, max_cents)(rng) / 100.0; };
    // Even rounds test receipts and odd rounds payments, 30 of each.
    for (int round = 0; round < 60; ++round) {
        const bool receipt = round % 2 == 0;
        const auto kind = receipt ? voucher_kinds::VoucherKind::receipt : voucher_kinds::VoucherKind::payment;
        const std::string orders = receipt ? "sale_orders" : "purchase_orders";
        const std::string parties = receipt ? "customers" : "suppliers";
        auto tx = pool_->begin();
        if (receipt)
            test::add_customer(tx, {.id = "rp", .opening_balance = 1000, .opening_remaining = 1000});
        else {
            test::add_supplier(tx, "rp", 1000);
            tx.exec("UPDATE suppliers SET opening_remaining = 1000 WHERE id = 'rp'");
        }
        const int n_orders = std::uniform_int_distribution<int>(0, 5)(rng);
        std::vector<std::string> ids;
        for (int i = 0; i < n_orders; ++i) {
            const double total = 1 + money(50000);
            // About one order in three starts with money already paid, capped at its total, so
            // partly and fully paid orders both come up.
            const double paid = rng() % 3 == 0 ? std::min(total, 1 + money(20000)) : 0;
            // Four possible dates for up to five orders make equal dates common, so ties are
            // exercised too.
            test::OrderRow o{.id = fmt::format("o{}", i),
                             .partner_id = "rp",
                             .date = day(static_cast<int>(rng() % 4)),
                             .total = total,
                             .paid = paid};
            if (receipt)
                test::add_sale_order(tx, o);
            else
                test::add_purchase_order(tx, o);
            ids.push_back(o.id);
        }
        // Purchase orders are written 'pending' whatever they hold: give them
        // the status their amounts say, as saved orders have.
        tx.exec("UPDATE purchase_orders SET status = CASE WHEN remaining <= 0.01 THEN 'paid' WHEN paid > 0"
                " THEN 'partial' ELSE 'pending' END");
        // Covers what the allocation may move: every order of this kind, and the party's opening
        // debt. Six decimals hide rounding noise in the doubles but show a real drift.
        auto snapshot = [&] {
            std::string out;
            for (const auto& r : tx.query("SELECT id, paid, remaining, status FROM " + orders + " ORDER BY id"))
                out += fmt::format("{} {:.6f} {:.6f} {}; ", r.get<std::string>(0), r.get<double>(1), r.get<double>(2),
                                   r.get<std::string>(3));
            return out + fmt::format("opening {:.6f}", opening(tx, parties, "rp"));
        };
        const auto before = snapshot();
        std::vector<VoucherLine> lines;
        const int n_lines = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int i = 0; i < n_lines; ++i) {
            auto l = debt_line(money(30000));
            // 0 names an order, 1 gives a list, 2 makes a line outside the debt, and 3 leaves
            // plain FIFO. With no orders in the round, 0 and 1 stay FIFO as well.
            const auto pick = rng() % 4;
            if (pick == 0 && !ids.empty()) {
                l.order_id = ids[rng() % ids.size()];
                l.amount = money(3000);  // small enough to fit most orders; refusals are skipped below
            } else if (pick == 1 && !ids.empty()) {
                // Pairs a real order with an id that no order has, so lists with a missing order
                // are covered too.
                l.allocate_to_orders = std::vector<std::string>{ids[rng() % ids.size()], "no-such-order"};
            } else if (pick == 2) {
                // Such a line carries money but no debt. It stays in the list so that both
                // operations meet mixed vouchers.
                l.affects_debt = false;
                l.line_kind = receipt ? "income" : "expense";
            }
            lines.push_back(l);
        }
        auto h = voucher(tx, kind, "v-prop", receipt ? "customer" : "supplier", "rp", lines);
        // Set on the header after the row was stored, in about one round of five. Both calls get
        // the same header, so they agree on which path the voucher took.
        h.is_opening_balance = rng() % 5 == 0;
        try {
            allocate_voucher(tx, kind, h, lines, kNow);
        } catch (const core::AppError&) {
            // Lines booked before the refusal are still in the tables, so comparing snapshots here
            // would be wrong. The transaction ends with this pass and takes them with it.
            continue;  // an order line over its order's debt: the caller rolls back
        }
        undo_voucher_allocations(tx, kind, h, lines, kNow);
        EXPECT_EQ(snapshot(), before) << "round " << round;
    }
}

// The row lock compares the locked row with what the request read before its
// transaction: a change someone committed in between is refused, not
// overwritten.
TEST_F(VoucherAllocation, TheRowLockRefusesAVoucherChangedOrDeletedSinceItWasRead) {
    {
        // Committed on its own connection, because the reads, the changes and the locks below run
        // on other connections and must all see the row.
        auto c = pool_->acquire();
        test::add_customer(c, {.id = "ks"});
        test::add_receipt(c, {.id = "r-snap",
                              .type = "customer",
                              .entity_id = "ks",
                              .date = day(5),
                              .lines = {{1000, true, std::nullopt}}});
    }
    // Stands for the read a request makes before its transaction. The result is dereferenced
    // unchecked, so r-snap must exist on each call; the end of the loop puts it back.
    auto snapshot = [&] {
        auto c = pool_->acquire();
        return *load_stored_voucher(c, voucher_kinds::VoucherKind::receipt, "r-snap");
    };
    struct Case {
        std::string what;
        std::string change;  // committed between the read and the lock
        std::string answer;
    };
    // The amount is compared with a tolerance somewhere between 0.0005 and 0.002. The description,
    // the party and the date count as changed too, and a deleted receipt gets a message of its
    // own.
    const std::vector<Case> cases = {
        {"amount moved by 0.0005", "UPDATE receipts SET amount = amount + 0.0005 WHERE id = 'r-snap'", "accepted"},
        {"amount moved by 0.002", "UPDATE receipts SET amount = amount + 0.002 WHERE id = 'r-snap'",
         "Phiếu thu vừa được người khác sửa — tải lại phiếu rồi thao tác lại."},
        {"description added", "UPDATE receipts SET description = 'x' WHERE id = 'r-snap'",
         "Phiếu thu vừa được người khác sửa — tải lại phiếu rồi thao tác lại."},
        {"party cleared", "UPDATE receipts SET entity_id = NULL WHERE id = 'r-snap'",
         "Phiếu thu vừa được người khác sửa — tải lại phiếu rồi thao tác lại."},
        {"moved a day", "UPDATE receipts SET receipt_date = receipt_date + 86400 WHERE id = 'r-snap'",
         "Phiếu thu vừa được người khác sửa — tải lại phiếu rồi thao tác lại."},
        {"deleted", "DELETE FROM receipts WHERE id = 'r-snap'", "Phiếu thu vừa bị người khác xoá — tải lại danh sách."},
    };
    for (const auto& c : cases) {
        const auto before = snapshot();
        // Has to commit before the locking transaction begins, so that the lock meets the new
        // state of the row while before still holds the old one.
        auto change = pool_->begin();
        change.exec(c.change);
        change.commit();
        auto tx = pool_->begin();
        EXPECT_EQ(refusal([&] { lock_voucher_row(tx, voucher_kinds::VoucherKind::receipt, "r-snap", before); }),
                  c.answer)
            << c.what;
        // Needed before the restore: in the accepted case this transaction still holds the row
        // lock, and the DELETE on the other connection would wait for it without end.
        tx.rollback();
        // Put the receipt back as it was for the next case.
        auto c2 = pool_->acquire();
        // Finds nothing after the deleted case, which does no harm. The next pass reads its
        // snapshot anew, so it compares with this fresh row.
        c2.exec("DELETE FROM receipts WHERE id = 'r-snap'");
        test::add_receipt(c2, {.id = "r-snap",
                               .type = "customer",
                               .entity_id = "ks",
                               .date = day(5),
                               .lines = {{1000, true, std::nullopt}}});
    }
}

// A tag is allowed only when the stored description already has one, and it may then change
// direction from #TANGNO to #GIAMNO.
TEST_F(VoucherAllocation, DebtTagsMayStayOnTaggedVouchersAndAreRefusedElsewhere) {
    const std::string refused =
        "Thẻ #TANGNO / #GIAMNO chỉ dùng để chỉnh số nợ (không có tiền thật) — hãy lập \"Phiếu điều chỉnh công nợ\" ở "
        "Thu chi – Tài chính › Điều chỉnh công nợ (quỹ không đổi).";
    using Stored = std::optional<std::optional<std::string>>;
    // The outer optional says whether a stored voucher exists, the inner one whether it has a
    // description. std::nullopt is therefore a new voucher, while an outer value holding an empty
    // optional is a stored voucher without text; a tag is refused on both.
    auto verdict = [&](Stored stored, std::optional<std::string> request) {
        return refusal([&] { refuse_debt_tag(stored, request); });
    };
    EXPECT_EQ(verdict(std::nullopt, std::string("thu #giamno")), refused);
    EXPECT_EQ(verdict(Stored(std::optional<std::string>()), std::string("#TANGNO")), refused);
    EXPECT_EQ(verdict(Stored(std::string("cũ")), std::string("#TANGNO")), refused);
    EXPECT_EQ(verdict(Stored(std::string("#TANGNO cũ")), std::string("đổi #GIAMNO")), "accepted");
    EXPECT_EQ(verdict(std::nullopt, std::string("thu tiền")), "accepted");
    EXPECT_EQ(verdict(std::nullopt, std::nullopt), "accepted");
}

// The supplier is owed 1,000,000. Half a đồng more passes without a question, while a whole đồng
// more asks for confirmation and names the excess.
TEST_F(VoucherAllocation, SupplierOverpayAsksOnlyBeyondHalfADongOverWhatIsOwed) {
    auto tx = pool_->begin();
    test::add_supplier(tx, "sv");
    test::add_purchase_order(tx, {.id = "pv", .partner_id = "sv", .date = day(1), .total = 1000000});
    const auto shop = shop_settings::ShopSettings::read(tx);
    EXPECT_EQ(refusal([&] { check_supplier_overpay(tx, "sv", 1000000.5, 0, false, shop); }), "accepted");
    EXPECT_EQ(refusal([&] { check_supplier_overpay(tx, "sv", 1000001, 0, false, shop); }),
              "Cần xác nhận: Đang nợ NCC 1.000.000 ₫, chi 1.000.001 ₫ — số chi vượt nợ 1 ₫. Ghi phần vượt là tiền trả "
              "trước cho NCC?");
    // What the stored version settled counts as owed again.
    EXPECT_EQ(refusal([&] { check_supplier_overpay(tx, "sv", 1200000, 200000, false, shop); }), "accepted");
    // The same check with the flag set: 4,000,000 over the debt goes through without the question.
    EXPECT_EQ(refusal([&] { check_supplier_overpay(tx, "sv", 5000000, 0, true, shop); }), "accepted");
    // The business is owed 200,000: nothing is owed, so any amount asks.
    tx.exec("UPDATE suppliers SET opening_balance = -1200000, opening_remaining = -1200000 WHERE id = 'sv'");
    EXPECT_EQ(refusal([&] { check_supplier_overpay(tx, "sv", 1, 0, false, shop); }),
              "Cần xác nhận: Đang nợ NCC 0 ₫, chi 1 ₫ — số chi vượt nợ 1 ₫. Ghi phần vượt là tiền trả trước cho NCC?");
}

}  // namespace
}  // namespace mervane::voucher_lines
