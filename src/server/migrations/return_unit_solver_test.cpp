// Recovering the unit of old return lines from the return's base-unit
// movements.
#include "migrations/return_unit_solver.hpp"

#include <gtest/gtest.h>

namespace mervane::migrations {
namespace {

using Units = std::optional<std::vector<std::string>>;

// An expected nullopt means the solver must give up. Otherwise expected holds one unit name per
// open line, in line order, and lines that already have a unit add no entry.
struct SolveCase {
    const char* name;
    std::vector<ReturnLine> lines;
    std::vector<double> movements;
    Units expected;
};

// Each case fixes one rule of the solver; quantity times factor is what a movement is compared
// with.
TEST(ReturnUnitSolver, FindsTheOneAssignmentThatMatchesTheMovements) {
    // With factors 1 and 10 a line of quantity 2 can stand for 2 or 20 base units, so a movement
    // of 7 fits neither.
    const std::vector<CandidateUnit> units = {{"Cái", 1}, {"Hộp", 10}};
    // The last two cases share the sum 21 = 1×1 + 2×10. Two movements for two lines must pair up,
    // and 11 and 10 do not match 1 and 20; a single movement of 21 needs the sum alone. Seven
    // lines of 1 would fit a movement of 7, so only the limit on open lines refuses them.
    const SolveCase cases[] = {
        {"the movement is ten times the quantity", {{2, std::nullopt, 5}}, {20}, Units({"Hộp"})},
        {"the movement equals the quantity", {{2, std::nullopt, 5}}, {2}, Units({"Cái"})},
        {"identical lines swapping units are one answer: the first assignment wins",
         {{1, std::nullopt, 5}, {1, std::nullopt, 5}},
         {10, 1},
         Units({"Hộp", "Cái"})},
        {"lines that differ in price give two answers",
         {{1, std::nullopt, 5}, {1, std::nullopt, 7}},
         {10, 1},
         std::nullopt},
        {"a fixed line counts against the target",
         {{3, std::string("Hộp"), 5}, {2, std::nullopt, 5}},
         {30, 2},
         Units({"Cái"})},
        {"a fixed unit that the product does not have",
         {{3, std::string("Thùng"), 5}, {2, std::nullopt, 5}},
         {30, 2},
         std::nullopt},
        {"no movement", {{2, std::nullopt, 5}}, {}, std::nullopt},
        {"nothing fits", {{2, std::nullopt, 5}}, {7}, std::nullopt},
        {"every line has a unit", {{2, std::string("Cái"), 5}}, {2}, std::nullopt},
        {"seven open lines are too many",
         std::vector<ReturnLine>(7, ReturnLine{1, std::nullopt, 5}),
         {7},
         std::nullopt},
        {"each movement must match a line when their counts agree",
         {{1, std::nullopt, 5}, {2, std::nullopt, 5}},
         {11, 10},
         std::nullopt},
        {"with fewer movements only the sum counts",
         {{1, std::nullopt, 5}, {2, std::nullopt, 5}},
         {21},
         Units({"Cái", "Hộp"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(solve_return_units(units, c.lines, c.movements), c.expected);
    }
}

TEST(ReturnUnitSolver, AProductWithoutUnitsIsLeftAlone) {
    // The movement equals the quantity, yet without a candidate there is no name to give the line.
    EXPECT_EQ(solve_return_units({}, {{2, std::nullopt, 5}}, {2}), std::nullopt);
}

}  // namespace
}  // namespace mervane::migrations
