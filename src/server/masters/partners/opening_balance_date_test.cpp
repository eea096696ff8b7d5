/*
 * Pins the boundary of the opening balance date with fixed instants for "now", so the result does
 * not depend on the day or the time zone of the host.
 */
#include "masters/partners/opening_balance_date.hpp"

#include <gtest/gtest.h>

#include "platform/core/app_error.hpp"

namespace mervane::partners {
namespace {

// 2026-03-10 00:00 at UTC+7 is 2026-03-09 17:00 UTC.
constexpr std::int64_t kDayStart = 1773075600;
constexpr std::int64_t kHour = 3600;

TEST(OpeningBalanceDate, TomorrowAtUtcPlusSevenIsTheFirstRefusedInstant) {
    struct Case {
        std::int64_t now;
        std::optional<std::int64_t> date;
        std::optional<std::int64_t> stored;  // nullopt with refused=false: no date
        bool refused;
    };
    // 23:59:59 of the same day, 1773161999. For a now of kDayStart, adding 25200 seconds gives
    // exactly day 20522, so tomorrow starts at 20523 * 86400 - 25200 = 1773162000, one second
    // after this value.
    const std::int64_t end_of_day = kDayStart + 24 * kHour - 1;
    const Case cases[] = {
        {kDayStart + 10 * kHour, std::nullopt, std::nullopt, false},
        {kDayStart + 10 * kHour, 0, std::nullopt, false},
        {kDayStart + 10 * kHour, -5, std::nullopt, false},
        {kDayStart + 10 * kHour, end_of_day, end_of_day, false},
        {kDayStart + 10 * kHour, end_of_day + 1, std::nullopt, true},
        // 01:00 at UTC+7 is still the day before in UTC: today is the shop's day.
        {kDayStart + 1 * kHour, kDayStart + 12 * kHour, kDayStart + 12 * kHour, false},
        {kDayStart, end_of_day, end_of_day, false},
        {kDayStart - 1, kDayStart, std::nullopt, true},
        {kDayStart - 1, kDayStart - 1, kDayStart - 1, false},
        {kDayStart + 10 * kHour, 1, 1, false},
    };
    for (const auto& c : cases) {
        // The -999 only labels a case without a date in the trace; it is not passed to the
        // function.
        SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.date.value_or(-999)));
        if (c.refused) {
            try {
                check_opening_balance_date(c.date, c.now);
                // Reports a date that was accepted although the case expects a refusal, since the
                // catch block would then not run.
                ADD_FAILURE() << "accepted";
            } catch (const core::AppError& e) {
                EXPECT_EQ(e.kind(), core::AppError::Kind::BadRequest);
                EXPECT_EQ(e.message(), "Ngày xác nhận công nợ đầu kỳ không được ở tương lai");
            }
        } else {
            EXPECT_EQ(check_opening_balance_date(c.date, c.now), c.stored);
        }
    }
}

}  // namespace
}  // namespace mervane::partners
