#pragma once
// The day on which a partner's opening debt was confirmed may not lie after
// today, today being the calendar day at UTC+7 (the shop's clock, whatever
// the host's time zone says).
#include <cstdint>
#include <optional>

namespace mervane::partners {

// No value, 0 or below: no date (never refused). A value at or after 00:00 of
// tomorrow at UTC+7: BadRequest "Ngày xác nhận công nợ đầu kỳ không được ở
// tương lai". Any other value is returned unchanged, time of day kept.
std::optional<std::int64_t> check_opening_balance_date(std::optional<std::int64_t> date, std::int64_t now);
// The same against the present instant.
std::optional<std::int64_t> check_opening_balance_date(std::optional<std::int64_t> date);

}  // namespace mervane::partners
