#pragma once
#include <cstdint>

namespace mervane::core {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (era
// arithmetic: exact for every year the program can write, before 1970 too).
// Month 1..12 and a day of that month.
constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) noexcept {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

}  // namespace mervane::core
