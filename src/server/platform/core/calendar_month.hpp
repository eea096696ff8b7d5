#pragma once
// The calendar month of an instant at a fixed offset from UTC. Accounting
// months and document numbers use UTC+7. The proleptic
// Gregorian calendar is used in both directions from 1970, so old dates work
// and far-away ones are refused instead of wrapping.
#include <cstdint>
#include <optional>

#include "platform/core/business_time.hpp"

namespace mervane::core {

struct YearMonth {
    std::int32_t year = 0;
    std::int32_t month = 0;  // 1..12
    bool operator==(const YearMonth&) const = default;
};

// The month of `epoch_seconds + offset_seconds` read as a UTC instant; absent
// when the year falls outside ±262,143 (hundreds of millennia away) or the
// shift itself does not fit 64 bits.
std::optional<YearMonth> calendar_month(std::int64_t epoch_seconds, std::int64_t offset_seconds) noexcept;

}  // namespace mervane::core
