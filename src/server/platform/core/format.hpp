#pragma once
// Numbers in user messages and small value helpers shared by the handlers.
// Every message writes numbers the same way: "." between groups of three
// digits, "," before decimals, whole dong for money, at most three decimals
// for quantities.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boost::json {
class value;
}

namespace mervane::core {

// 1234567 -> "1.234.567", -1000 -> "-1.000"; the smallest value is written in full.
std::string format_thousands(int64_t n);

// Whole amount without currency sign, halves away from zero. The magnitude
// saturates at 18.446.744.073.709.551.615 (NaN gives 0); "-" whenever x < 0,
// so -0.4 gives "-0" while -0.0 gives "0".
std::string format_amount(double x);

// Whole dong followed by " ₫"; saturates at the 64-bit signed range, NaN gives "0 ₫".
std::string format_money(double x);

// Integers (within 1e-9) as whole numbers, otherwise at most three decimals
// after ",": 1234567.25 -> "1.234.567,25", -0.25 -> "-0,25", -0.0004 -> "-0".
std::string format_quantity(double x);

// The first n characters (Unicode scalar values, not bytes); never cuts a character.
std::string take_chars(std::string_view text, std::size_t n);

// The text unchanged (untrimmed) when present and not blank; absent otherwise.
std::optional<std::string> non_blank(std::optional<std::string> text);

std::optional<std::string> opt_str_to_owned(std::optional<std::string_view> text);

// The warehouse of a document line; an empty text counts as given. Throws
// AppError::bad_request("Mỗi dòng hàng phải chọn kho") when absent.
std::string require_line_warehouse(std::optional<std::string> warehouse);

// The given id unchanged (an empty text counts as given), else a new ULID.
std::string id_or_new_ulid(std::optional<std::string> id);

// A JSON number as a 64-bit integer: integers as they are (above the range:
// the largest value), fractions and exponents truncated toward zero and
// saturated. Absent (nullptr) and every non-number (a string of digits too) give absent.
std::optional<int64_t> json_i64(const boost::json::value* value);

}  // namespace mervane::core
