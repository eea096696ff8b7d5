#pragma once
// Texts of the commission rule and KPI tier refusals: the dates and numbers
// the overlap messages show, written the same way for every 64-bit instant
// and every double.
#include <cstdint>
#include <optional>
#include <string>

namespace mervane::commissions {

// "%d/%m/%Y" of the business day (UTC+7); an instant whose day lies outside
// the calendar is written as its plain seconds, so a message never loses it.
std::string format_date_vn(std::int64_t instant);

// The shortest decimal text that reads back as the same double: "." as the
// decimal mark, no grouping, never an exponent (5 -> "5", 2.5 -> "2.5",
// 1e20 -> "100000000000000000000"). Non-finite values write "0".
std::string plain_number_text(double x);

// The refusal of a rule window that meets an existing rule of the same target.
std::string commission_overlap_message(bool group_target, const std::string& commission_type, double value,
                                       std::int64_t valid_from, std::optional<std::int64_t> valid_to);

// The refusal of a KPI tier whose window meets another of the same employee
// and threshold.
std::string kpi_overlap_message(double pct, std::int64_t valid_from, std::optional<std::int64_t> valid_to);

}  // namespace mervane::commissions
