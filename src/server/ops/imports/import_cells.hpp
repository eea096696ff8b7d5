#pragma once
// Spreadsheet cells as the import screens send them: whatever JSON value the
// browser read out of the sheet (text, number, boolean, nothing). The readers
// here give each cell the meaning a Vietnamese clerk typed into it: digit
// grouping with either mark, currency words, percent signs, yes/no words in
// both languages, five date layouts and the sheet's own day serials.
#include <boost/json/value.hpp>

#include "platform/core/amount_bounds.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::imports {

// Absent and JSON null read the same: no value.
using Cell = std::optional<boost::json::value>;

// Trimmed text; numbers as plain decimals (never an exponent), booleans as
// "true"/"false", arrays and objects as their compact JSON. Blank: none.
std::optional<std::string> cell_text(const Cell& cell);

// A reading that either gives a value, gives nothing (empty cell), or names
// the text that could not be read.
template <class T> struct CellReading {
    std::optional<T> value;
    std::optional<std::string> offending;
};

CellReading<double> cell_number(const Cell& cell);
// "1.500.000 ₫", "1,5", "10%" and the like; none for anything else.
std::optional<double> parse_money_text(std::string_view text);
// "1.234.567" grouped by '.', "12.5" not.
bool is_digit_grouped(std::string_view text, char separator);

// "{label}: '{text}' vượt giới hạn (tối đa ±10^15)": a figure beyond the
// bound of its kind (platform/core/amount_bounds.hpp), none when it fits.
std::optional<std::string> amount_cell_refusal(std::string_view label, std::string_view text, double value,
                                               core::AmountKind kind);

// The labelled number fields: a bad cell pushes its message onto `errors`
// and leaves the field empty. A number beyond the bound of `kind` is a bad
// cell too.
std::optional<double> parse_number_cell(const Cell& cell, std::string_view label, bool negatives_allowed,
                                        std::vector<std::string>& errors,
                                        core::AmountKind kind = core::AmountKind::money);
std::optional<double> parse_non_negative_cell(const Cell& cell, std::string_view label,
                                              std::vector<std::string>& errors,
                                              core::AmountKind kind = core::AmountKind::money);

CellReading<bool> parse_yes_no_cell(const Cell& cell);
std::optional<bool> parse_yes_no_field(const Cell& cell, std::string_view label, std::vector<std::string>& errors);

// A calendar day as midnight UTC in Unix seconds: a sheet serial (1 is
// 31/12/1899) or text in d/m/Y, d-m-Y, d.m.Y, Y-m-d or Y/m/d.
CellReading<std::int64_t> parse_date_cell(const Cell& cell);

// The shortest plain decimal that reads back as the same double, never in
// exponent form: 24, 0.5, 0.0000001.
std::string shortest_decimal(double x);

// The JSON text of a value, as messages quote it.
std::string cell_json_text(const boost::json::value& value);

// The refusal of a cell no row may keep: "Có ô chứa ký tự NUL (\0) — xoá
// ký tự đó rồi nhập lại" for a text holding a NUL, "Mã tối đa 50 ký tự" for a
// code cell (`is_code`) longer than that; none for any other cell.
std::optional<std::string> unreadable_cell(const Cell& cell, bool is_code);

// The refusal of a tax code cell that is not a Vietnamese tax code: ten
// digits, ten digits, "-" and three (a branch), or twelve digits (a person's
// identity number). Mostly a code typed into a number cell, which lost its
// leading 0. None for a blank cell or a well-formed code.
std::optional<std::string> tax_code_refusal(const Cell& cell);

enum class DuplicateMode { skip, update };
// Absent, null or blank: skip; exactly "update" or "skip" after trimming;
// anything else BadRequest.
DuplicateMode parse_on_duplicate(const std::optional<std::string>& text);

}  // namespace mervane::imports
