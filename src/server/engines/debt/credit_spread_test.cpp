/*
 * Checks the credit budget arithmetic and the exact moves CreditSpread produces, with no database.
 * The main test is a table: each case runs both phases in the order the class expects and compares
 * the moves, the visited allocations and the total. Small builders derive receipt and line ids
 * from one short id, so inputs and expected moves agree by construction.
 */
#include "engines/debt/credit_spread.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace mervane::debt {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CreditMove and outside the unnamed one below.
void PrintTo(const CreditMove& m, std::ostream* os) {
    *os << "{" << m.receipt_id << "/" << m.line_id.value_or("-") << " -> " << m.to_order << " " << m.amount;
    // A "?" in the output marks a move that names an allocation but not the order it left.
    if (m.from_allocation) *os << " from " << *m.from_allocation << "@" << m.from_order.value_or("?");
    *os << "}";
}

namespace {

// The "R" prefix must match the one in line(), or no expected move would equal a produced one. The
// two empty fields say that the money came from no allocation.
CreditMove from_line(std::string line, std::string to, double amount) {
    return {"R" + line, line, std::move(to), amount, std::nullopt, std::nullopt};
}
// Uses the same "R" and "L" prefixes as allocation() and fills both source fields, which is what
// sets these moves apart from those of from_line.
CreditMove from_allocation(std::string alloc, std::string order, std::string to, double amount) {
    return {"R" + alloc, "L" + alloc, std::move(to), amount, alloc, std::move(order)};
}
FreeLine line(const std::string& id, double free) { return {"R" + id, id, free}; }
OrderAllocation allocation(const std::string& id, double amount) { return {id, "R" + id, "L" + id, amount}; }

// Orders of 100 and 50 leave 150 unpaid: a debt of 30 gives 120, an advance of 40 still gives 150,
// and a debt of 200 gives -50, as the result is not clamped at 0.
TEST(CreditSpread, BudgetIsTheUnpaidTotalLessAPositiveDebt) {
    const std::vector<OpenOrder> orders = {{"A", 100}, {"B", 50}};
    EXPECT_DOUBLE_EQ(credit_budget(orders, 30), 120);
    EXPECT_DOUBLE_EQ(credit_budget(orders, -40), 150);
    EXPECT_DOUBLE_EQ(credit_budget(orders, 200), -50);
    EXPECT_DOUBLE_EQ(credit_budget({}, -10), 0);
}

TEST(CreditSpread, MovesOldestMoneyOntoOldestOrdersWithinTheBudget) {
    struct Case {
        const char* name;
        std::vector<OpenOrder> orders;
        double budget;
        std::vector<FreeLine> lines;
        std::vector<OverpaidOrder> overpaid;
        // Compared in order, so a case also fixes the sequence of the moves and not just their
        // amounts.
        std::vector<CreditMove> expected;
        std::vector<std::string> visited;
    };
    // In older_line_first_and_one_line_over_two_orders, L1's 50 pays A's 30 and 20 of B; B then
    // needs 60 and the budget is 110 - 50 = 60, so L2 gives 60 of its 100. In excess_after_lines,
    // L1 gives 10, x2 gives 50, and x1 gives only 20 of its 40 because X's excess of 70 is then
    // used up. In next_overpaid_order_when_excess_is_used, x2 covers all of X's 30, so x1 is never
    // visited.
    const Case cases[] = {
        {"one_line_pays_older_then_newer",
         {{"A", 100}, {"B", 80}},
         150,
         {line("L1", 300)},
         {},
         {from_line("L1", "A", 100), from_line("L1", "B", 50)},
         {}},
        {"older_line_first_and_one_line_over_two_orders",
         {{"A", 30}, {"B", 80}},
         110,
         {line("L1", 50), line("L2", 100)},
         {},
         {from_line("L1", "A", 30), from_line("L1", "B", 20), from_line("L2", "B", 60)},
         {}},
        {"budget_caps_the_second_line",
         {{"A", 100}},
         30,
         {line("L1", 20), line("L2", 20)},
         {},
         {from_line("L1", "A", 20), from_line("L2", "A", 10)},
         {}},
        // A hundredth is not money: neither a line, an order nor a budget of 0.01.
        {"line_of_a_cent_is_skipped",
         {{"A", 100}},
         100,
         {line("L1", 0.01), line("L2", 40)},
         {},
         {from_line("L2", "A", 40)},
         {}},
        {"order_of_a_cent_is_passed",
         {{"A", 0.01}, {"B", 50}},
         50,
         {line("L1", 100)},
         {},
         {from_line("L1", "B", 50)},
         {}},
        {"budget_of_a_cent_moves_nothing", {{"A", 100}}, 0.01, {line("L1", 100)}, {}, {}, {}},
        // Excess comes only after the free lines, newest allocation first.
        {"excess_after_lines",
         {{"A", 100}},
         100,
         {line("L1", 10)},
         {{"X", 70, {allocation("x2", 50), allocation("x1", 40)}}},
         {from_line("L1", "A", 10), from_allocation("x2", "X", "A", 50), from_allocation("x1", "X", "A", 20)},
         {"x2", "x1"}},
        {"excess_stops_at_the_budget",
         {{"A", 100}},
         30,
         {},
         {{"X", 70, {allocation("x2", 50), allocation("x1", 40)}}},
         {from_allocation("x2", "X", "A", 30)},
         {"x2"}},
        // An order's excess used up sends the walk to the next overpaid order.
        {"next_overpaid_order_when_excess_is_used",
         {{"A", 100}},
         100,
         {},
         {{"X", 30, {allocation("x2", 50), allocation("x1", 40)}}, {"Y", 20, {allocation("y1", 20)}}},
         {from_allocation("x2", "X", "A", 30), from_allocation("y1", "Y", "A", 20)},
         {"x2", "y1"}},
        {"excess_ends_when_the_orders_are_paid",
         {{"A", 25}},
         100,
         {},
         {{"X", 70, {allocation("x2", 20), allocation("x1", 40)}}},
         {from_allocation("x2", "X", "A", 20), from_allocation("x1", "X", "A", 5)},
         {"x2", "x1"}},
        {"lines_that_pay_everything_leave_the_excess",
         {{"A", 50}},
         50,
         {line("L1", 60)},
         {{"X", 70, {allocation("x1", 70)}}},
         {from_line("L1", "A", 50)},
         {}},
    };
    for (const auto& c : cases) {
        // The constructor takes the orders by value, so the spread works on its own copy and the
        // const table stays unchanged.
        CreditSpread spread(c.orders, c.budget);
        spread.spread_free_lines(c.lines);
        // wants_excess gates the second phase. In lines_that_pay_everything_leave_the_excess the
        // budget is spent by L1, so x1 must not appear among the visited allocations.
        if (spread.wants_excess()) spread.spread_excess(c.overpaid);
        EXPECT_EQ(spread.moves(), c.expected) << c.name;
        EXPECT_EQ(spread.visited_allocations(), c.visited) << c.name;
        // The total is kept separately from the list of moves, so it is checked against the sum of
        // the expected amounts.
        double sum = 0;
        for (const auto& m : c.expected) sum += m.amount;
        EXPECT_DOUBLE_EQ(spread.total(), sum) << c.name;
    }
}

}  // namespace
}  // namespace mervane::debt
