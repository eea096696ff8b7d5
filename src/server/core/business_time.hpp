#pragma once
// The shop's clock: dates are stored as UTC seconds, business days and months
// are read at UTC+7 all year (no daylight saving). Every day boundary, month
// and printed local time uses this one offset.
#include <cstdint>

namespace mervane::core {

inline constexpr std::int64_t kBusinessUtcOffsetSeconds = 25'200;

}  // namespace mervane::core
