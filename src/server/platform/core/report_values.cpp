/*
 * Walks JSON trees to round or normalise their floats in place, reads typed values out of database
 * rows, and converts between Unix seconds and civil days or months. The rounding recursion carries
 * the nearest object key down to a float, where a word list picks four decimals or whole numbers.
 * The row readers share one template that turns NULL and conversion errors into absence, to which
 * some readers add a default. The date functions do their arithmetic with overflow or range checks
 * first, so an unrepresentable result comes back as absence, zero or an exception depending on the
 * function.
 */
#include "platform/core/report_values.hpp"

#include <boost/json/value.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/core/app_error.hpp"
#include "platform/core/calendar_month.hpp"
#include "platform/core/civil_days.hpp"
#include "platform/db/error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/result.hpp"

namespace mervane::core {
namespace {

// Matched as substrings of the lower-cased key, underscores included: "count_shortage_value"
// matches "shortage", while "avgCost" becomes "avgcost", which does not contain "avg_cost". A new
// word here changes the rounding of every key that happens to contain it.
constexpr std::array<std::string_view, 15> kFourDecimalWords = {
    // prices and costs
    "avg_cost", "unit_cost", "unit_price", "cost_price", "price",
    // rates
    "pct", "margin", "percent", "ratio", "rate", "factor",
    // quantities
    "qty", "quantity", "stock", "shortage"};

// Lower-cases ASCII letters only, so the result does not depend on the process locale. An empty
// key contains none of the words and gives false.
bool report_key_keeps_decimals(std::string_view key) {
    std::string lower(key);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view word : kFourDecimalWords) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

void round_report_float(boost::json::value& v, std::string_view key) {
    double x = v.get_double();
    if (!report_key_keeps_decimals(key)) {
        v = round_whole_dong(x);
        return;
    }
    // Scaling can overflow even for a finite input, and JSON has no infinity, so that case is
    // stored as null.
    if (const auto r = round_four_decimals(x))
        v = *r;
    else
        v = nullptr;
}

constexpr std::int64_t kDaySeconds = 86'400;

// The month is checked before it indexes the table of lengths. Centuries are leap years only when
// divisible by 400: 29 February passes for 2000 and fails for 1900.
bool report_date_valid(const CivilDate& date) {
    if (date.month < 1 || date.month > 12 || date.day < 1) return false;
    static constexpr std::array<int, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int length = lengths[static_cast<std::size_t>(date.month - 1)];
    bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    if (date.month == 2 && leap) length = 29;
    return date.day <= length;
}

// The year range of the calendar everywhere else in the program.
constexpr std::int64_t kReportYearLimit = 262'143;

}  // namespace

double round_whole_dong(double x) noexcept {
    const double r = std::isfinite(x) ? std::round(x) : 0.0;
    // Rounding -0.4 gives -0, which compares equal to 0 and is replaced here by a positive zero.
    return r == 0 ? 0.0 : r;  // also -0
}

// For 1.23456 the scaled value 12345.6 rounds to 12346 and comes back as 1.2346. A NaN or infinite
// input is turned into 0 before the overflow test, so it never yields an absent result.
std::optional<double> round_four_decimals(double x) noexcept {
    double r = std::isfinite(x) ? std::round(x * 10000) / 10000 : 0.0;
    if (r == 0) r = 0.0;                         // also -0
    if (!std::isfinite(r)) return std::nullopt;  // only x * 10000 overflowing gets here
    return r;
}

void round_json_numbers(boost::json::value& value, std::string_view key) {
    switch (value.kind()) {
        case boost::json::kind::double_: round_report_float(value, key); break;
        case boost::json::kind::array:
            for (auto& item : value.get_array()) round_json_numbers(item, key);
            break;
        case boost::json::kind::object:
            // Each member brings its own key, replacing the inherited one: a float at "stock":
            // {"x": ...} is judged by "x", not by "stock".
            for (auto& member : value.get_object()) round_json_numbers(member.value(), member.key());
            break;
        default: break;
    }
}

boost::json::value round_report_values(boost::json::value value) {
    // The root has no key, so a bare float, or one in a root array, is rounded to a whole number.
    round_json_numbers(value, "");
    return value;
}

void clear_negative_zero(boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::double_:
            // -0.0 == 0 holds, so both zeros are overwritten with +0. Integers are of another kind
            // and keep their type.
            if (value.get_double() == 0) value = 0.0;
            break;
        case boost::json::kind::array:
            for (auto& item : value.get_array()) clear_negative_zero(item);
            break;
        case boost::json::kind::object:
            for (auto& member : value.get_object()) clear_negative_zero(member.value());
            break;
        default: break;
    }
}

