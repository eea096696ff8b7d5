#pragma once
// Row limits and range ends of the stock reports.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace mervane::handlers::stock_reports_api {

// The end of a date range the query leaves open: every movement is on or
// before it.
inline constexpr std::int64_t kReportRangeOpenEnd = 9'223'372'036'854'775'807;

// The given limit held at the report's maximum, the default when absent. A
// negative limit lists nothing, as 0 does: it never reaches the database,
// which would refuse it.
inline std::int64_t report_row_limit(std::optional<std::int64_t> limit, std::int64_t fallback, std::int64_t maximum) {
    if (!limit) return fallback;
    return std::clamp<std::int64_t>(*limit, 0, maximum);
}

}  // namespace mervane::handlers::stock_reports_api
