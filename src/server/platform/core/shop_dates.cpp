/*
 * Turns Unix seconds into day-first text at UTC+7 using integer arithmetic alone, without the C
 * library's time zone state. Both public functions share one helper and differ only in whether the
 * time of day is put in front.
 */
#include "platform/core/shop_dates.hpp"

#include <fmt/format.h>

#include "platform/core/business_time.hpp"

namespace mervane::core {
namespace {

constexpr std::int64_t kShopDaySeconds = 86'400;

// Rounds toward negative infinity, so second -1 falls in day -1 and leaves a time of day of 86399
// rather than a negative one.
std::int64_t shop_dates_floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Calendar text of an instant at UTC+7, or empty outside years 1..9999 (and
// for instants too large to shift).
std::string shop_dates_text(std::int64_t t, bool with_time) {
    std::int64_t shifted = 0;
    if (__builtin_add_overflow(t, kBusinessUtcOffsetSeconds, &shifted)) return {};
    const std::int64_t days = shop_dates_floor_div(shifted, kShopDaySeconds);
    const std::int64_t secs = shifted - days * kShopDaySeconds;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    if (days < -719'162 || days > 2'932'896) return {};  // 0001-01-01 .. 9999-12-31
    // Moves day zero to 1 March of year 0, so a leap day ends its counted year. Day 19782 gives z
    // 739250, era 5, doe 8765, yoe 23, doy 365, then mp 11 and d 29: 29/02/2024.
    std::int64_t z = days + 719'468;
    const std::int64_t era = shop_dates_floor_div(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year counted from March, so they belong to the next calendar
    // year.
    if (m <= 2) ++y;
    if (!with_time) return fmt::format("{:02}/{:02}/{:04}", d, m, y);
    return fmt::format("{:02}:{:02}:{:02} {:02}/{:02}/{:04}", secs / 3600, (secs / 60) % 60, secs % 60, d, m, y);
}

}  // namespace

std::string fmt_date_vn(std::int64_t t) { return shop_dates_text(t, false); }
std::string fmt_datetime_vn(std::int64_t t) { return shop_dates_text(t, true); }

}  // namespace mervane::core
