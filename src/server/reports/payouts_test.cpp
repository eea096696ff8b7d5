/*
 * Checks the payout calculations against hand-worked values. Month bounds are tested at their
 * edges and over random years, settings as raw text, and tiers through a lookup that records what
 * it was asked. The last test books one set of orders, returns and commissions and reads it back
 * under several settings. The tests share only the two June constants and can run in any order.
 */
#include "reports/payouts.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace mervane::reports {
namespace {

using Span = std::pair<std::int64_t, std::int64_t>;

constexpr std::int64_t kJuneFirst = 1'717'174'800;  // 2024-06-01 00:00:00 at UTC+7
// 2,591,999 seconds after kJuneFirst: 30 days less one second, as both ends belong to the month.
constexpr std::int64_t kJuneLast = 1'719'766'799;   // 2024-06-30 23:59:59 at UTC+7

TEST(PayoutMonths, MonthsAtUtcPlusSeven) {
    struct Case {
        std::int64_t t;
        core::YearMonth m;
    };
    // One second on each side of both month edges shows that the change falls at local midnight.
    // The two extreme instants reach the January 1970 fallback.
    const Case cases[] = {
        {kJuneFirst - 1, {2024, 5}},
        {kJuneFirst, {2024, 6}},
        {kJuneLast, {2024, 6}},
        {kJuneLast + 1, {2024, 7}},
        {std::numeric_limits<std::int64_t>::max(), {1970, 1}},
        {std::numeric_limits<std::int64_t>::min(), {1970, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(month_of_utc7(c.t), c.m) << c.t;
    EXPECT_EQ(month_range_utc7(2024, 6), std::pair(kJuneFirst, kJuneLast));
    // December makes the next month roll over into January of the following year.
    EXPECT_EQ(month_range_utc7(2024, 12).second, 1'735'664'399);  // 31 December 23:59:59 at UTC+7
    EXPECT_EQ(month_range_utc7(2024, 13), Span(0, -1));
    // The largest 32-bit year is turned down by the year limit before any day is computed.
    EXPECT_EQ(month_range_utc7(std::numeric_limits<std::int32_t>::max(), 1), Span(0, -1));
    EXPECT_EQ(kpi_month_bounds(2024, 6), std::pair(kJuneFirst, kJuneLast));
    EXPECT_EQ(kpi_month_bounds(2024, 13), Span(0, std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(kpi_month_bounds(2024, 0).first, 0);
    // Month 0 has no start but does have a next month, so its end is the second before January.
    EXPECT_EQ(kpi_month_bounds(2024, 0).second, month_range_utc7(2024, 1).first - 1);
    // Here the next month, February, is out of bounds as well, so both fallbacks apply.
    EXPECT_EQ(kpi_month_bounds(std::numeric_limits<std::int32_t>::min(), 1),
              Span(0, std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(month_text({2024, 6}), "2024-06");
    // The width of four is a minimum: shorter years are padded with zeros and longer ones are not
    // cut.
    EXPECT_EQ(month_text({987, 12}), "0987-12");
    EXPECT_EQ(month_text({12345, 1}), "12345-01");
}

// The twelve months of a year cover it with neither gap nor overlap.
TEST(PayoutMonths, MonthsOfAYearMakeTheYear) {
    // The fixed seed repeats the same years on each run, so a failure can be reproduced. The span
    // of years stays inside the limit of the code under test, otherwise the bounds would be (0,
    // -1).
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<std::int32_t> years(-200'000, 200'000);
    for (int round = 0; round < 200; ++round) {
        const std::int32_t y = years(rng);
        const auto year_start = month_range_utc7(y, 1).first;
        const auto year_end = month_range_utc7(y, 12).second;
        std::int64_t next = year_start, length = 0;
        for (std::int32_t m = 1; m <= 12; ++m) {
            const auto [first, last] = month_range_utc7(y, m);
            // Each month must start one second after the previous one ended, which rules out gaps
            // and overlaps alike.
            EXPECT_EQ(first, next) << y << "-" << m;
            EXPECT_EQ(month_of_utc7(first), (core::YearMonth{y, m}));
            EXPECT_EQ(month_of_utc7(last), (core::YearMonth{y, m}));
            length += last - first + 1;
            next = last + 1;
        }
        EXPECT_EQ(length, year_end - year_start + 1);
        // Works for negative years too, since the remainder of a multiple is 0 whatever its sign.
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        EXPECT_EQ(length, (leap ? 366 : 365) * 86'400) << y;
    }
}

TEST(PayoutSettingsText, ModeAndFallback) {
    EXPECT_EQ(payout_mode(" group_pct "), "group_pct");
    EXPECT_EQ(payout_mode("revenue_tier"), "revenue_tier");
    EXPECT_EQ(payout_mode("GROUP_PCT"), "product");
    EXPECT_EQ(payout_mode("x"), "product");
    struct Case {
        const char* text;
        double pct;
    };
    // "-3" and "inf" are read in full but refused as values; "abc" and "1.5%" are refused because
    // text is left over.
    const Case cases[] = {{"1,5", 1.5}, {" 2.25 ", 2.25}, {"abc", 0}, {"-3", 0}, {"inf", 0}, {"", 0}, {"1.5%", 0}};
    for (const auto& c : cases) EXPECT_EQ(payout_revenue_pct(c.text), c.pct) << c.text;
    EXPECT_EQ(tier_pct_or_fallback(false, std::nullopt, 1.5), 1.5);
    EXPECT_EQ(tier_pct_or_fallback(false, std::nullopt, 0), std::nullopt);
    EXPECT_EQ(tier_pct_or_fallback(true, std::nullopt, 1.5), std::nullopt);
    EXPECT_EQ(tier_pct_or_fallback(true, 3.0, 1.5), 3.0);
}

TEST(PayoutTiers, LookupDatesAndMonths) {
    // The lookup notes its arguments here, so the test can check which revenue and date were used
    // and how often. It answers 3 percent from 100 upwards and nothing below.
    std::vector<std::pair<double, std::int64_t>> asked;
    TierLookup lookup = [&](double revenue, std::int64_t date) -> std::optional<double> {
        asked.emplace_back(revenue, date);
        return revenue >= 100 ? std::optional(3.0) : std::nullopt;
    };
    // Once over the range: its middle, truncated.
    auto once = evaluate_revenue_tier(lookup, 200, {}, 10, 21, false);
    // 10 + 11 / 2 is 15 after truncation, and 3 percent of 200 is 6.
    EXPECT_EQ(asked.back(), std::pair(200.0, std::int64_t{15}));
    EXPECT_EQ(once.tier_pct, 3);
    EXPECT_EQ(once.tier_commission, 6);
    EXPECT_TRUE(once.months.empty());
    // Month by month: June's middle, held inside a range of 1 to 5 June; the
    // whole month's revenue chooses the tier, the part in range is paid.
    asked.clear();
    // July has only 0.004 in range, below the 0.005 limit, so it is neither looked up nor listed.
    MonthRevenues months{{{2024, 6}, {150, 50}}, {{2024, 7}, {80, 0.004}}};
    // 432,000 seconds, five full days, after kJuneFirst.
    const std::int64_t june5 = 1'717'606'800;
    auto monthly = evaluate_revenue_tier(lookup, 50, months, kJuneFirst, june5, true);
    ASSERT_EQ(asked.size(), 1u);
    // The middle of June lies after the range, so the date is pulled back to its end. The 150 of
    // the month reaches the tier although the 50 in range would not.
    EXPECT_EQ(asked[0], std::pair(150.0, june5));
    ASSERT_EQ(monthly.months.size(), 1u);
    EXPECT_EQ(monthly.months[0].month, "2024-06");
    EXPECT_EQ(monthly.months[0].pct, 3);
    EXPECT_EQ(monthly.months[0].commission, 1.5);
    EXPECT_EQ(monthly.tier_pct, 3);
    // The unclamped middle of June: 23:59:59 on the 15th at UTC+7.
    asked.clear();
    // A range this wide leaves the clamp without effect: 1,717,174,800 + 2,591,999 / 2 =
    // 1,718,470,799.
    evaluate_revenue_tier(lookup, 50, {{{2024, 6}, {10, 50}}}, 0, std::numeric_limits<std::int64_t>::max(), true);
    EXPECT_EQ(asked[0].second, 1'718'470'799);
    // A month without a tier pays 0 but is listed; revenue of 0.005 or less
    // gives a tier percentage of 0.
    auto none = evaluate_revenue_tier(lookup, 0.004, {{{2024, 6}, {10, 0.006}}}, 0, kJuneLast, true);
    ASSERT_EQ(none.months.size(), 1u);
    EXPECT_EQ(none.months[0].pct, 0);
    EXPECT_EQ(none.tier_pct, 0);
}

TEST(PayoutBookRows, SettingsAndTakeBack) {
    // Despite its name this lookup answers 2 percent for any employee, revenue and date.
    auto no_tier = [](const std::string&) -> TierLookup {
        return [](double, std::int64_t) -> std::optional<double> { return 2.0; };
    };
    PayoutBook book(100, 200);
    book.add_order(std::string("e1"), std::string("An"), "o1", 150, 1000);
    // Date 50 lies before the range, so this order adds neither range revenue nor an invoice. The
    // second name is ignored, as the first booking already set "An".
    book.add_order(std::string("e1"), std::string("Tên sau"), "o2", 50, 400);  // counted in its month only
    // Leaves 1000 - 100 = 900 in range, and 2 percent of that is the 18 expected below.
    book.add_return(std::string("e1"), std::nullopt, 160, 100);
    book.add_product_commission(std::string("e1"), 30);
    book.take_back_product_commission(std::string("e1"), 20);
    book.take_back_product_commission(std::string("nobody"), 5);  // no salesperson, no row
    book.add_order(std::nullopt, std::nullopt, "o3", 150, 500);
    // The group commission of e2 runs 10 - 4 - 2 - 3 = 1, the total expected in the "group_pct"
    // cases.
    book.add_group_commission(std::string("e2"), std::string("Bình"), 10);
    book.take_back_group_commission(std::string("e2"), std::nullopt, 50, 100, 8);   // half of 8
    book.take_back_group_commission(std::string("e2"), std::nullopt, 500, 100, 2);  // at most the whole
    book.take_back_group_commission(std::string("e2"), std::nullopt, -1, 100, 3);   // no cut: the whole
    book.take_back_product_commission(std::string("e2"), 8);                        // never below 0
    book.add_order(std::string("e3"), std::string("Chi"), "o4", 150, 0.004);

    struct Case {
        const char* mode;
        bool single;
        double e1_total, e1_tier, e2_total;
    };
    // e1 has 10 of product and no group commission, e2 has 1 of group and no product commission.
    // Single mode keeps either the total or the tier; the last two cases keep both.
    const Case cases[] = {
        {"product", true, 10, 0, 0},   {"group_pct", true, 0, 0, 1},   {"revenue_tier", true, 0, 18, 0},
        {"product", false, 10, 18, 0}, {"group_pct", false, 0, 18, 1},
    };
    for (const auto& c : cases) {
        PayoutSettings s;
        s.mode = c.mode;
        s.single_mode = c.single;
        s.tier_monthly = false;
        auto rows = book.rows(s, no_tier);
        ASSERT_EQ(rows.size(), 3u) << c.mode;  // e3's 0.004 is left out
        // "_unknown" sorts before "e1" and "e2", which fixes the row positions used below.
        const auto& unknown = rows[0];
        EXPECT_FALSE(unknown.employee_id) << c.mode;
        EXPECT_EQ(unknown.employee_name, "Không gán");
        // Its 500 of revenue would earn 2 percent, but without an employee id no tier is looked
        // up.
        EXPECT_EQ(unknown.tier_pct, 0);
        const auto& e1 = rows[1];
        EXPECT_EQ(e1.employee_name, "An");
        EXPECT_EQ(e1.total_revenue, 900) << c.mode;
        EXPECT_EQ(e1.paid_invoices, 1);
        EXPECT_EQ(e1.total_commission, c.e1_total) << c.mode;
        EXPECT_EQ(e1.tier_commission, c.e1_tier) << c.mode;
        EXPECT_EQ(e1.payout, c.e1_total + c.e1_tier) << c.mode;
        EXPECT_EQ(rows[2].employee_name, "Bình");
        EXPECT_EQ(rows[2].total_commission, c.e2_total) << c.mode;
        EXPECT_EQ(rows[2].commission_mode, c.mode);
    }
}

}  // namespace
}  // namespace mervane::reports
