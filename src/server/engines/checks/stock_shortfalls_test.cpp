/*
 * Table tests of the balance walk and the message formatting, with literal inputs and no database.
 */
#include "engines/checks/stock_shortfalls.hpp"

#include <gtest/gtest.h>

namespace mervane::checks {
namespace {

TEST(StockShortfalls, WalkOfTheRunningBalance) {
    using Entries = std::vector<std::pair<std::size_t, double>>;
    // want is empty when no shortfall is expected; otherwise it holds the entries, the first
    // crossing and the deepest deficit. In the dust row the balance after the second movement is
    // -0.0000005, within the tolerance, so only the third movement is an entry, yet the deficit
    // still includes the dust.
    struct Case {
        const char* name;
        std::vector<double> ledger;
        double floor;
        std::optional<LotShortfall> want;
    } cases[] = {
        {"third movement takes it to -2", {10, -4, -8}, 0, LotShortfall{Entries{{2, 2}}, 2, 2}},
        {"short twice", {5, -8, 10, -9}, 0, LotShortfall{Entries{{1, 3}, {3, 2}}, 1, 3}},
        {"down to the floor exactly", {-5}, -5, std::nullopt},
        {"within the tolerance of the floor", {-5.0000005}, -5, std::nullopt},
        {"below the floor, counted against zero", {-6}, -5, LotShortfall{Entries{{0, 6}}, 0, 6}},
        {"empty ledger", {}, 0, std::nullopt},
        {"never below", {3, -3, 1}, 0, std::nullopt},
        {"dust is no entry", {1, -1.0000005, -2}, 0, LotShortfall{Entries{{2, 2}}, 2, 2.0000005}},
        {"entries before the first crossing are dropped", {-3, 3, -4}, -3, LotShortfall{Entries{{2, 4}}, 2, 4}},
    };
    for (const auto& c : cases) {
        auto got = find_stock_shortfalls(c.ledger, c.floor);
        // The presence and size checks stop the test on a mismatch, because the lines after them
        // dereference both results and index both lists.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->first_negative, c.want->first_negative) << c.name;
        EXPECT_NEAR(got->max_deficit, c.want->max_deficit, 1e-12) << c.name;
        ASSERT_EQ(got->entries.size(), c.want->entries.size()) << c.name;
        for (std::size_t i = 0; i < got->entries.size(); ++i) {
            EXPECT_EQ(got->entries[i].first, c.want->entries[i].first) << c.name;
            EXPECT_NEAR(got->entries[i].second, c.want->entries[i].second, 1e-9) << c.name;
        }
    }
    // The running balances are 10, -2, 3 and 2, so the low is the passing -2 and not the closing
    // 2.
    EXPECT_EQ(ledger_low({{10, 0, "", ""}, {-12, 0, "", ""}, {5, 0, "", ""}, {-1, 0, "", ""}}), -2);
    EXPECT_EQ(ledger_low({{1, 0, "", ""}}), 0);
}

TEST(StockShortfalls, MessageNumbersAndDates) {
    // Each value goes through both formatters, which differ only in the grouping dots. -0.0004
    // rounds to a negative zero and must lose its sign.
    struct Q {
        double x;
        const char* grouped;
        const char* plain;
    } qs[] = {
        {1234.5, "1.234,5", "1234,5"},
        {1000, "1.000", "1000"},
        {-0.25, "-0,25", "-0,25"},
        {2.0004, "2", "2"},
        {1234567.891, "1.234.567,891", "1234567,891"},
        {0.0004, "0", "0"},
        {-0.0004, "0", "0"},
        {-1234.5678, "-1.234,568", "-1234,568"},
        {1.0005, "1,001", "1,001"},
        {5.5, "5,5", "5,5"},
    };
    for (const auto& q : qs) {
        EXPECT_EQ(format_qty(q.x), q.grouped) << q.x;
        EXPECT_EQ(format_plain_qty(q.x), q.plain) << q.x;
    }
    // Adding seven hours gives 1709596800, exactly 19787 days, so this is the first second of
    // 05/03/2024 in local time and the next case, one second less, is still the day before.
    EXPECT_EQ(movement_day_text(1709571600), "05/03/2024");
    EXPECT_EQ(movement_day_text(1709571599), "04/03/2024");
    EXPECT_EQ(movement_day_text(0), "đầu kỳ");
    EXPECT_EQ(movement_day_text(-86400), "đầu kỳ");
}

}  // namespace
}  // namespace mervane::checks
