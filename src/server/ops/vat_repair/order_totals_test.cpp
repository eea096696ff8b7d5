/*
 * Checks the repair arithmetic on hand-built figures, without a database. One worked sale order
 * serves as the base: the first test traces it whole, and the second swaps its returns to reach
 * the split and floor cases. The others cover purchases, the status rule, the difference
 * threshold, the row and the audit text.
 */
#include "ops/vat_repair/order_totals.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mervane::vat_repair {
namespace {

// The stored side is deliberately out of step: its total of 992,000 is 972,000 plus the 20,000
// fee, with nothing taken off for the return.
SaleOrderFigures worked_example() {
    // 10 × 100,000 at 10 % off and 8 % VAT; a 20,000 fee line; 500,000 paid;
    // one return of 2 units with total 194,400.
    SaleOrderFigures o;
    // Positional, in OrderHeader's member order: the status comes before the date, and the amounts
    // run revenue, VAT, total, paid, remaining, extra.
    o.header = {"s1", "BH-1", "Khách", "partial", 1, 972000, 72000, 992000, 500000, 492000, 0};
    o.lines_net = 900000;
    o.lines_vat = 72000;
    o.fees = 20000;
    o.rates["p"] = {10, 8};
    o.returns.push_back({194400, {{"p", 2, 100000}}});
    return o;
}

// The return's lines are worth 180,000 net and 14,400 VAT, exactly its total. That leaves 900,000
// - 180,000 = 720,000 and 72,000 - 14,400 = 57,600; the fee brings the total to 797,600, and
// 500,000 paid leaves 297,600.
TEST(VatRepairTotals, TheWorkedSaleOrder) {
    auto d = recompute_sale(worked_example());
    EXPECT_EQ(d.return_count, 1);
    EXPECT_DOUBLE_EQ(d.revenue_correct, 720000);
    EXPECT_DOUBLE_EQ(d.vat_correct, 57600);
    EXPECT_DOUBLE_EQ(d.total_correct, 797600);
    EXPECT_DOUBLE_EQ(d.remaining_correct, 297600);
    EXPECT_EQ(d.status_correct, "partial");
    EXPECT_TRUE(vat_repair_differs(d));
}

TEST(VatRepairTotals, ReturnSplitsAndFloors) {
    struct Case {
        const char* name;
        double return_total;
        std::vector<ReturnLine> lines;
        double revenue, vat;
    };
    // Lines net 900,000 and VAT 72,000 as in the worked order.
    const Case cases[] = {
        {"zero total returns nothing", 0, {{"p", 2, 100000}}, 900000, 72000},
        {"negative total counts as 0", -50, {{"p", 2, 100000}}, 900000, 72000},
        {"no lines: the whole total is VAT", 5000, {}, 900000, 67000},
        {"total above the lines: the excess is VAT", 200000, {{"p", 2, 100000}}, 720000, 52000},
        {"a product not on the order at 0 % and 0 %", 50000, {{"q", 1, 50000}}, 850000, 72000},
        {"returns beyond the order stop at 0", 5000000, {{"p", 100, 100000}}, 0, 0},
        {"halves of a line round away from zero", 1000, {{"p", 1, 0.5}}, 899999, 71001},
    };
    // In the last case 0.5 rounds to a line of 1 with no discount or VAT, so 1 of the 1,000 is net
    // and 999 is VAT.
    for (const auto& c : cases) {
        auto o = worked_example();
        // Replaces the base order's return instead of adding to it, so each case stands alone.
        o.returns = {{c.return_total, c.lines}};
        auto d = recompute_sale(o);
        EXPECT_DOUBLE_EQ(d.revenue_correct, c.revenue) << c.name;
        EXPECT_DOUBLE_EQ(d.vat_correct, c.vat) << c.name;
        EXPECT_DOUBLE_EQ(d.total_correct, 20000 + c.revenue + c.vat) << c.name << ": fees stay";
    }
}

// The total is 1,000 + 100 + 50 - 300 = 850, and 200 paid leaves 650. Returns of 5,000 would take
// it below zero, so it stops at 0.
TEST(VatRepairTotals, PurchaseOrdersAndTheStatusRule) {
    PurchaseOrderFigures p;
    p.header = {"p1", "MH-1", "NCC", "partial", 1, 1000, 100, 1150, 200, 950, 50};
    p.return_count = 2;
    p.returns_total = 300;
    auto d = recompute_purchase(p);
    EXPECT_DOUBLE_EQ(d.total_correct, 850);
    EXPECT_DOUBLE_EQ(d.remaining_correct, 650);
    EXPECT_EQ(d.revenue_stored, d.revenue_correct);
    EXPECT_EQ(d.vat_stored, d.vat_correct);
    p.returns_total = 5000;
    EXPECT_DOUBLE_EQ(recompute_purchase(p).total_correct, 0);
    EXPECT_DOUBLE_EQ(recompute_purchase(p).remaining_correct, 0) << "paid is never changed; nothing stays owed";

    // These values sit around the 0.01 limit: 0.005 and 0.009 both count as nothing, so the stored
    // status stays, and a remaining of exactly 0.01 is not owed.
    EXPECT_EQ(order_payment_status(0.005, 0.009, "pending"), "pending");
    EXPECT_EQ(order_payment_status(0.02, 0.01, "pending"), "paid");
    EXPECT_EQ(order_payment_status(0, 0.02, "paid"), "pending");
    EXPECT_EQ(order_payment_status(5, 5, "paid"), "partial");
}

// Revenue is left at 0 on both sides, so the expected summary has no revenue part.
TEST(VatRepairTotals, DifferenceTestRowAndSummary) {
    VatRepairDiff d;
    d.kind = "sale";
    d.doc_no = "BH-202501-0007";
    d.vat_stored = 50000;
    d.vat_correct = 40000;
    d.total_stored = 550000;
    d.total_correct = 540000;
    d.remaining_stored = 550000;
    d.remaining_correct = 540000;
    EXPECT_EQ(vat_repair_summary(d), "Sửa VAT đơn có phiếu trả — Đơn bán BH-202501-0007: VAT 50.000đ → 40.000đ; tổng "
                                     "550.000đ → 540.000đ; còn nợ 550.000đ → 540.000đ");
    VatRepairDiff near;
    near.revenue_correct = 0.5;
    EXPECT_FALSE(vat_repair_differs(near)) << "exactly 0.5 is no difference";
    // One figure just past the limit is enough, though revenue still sits exactly on it.
    near.remaining_correct = 0.5000001;
    EXPECT_TRUE(vat_repair_differs(near));

    // A NaN total also makes the change in total NaN, so both become null while the finite VAT
    // figure passes through.
    d.total_correct = std::numeric_limits<double>::quiet_NaN();
    auto row = vat_repair_diff_row(d, true);
    EXPECT_TRUE(row.locked);
    EXPECT_EQ(row.total_correct, std::nullopt);
    EXPECT_EQ(row.debt_delta, std::nullopt);
    EXPECT_EQ(row.vat_correct, 40000);
}

}  // namespace
}  // namespace mervane::vat_repair
