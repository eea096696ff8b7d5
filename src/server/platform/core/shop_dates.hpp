#pragma once
// Dates and times as the shop reads them on paper: at UTC+7, day first.
#include <cstdint>
#include <string>

namespace mervane::core {

// "%d/%m/%Y" and "%H:%M:%S %d/%m/%Y" at UTC+7; empty outside the calendar.
std::string fmt_date_vn(std::int64_t t);
std::string fmt_datetime_vn(std::int64_t t);

}  // namespace mervane::core
