#pragma once
// The shop's clock: dates are stored as UTC seconds, business days and months
// are read at UTC+7 all year (no daylight saving). Every day boundary, month
// and printed local time uses this one offset.
#include <cstdint>
#include <limits>

namespace mervane::core {

inline constexpr std::int64_t kBusinessUtcOffsetSeconds = 25'200;

// Midnight at UTC+7 of the day holding `now`, in Unix seconds; exact for
// every 64-bit instant (the result is clamped to the 64-bit range).
constexpr std::int64_t start_of_business_day(std::int64_t now) noexcept {
    constexpr __int128 offset = kBusinessUtcOffsetSeconds, day = 86'400;
    const __int128 shifted = __int128(now) + offset;
    __int128 days = shifted / day;
    if (shifted % day < 0) --days;  // floor, also before 1970
    const __int128 start = days * day - offset;
    constexpr __int128 lo = std::numeric_limits<std::int64_t>::min();
    constexpr __int128 hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(start < lo ? lo : start > hi ? hi : start);
}

}  // namespace mervane::core
