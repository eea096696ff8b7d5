#include "masters/partners/opening_balance_date.hpp"

#include "auth/tokens.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/business_time.hpp"

namespace mervane::partners {

namespace {
constexpr std::int64_t kDay = 86400;

// Floor division: instants before 1970 still fall on the right day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

std::optional<std::int64_t> check_opening_balance_date(std::optional<std::int64_t> date, std::int64_t now) {
    if (!date || *date <= 0) return std::nullopt;
    // 00:00 of tomorrow at UTC+7, as a UTC instant.
    const std::int64_t tomorrow =
        (floor_div(now + core::kBusinessUtcOffsetSeconds, kDay) + 1) * kDay - core::kBusinessUtcOffsetSeconds;
    if (*date >= tomorrow) throw core::AppError::bad_request("Ngày xác nhận công nợ đầu kỳ không được ở tương lai");
    return date;
}

std::optional<std::int64_t> check_opening_balance_date(std::optional<std::int64_t> date) {
    return check_opening_balance_date(date, auth::unix_now());
}

}  // namespace mervane::partners
