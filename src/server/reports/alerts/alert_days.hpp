#pragma once
// The day window of the alert routes.
#include <cstdint>
#include <optional>

namespace mervane::handlers::alerts_api {

// Absent: 30 days; below 1: 1 day; above a million days (2,700 years, far
// past any useful window): a million, so that now ± days × 86,400 always
// fits 64 bits.
std::int64_t alert_days(std::optional<std::int64_t> days) noexcept;

}  // namespace mervane::handlers::alerts_api
