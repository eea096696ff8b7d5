#include "platform/core/calendar_month.hpp"

namespace mervane::core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kYearLimit = 262'143;

// Floor division: -1 second is the last second of the day before the epoch.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::optional<YearMonth> calendar_month(std::int64_t epoch_seconds, std::int64_t offset_seconds) noexcept {
    std::int64_t local = 0;
    if (__builtin_add_overflow(epoch_seconds, offset_seconds, &local)) return std::nullopt;
    // Days since 1970-01-01 to a civil date (era-based: every 400 years repeat).
    const std::int64_t days = floor_div(local, kSecondsPerDay) + 719'468;
    const std::int64_t era = floor_div(days, 146'097);
    const std::int64_t doe = days - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < -kYearLimit || year > kYearLimit) return std::nullopt;
    return YearMonth{static_cast<std::int32_t>(year), static_cast<std::int32_t>(month)};
}

}  // namespace mervane::core
