#pragma once
// The small pieces every report answer is made with: the final rounding of
// its numbers, typed column reads that give defaults instead of errors, and
// the Unix-second bounds of business days and months.
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mervane::db {
class Row;
}

namespace mervane::core {

// Rounds every float of an answer by the key it stands under: a key that,
// lower-cased, contains a price, cost, rate or quantity word keeps 4 decimals,
// any other float becomes whole dong; halves away from zero, NaN and
// infinities 0, -0 written as 0, a float that overflows when scaled null.
// Integers, texts and flags never change. Items of an array take the array's key.
void round_json_numbers(boost::json::value& value, std::string_view key);
// A money figure of an answer as round_json_numbers rounds it: whole dong,
// halves away from zero, NaN and infinities 0, never -0.
double round_whole_dong(double x) noexcept;
// A quantity, price or rate of an answer as round_json_numbers rounds it: 4
// decimals, halves away from zero, NaN and infinities 0, never -0; nothing
// (written null) when scaling it overflows.
std::optional<double> round_four_decimals(double x) noexcept;
// The last step of every report answer.
boost::json::value round_report_values(boost::json::value value);
// Every float equal to zero becomes +0, at every depth.
void clear_negative_zero(boost::json::value& value);

// Typed reads of a result column by name: NULL or a value of another type
// give the default, never an error; a column the statement lacks throws.
// Report SQL casts what it reads (::FLOAT8, ::BIGINT, ::INT, ::TEXT) so the
// value arrives.
double row_f64(const db::Row& row, std::string_view column);
std::int64_t row_i64(const db::Row& row, std::string_view column);
std::int32_t row_i32(const db::Row& row, std::string_view column);
std::string row_string(const db::Row& row, std::string_view column);
std::optional<std::int64_t> row_opt_i64(const db::Row& row, std::string_view column);
std::optional<std::string> row_opt_string(const db::Row& row, std::string_view column);

struct CivilDate {
    std::int64_t year = 0;
    std::int32_t month = 0;  // 1..12
    std::int32_t day = 0;    // 1..31
    bool operator==(const CivilDate&) const = default;
};

// The calendar date of an instant at a fixed offset; absent at the far ends
// of the calendar.
std::optional<CivilDate> civil_date_at(std::int64_t epoch_seconds, std::int64_t offset_seconds) noexcept;
// "YYYY-MM-DD".
std::string format_civil_date(const CivilDate& date);
// The first and the last second of a date in a fixed offset; a bound that
// cannot be represented is 0.
std::pair<std::int64_t, std::int64_t> day_bounds(std::int64_t offset_seconds, const CivilDate& date) noexcept;
// [start, next start) of a month at UTC+7; BadRequest "Năm/tháng không hợp
// lệ" for a month outside 1..12 or a year outside the calendar.
std::pair<std::int64_t, std::int64_t> month_bounds(std::int32_t year, std::int32_t month);

}  // namespace mervane::core