namespace {

// The column lookup stays outside the try block so that its exception reaches the caller; only a
// db::Error raised while converting the value becomes an absent result.
template <class T> std::optional<T> report_column(const db::Row& row, std::string_view column) {
    // A column the statement lacks is the code's fault and fails the report.
    const int index = row.column_index(column);
    if (row.is_null(index)) return std::nullopt;
    try {
        return row.get<T>(index);
    } catch (const db::Error&) {
        return std::nullopt;  // a stored value of another type never fails a report
    }
}

}  // namespace

double row_f64(const db::Row& row, std::string_view column) { return report_column<double>(row, column).value_or(0.0); }
std::int64_t row_i64(const db::Row& row, std::string_view column) {
    return report_column<std::int64_t>(row, column).value_or(0);
}
std::int32_t row_i32(const db::Row& row, std::string_view column) {
    return report_column<std::int32_t>(row, column).value_or(0);
}
std::string row_string(const db::Row& row, std::string_view column) {
    return report_column<std::string>(row, column).value_or(std::string());
}
std::optional<std::int64_t> row_opt_i64(const db::Row& row, std::string_view column) {
    return report_column<std::int64_t>(row, column);
}
std::optional<std::string> row_opt_string(const db::Row& row, std::string_view column) {
    return report_column<std::string>(row, column);
}

// Counts local days since 1970 and subtracts the day number of the first of the month. With offset
// 25200, instant -25201 is local second -1: day -1, December 1969 starts at day -31, so the day is
// 31.
std::optional<CivilDate> civil_date_at(std::int64_t epoch_seconds, std::int64_t offset_seconds) noexcept {
    auto month = core::calendar_month(epoch_seconds, offset_seconds);
    if (!month) return std::nullopt;
    std::int64_t local = epoch_seconds + offset_seconds;  // calendar_month checked the sum
    // Division truncates toward zero, so a negative remainder needs one day less to round down.
    std::int64_t days = local / kDaySeconds - (local % kDaySeconds < 0 ? 1 : 0);
    std::int64_t first = core::days_from_civil(month->year, month->month, 1);
    return CivilDate{month->year, month->month, static_cast<std::int32_t>(days - first + 1)};
}

std::string format_civil_date(const CivilDate& date) {
    // Large enough for the longest 64-bit year and two 32-bit fields with dashes and terminator,
    // so n is the full length and never exceeds the buffer.
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
    return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Both bounds are inclusive. For 1 March 2024 at offset 25200, midnight 1709251200 gives
// 1709226000 to 1709312399.
std::pair<std::int64_t, std::int64_t> day_bounds(std::int64_t offset_seconds, const CivilDate& date) noexcept {
    if (!report_date_valid(date) || date.year < -kReportYearLimit || date.year > kReportYearLimit) return {0, 0};
    std::int64_t midnight = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    const std::int64_t days = core::days_from_civil(date.year, date.month, date.day);
    if (__builtin_mul_overflow(days, kDaySeconds, &midnight)) return {0, 0};
    bool start_bad = __builtin_sub_overflow(midnight, offset_seconds, &start);
    bool end_bad = start_bad || __builtin_add_overflow(start, kDaySeconds - 1, &end);
    if (start_bad) {
        // The day starts beyond the i64 range; its end might still fit.
        std::int64_t shifted = 0;
        // Adds the day's length before subtracting the offset, so the intermediate start that
        // overflowed is never needed.
        if (!__builtin_add_overflow(midnight, kDaySeconds - 1, &shifted) &&
            !__builtin_sub_overflow(shifted, offset_seconds, &end)) {
            end_bad = false;
        }
    }
    return {start_bad ? 0 : start, end_bad ? 0 : end};
}

// Takes the last second of the previous month and of this one and adds 1 to each, so consecutive
// months share a boundary with no gap or overlap.
std::pair<std::int64_t, std::int64_t> month_bounds(std::int32_t year, std::int32_t month) {
    constexpr std::int64_t kOutOfCalendar = std::numeric_limits<std::int64_t>::max() - 1;
    auto refuse = [] { return core::AppError::bad_request("Năm/tháng không hợp lệ"); };
    if (month < 1 || month > 12) throw refuse();
    // The month before, as period_end_epoch takes it; January of the first
    // year of the 32-bit range has no month before it to name.
    std::int64_t prev_year = month == 1 ? std::int64_t{year} - 1 : year;
    std::int32_t prev_month = month == 1 ? 12 : month - 1;
    // The year was widened to 64 bits so that subtracting 1 could not overflow; this check must
    // precede the narrowing cast below.
    if (prev_year < std::numeric_limits<std::int32_t>::min()) throw refuse();
    std::int64_t before = db::period_end_epoch(static_cast<std::int32_t>(prev_year), prev_month);
    std::int64_t last = db::period_end_epoch(year, month);
    // Refused before the additions, so this marker value is never returned as a bound.
    if (before == kOutOfCalendar || last == kOutOfCalendar) throw refuse();
    return {before + 1, last + 1};
}

}  // namespace mervane::core
