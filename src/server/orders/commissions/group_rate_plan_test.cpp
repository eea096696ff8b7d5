/*
 * Table-driven checks of three steps a group-rate save goes through: finding the start of the
 * business day, deciding which percentages count as a rate, and choosing what happens to the
 * group's current period. The periods are built by hand, so no database is involved. The last test
 * passes its clock through start_of_business_day before planning, so a fault in the day boundary
 * shows up there as well as in the first test.
 */
#include "orders/commissions/group_rate_plan.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace mervane::handlers::commissions_api {
namespace {

// 2025-03-10 16:59:59 UTC is the last second of 10 March in Vietnam;
// 17:00:00 UTC is midnight of the 11th.
constexpr std::int64_t kLastSecond = 1'741'625'999;
// Adding the 25'200 seconds of UTC+7 gives 1'741'651'200, exactly 20'158 days of 86'400 seconds,
// so a business day starts here.
constexpr std::int64_t kMidnight = 1'741'626'000;

TEST(GroupRatePlan, DayStartAtUtcPlusSeven) {
    struct Case {
        std::int64_t now, start;
    };
    // -25'200 is itself a day start; one second earlier must fall to the previous day, which
    // division truncating toward zero would miss. Near the maximum, adding the offset first would
    // overflow. At the minimum the true day start lies below the type's range, so the input itself
    // is expected.
    const Case cases[] = {
        {kLastSecond, kMidnight - 86'400},
        {kMidnight, kMidnight},
        {kMidnight + 3600, kMidnight},
        {-25'200, -25'200},
        {-25'201, -25'200 - 86'400},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max() - 81'007},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(start_of_business_day(c.now), c.start) << c.now;
}

TEST(GroupRatePlan, RatesBroughtAndRefused) {
    EXPECT_FALSE(rate_brought(std::nullopt));
    EXPECT_FALSE(rate_brought(0.0));
    // Half of kRateEpsilon, so it counts as no rate, just like zero.
    EXPECT_FALSE(rate_brought(0.0000000005));
    EXPECT_EQ(rate_brought(0.5), 0.5);
    EXPECT_FALSE(rate_out_of_range(std::nullopt));
    EXPECT_FALSE(rate_out_of_range(0.0));
    EXPECT_FALSE(rate_out_of_range(100.0));
    EXPECT_TRUE(rate_out_of_range(100.5));
    EXPECT_TRUE(rate_out_of_range(-1.0));
    // NaN compares false with both bounds, so a bare "below 0 or above 100" test would let it
    // pass.
    EXPECT_TRUE(rate_out_of_range(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(rate_out_of_range(std::numeric_limits<double>::infinity()));
}

TEST(GroupRatePlan, StatesOfOneEntry) {
    // The same current period read at the two sides of midnight: started
    // "today" only once the clock has reached the day it starts.
    const CurrentGroupRate from_midnight{"r", 5, kMidnight};
    const CurrentGroupRate first_ever{"r", 5, 0};
    const CurrentGroupRate older{"r", 5, kMidnight - 86'400};
    struct Case {
        const char* name;
        std::optional<CurrentGroupRate> current;
        std::optional<double> rate;
        bool had_rows;
        std::int64_t now;
        GroupRateStep step;
        bool close;
        std::int64_t insert_from;
    };
    // The "same rate" row differs by 1e-10, below kRateEpsilon, and must plan nothing. Both close
    // rows expect close_current to be set too, because the save handler ends the old period only
    // on that flag.
    const Case cases[] = {
        {"no period, no rate", std::nullopt, std::nullopt, false, kMidnight, GroupRateStep::keep, false, 0},
        {"first rate reaches back", std::nullopt, 3.0, false, kMidnight, GroupRateStep::insert, false, 0},
        {"after a cleared rate", std::nullopt, 3.0, true, kMidnight, GroupRateStep::insert, false, kMidnight},
        {"same rate", from_midnight, 5.0 + 1e-10, true, kMidnight, GroupRateStep::keep, false, 0},
        {"today, new rate", from_midnight, 7.0, true, kMidnight, GroupRateStep::replace_pct, false, 0},
        {"today, cleared", from_midnight, std::nullopt, true, kMidnight, GroupRateStep::remove, false, 0},
        {"first ever is closed", first_ever, 7.0, true, kMidnight, GroupRateStep::insert, true, kMidnight},
        {"first ever cleared", first_ever, std::nullopt, true, kMidnight, GroupRateStep::close, true, 0},
        {"older, new rate", older, 7.0, true, kMidnight, GroupRateStep::insert, true, kMidnight},
        {"older, cleared", older, std::nullopt, true, kMidnight, GroupRateStep::close, true, 0},
        {"older, same", older, 5.0, true, kMidnight, GroupRateStep::keep, false, 0},
        // A period from the start of 10 March is today's until 16:59:59 UTC,
        // yesterday's from 17:00:00 UTC on.
        {"10 March, last second", older, 7.0, true, kLastSecond, GroupRateStep::replace_pct, false, 0},
        {"10 March, last second, cleared", older, std::nullopt, true, kLastSecond, GroupRateStep::remove, false, 0},
    };
    for (const auto& c : cases) {
        const auto plan = plan_group_rate(c.current, c.rate, c.had_rows, start_of_business_day(c.now));
        EXPECT_EQ(plan.step, c.step) << c.name;
        EXPECT_EQ(plan.close_current, c.close) << c.name;
        // insert_from has meaning only with insert; the 0 in other rows is a filler.
        if (c.step == GroupRateStep::insert) {
            EXPECT_EQ(plan.insert_from, c.insert_from) << c.name;
        }
    }
}

}  // namespace
}  // namespace mervane::handlers::commissions_api
