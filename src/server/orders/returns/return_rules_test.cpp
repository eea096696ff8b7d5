// The pure arithmetic of the shared return rules: spread, snap, cuts, the
// de-blended average and the implied discount.
#include <gtest/gtest.h>

#include "orders/returns/return_rules.hpp"

namespace mervane::returns {
namespace {

TEST(ReturnRules, SplitFillsWarehousesInOrderAndRemembersWhatEarlierLinesTook) {
    // One map serves the next three calls, because the split records in it what each line took; a
    // fresh map would offer the full 6 and 6 again.
    TakenMap taken;
    const WarehouseQuantities ab{{"A", 6}, {"B", 6}};
    // A gives its 6 and B the remaining 4, leaving A with 0 and B with 2 for later lines of p.
    EXPECT_EQ(split_return_qty_by_warehouse("p", ab, 10, taken), (ReturnSplit{{{"A", 6}, {"B", 4}}, 0}));
    // Only B's last 2 can be placed, so the other 3 come back as rest instead of overfilling a
    // warehouse.
    EXPECT_EQ(split_return_qty_by_warehouse("p", ab, 5, taken), (ReturnSplit{{{"B", 2}}, 3}));
    // Another product keeps its own account of the same warehouses.
    EXPECT_EQ(split_return_qty_by_warehouse("q", ab, 1, taken), (ReturnSplit{{{"A", 1}}, 0}));
    TakenMap none;
    // A warehouse holding zero or a mere 1e-10 gets no placement at all, and the whole quantity
    // stays in rest.
    EXPECT_EQ(split_return_qty_by_warehouse("p", {{"A", 0}, {"B", 1e-10}}, 2, none), (ReturnSplit{{}, 2}));
    EXPECT_EQ(split_return_qty_by_warehouse("p", {}, 2, none), (ReturnSplit{{}, 2}));
}

TEST(ReturnRules, SnapTakesTheNearestCandidateWithinOneCent) {
    struct Case {
        double x;
        std::vector<double> candidates;
        double expected;
    };
    // In the first row the distances are 0.006 and 0.004, so the later but nearer 100 wins; a NaN
    // candidate must not block a valid one after it.
    const Case cases[] = {
        {100.004, {100.01, 100}, 100},
        {100.5, {100}, 100.5},
        {100.003, {100, 100.001}, 100.001},
        {99.995, {100, 100}, 100},
        {50, {}, 50},
        {100, {std::numeric_limits<double>::quiet_NaN(), 100.009}, 100.009},
        {100, {100.01}, 100},  // exactly 0.01 away is not within
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(snap_to_candidate(c.x, c.candidates), c.expected) << c.x;
}

TEST(ReturnRules, CutsApplyEachProductsDiscountAndVatInWholeDong) {
    // Keyed by bare product id: the lines below carry no unit, so the product's own rates decide.
    const std::unordered_map<std::string, std::pair<double, double>> rates{{"p1", {10, 8}}, {"p2", {0, 10}}};
    struct Case {
        std::vector<LineAmount> lines;
        ReturnCuts expected;
    };
    // First row: 2 x 55000 = 110000, less 10% is 99000 net; 8% VAT adds 7920, giving 106920 gross.
    const Case cases[] = {
        {{{"p1", 2, 55000}}, {99000, 106920}},
        {{{"p1", 2, 55000}, {"p2", 1, 1005}}, {100005, 108026.0}},  // 1005 + round(100.5) = 1106
        {{{"p3", 1.5, 333}}, {500, 500}},                           // no rates: round(499.5) = 500
        {{}, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(apply_return_cuts(c.lines, rates), c.expected);
}

TEST(ReturnRules, ReversingAnInboundMovementTakesItsCostOutOfTheAverage) {
    struct Case {
        double quantity, average, qty, cost, expected;
    };
    // First row: (10 x 30 - 5 x 20) / 5 = 40. With 5.5 in the cell, 65 of value over 0.5 left
    // gives 130.
    const Case cases[] = {
        {10, 30, 5, 20, 40},         {5, 30, 5, 20, 30},  // the cell empties: the average stays
        {5.00000009, 30, 5, 20, 30},                      // under 1e-7 left is empty too
        {5.5, 30, 5, 20, 130},       {2, 30, 5, 20, 30},  // goes negative: unchanged
    };
    for (const auto& c : cases)
        EXPECT_NEAR(deblended_average(c.quantity, c.average, c.qty, c.cost), c.expected, 1e-6) << c.quantity;
}

TEST(ReturnRules, TheImpliedDiscountStaysWithinZeroAndAHundred) {
    EXPECT_DOUBLE_EQ(implied_discount_pct(1000, 900), 10);
    EXPECT_DOUBLE_EQ(implied_discount_pct(0, 900), 0);
    // A net above the gross gives -10 before clamping, and a negative net gives 100.5.
    EXPECT_DOUBLE_EQ(implied_discount_pct(1000, 1100), 0);
    EXPECT_DOUBLE_EQ(implied_discount_pct(1000, -5), 100);
}

}  // namespace
}  // namespace mervane::returns
