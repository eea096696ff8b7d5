/*
 * Folds single movements through apply_movement_cost and compares the resulting quantity and
 * average. The table covers outbound rows, inbound onto held, negative and empty stock, and
 * negative inbound quantities that push the position below zero.
 */
#include "engines/valuation/average_cost.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace mervane::valuation {
namespace {

TEST(AverageCost, CostStep) {
    using P = std::pair<double, double>;
    struct Step {
        P before;
        const char* direction;
        double q, cost;
        P after;
    } steps[] = {
        {{10, 7.5}, "out", 4, 99, {6, 7.5}},
        {{10, 7.5}, "OUT", 4, 99, {6, 7.5}},
        {{10, 7.5}, "IN", 4, 99, {6, 7.5}},  // only "in" exactly is inbound
        {{10, 100}, "in", 10, 200, {20, 150}},
        {{-3, 80}, "in", 4, 50, {1, 50}},
        {{0, 80}, "in", 0, 0, {0, 80}},
        {{2, 12.34567}, "in", -5, 0, {-3, 12.3457}},
        {{2, 99.9999995}, "in", -5, 0, {-3, 100}},
    };
    for (auto s : steps) {
        auto got = apply_movement_cost(s.before.first, s.before.second, s.direction, s.q, s.cost);
        EXPECT_DOUBLE_EQ(got.first, s.after.first) << s.direction << " " << s.before.first;
        EXPECT_NEAR(got.second, s.after.second, 1e-12) << s.direction << " " << s.before.first;
    }
    // The comparisons above treat -0 and +0 as equal, so the sign bit is checked separately: 2 - 5
    // leaves -3 while the cost stays zero.
    auto zero = apply_movement_cost(2, 0, "in", -5, 0);
    EXPECT_FALSE(std::signbit(zero.second));
}

}  // namespace
}  // namespace mervane::valuation
