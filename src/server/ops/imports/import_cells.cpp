/*
 * Turns one spreadsheet cell, held as an optional JSON value, into text, a number, a yes or no, or
 * a day, and words the Vietnamese message when it cannot. The value readers give an empty result
 * for a blank cell and hand back the offending text of an unreadable one; the labelled field
 * functions sit on top and turn that text into an entry in the caller's error list. Money text
 * loses its spaces and currency words, then has its decimal mark chosen, then must pass a strict
 * decimal grammar. No state is kept between calls.
 */
#include "ops/imports/import_cells.hpp"

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/core/app_error.hpp"
#include "platform/core/text_bounds.hpp"
#include "platform/core/unicode_case.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::imports {
namespace {

// Drops Unicode spaces inside the text as well as at its ends, because sheets group digits with
// them: "5 000 000" becomes "5000000".
std::string import_without_spaces(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (std::size_t n = core::unicode_space_at_front(s.substr(i))) {
            i += n;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

// The search resumes where the erased token began, so two tokens in a row both go. The token must
// not be empty: an empty one would be found at the same place for ever.
void import_erase_all(std::string& s, std::string_view token) {
    for (auto pos = s.find(token); pos != std::string::npos; pos = s.find(token, pos)) s.erase(pos, token.size());
}

bool import_all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Optional sign, digits with an optional point, optional exponent; the
// strict grammar keeps "inf", "nan" and hexadecimal out of the number reader.
std::optional<double> import_plain_decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counted on both sides of the point together, so ".5" passes while a lone "." has no digits
    // and is refused.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!import_all_digits(s.substr(i))) return std::nullopt;
        i = s.size();
    }
    if (i != s.size()) return std::nullopt;
    std::string_view text = s;
    // from_chars takes a leading minus but no plus, so "+5" must lose its sign to read as 5.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The grammar lets "1e400" through, but it does not fit a double and from_chars reports it out
    // of range, so it ends as no value rather than infinity.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::string shortest_decimal(double x) {
    // Fixed notation is long at the extremes: 309 digits for the largest double, over 320 places
    // for the smallest. Both fit in 400.
    std::array<char, 400> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed);
    if (ec != std::errc{}) return fmt::format("{}", x);
    return std::string(buf.data(), end);
}

namespace {

// Midnight UTC in seconds: 15/03/2024 is day 19797 from 1970, and times 86400 that is 1710460800.
// The 1900 floor turns away two-digit years, since "24" would mean the year 24; ok() turns away
// days such as 31/02.
std::optional<std::int64_t> import_epoch_of(int year, int month, int day) {
    if (year < 1900) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) return std::nullopt;
    return static_cast<std::int64_t>(std::chrono::sys_days(ymd).time_since_epoch().count()) * 86400;
}

std::optional<int> import_small_number(std::string_view s, std::size_t max_digits) {
    if (!import_all_digits(s) || s.size() > max_digits) return std::nullopt;
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// One layout: three numbers split by `sep`, the year first or last.
std::optional<std::int64_t> import_date_in_layout(std::string_view word, char sep, bool year_first) {
    std::array<std::string_view, 3> parts;
    std::size_t n = 0, start = 0;
    // Runs one step past the last character so that the end closes the final part as a separator
    // would.
    for (std::size_t i = 0; i <= word.size(); ++i) {
        if (i == word.size() || word[i] == sep) {
            if (n == 3) return std::nullopt;
            parts[n++] = word.substr(start, i - start);
            start = i + 1;
        }
    }
    if (n != 3) return std::nullopt;
    const auto year = import_small_number(year_first ? parts[0] : parts[2], 4);
    const auto month = import_small_number(parts[1], 2);
    const auto day = import_small_number(year_first ? parts[2] : parts[0], 2);
    if (!year || !month || !day) return std::nullopt;
    return import_epoch_of(*year, *month, *day);
}

std::optional<double> import_json_number(const boost::json::value& v) {
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    if (v.is_double()) return v.get_double();
    return std::nullopt;
}

}  // namespace

std::string cell_json_text(const boost::json::value& value) {
    if (value.is_double()) {
        std::array<char, 64> buf{};
        auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value.get_double());
        std::string text(buf.data(), ec == std::errc{} ? end : buf.data());
        // A whole double gets ".0" back, so 12.0 is not quoted like the integer 12. The "n" in the
        // set leaves "inf" and "nan" alone.
        if (text.find_first_of(".en") == std::string::npos) text += ".0";
        return text;
    }
    return boost::json::serialize(value);
}

std::optional<std::string> unreadable_cell(const Cell& cell, bool is_code) {
    if (!cell || !cell->is_string()) return std::nullopt;
    const std::string_view text(cell->get_string());
    if (text.find('\0') != std::string_view::npos)
        return std::string("Có ô chứa ký tự NUL (\\0) — xoá ký tự đó rồi nhập lại");
    // The limit applies to characters of the trimmed text rather than to bytes, so an accented
    // letter such as "ộ" does not count as three.
    if (is_code && core::utf8_chars(core::trimmed(text)) > core::kMaxCodeChars)
        return std::string(core::text_bound_refusal(core::TextKind::code));
    return std::nullopt;
}

// Works on cell_text(), so a number cell is judged by its digits: 0101234567 typed into a number
// cell arrives as 101234567, nine digits, and is refused.
std::optional<std::string> tax_code_refusal(const Cell& cell) {
    const auto text = cell_text(cell);
    if (!text) return std::nullopt;
    const auto digits = [&](std::size_t from, std::size_t count) {
        return text->size() >= from + count && std::all_of(text->begin() + static_cast<std::ptrdiff_t>(from),
                                                           text->begin() + static_cast<std::ptrdiff_t>(from + count),
                                                           [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::size_t n = text->size();
    if ((n == 10 && digits(0, 10)) || (n == 12 && digits(0, 12)) ||
        (n == 14 && digits(0, 10) && (*text)[10] == '-' && digits(11, 3)))
        return std::nullopt;
    return fmt::format("Mã số thuế '{}' không hợp lệ — cần 10 chữ số, 10 chữ số-3 chữ số hoặc 12 chữ số; ô dạng số "
                       "làm mất số 0 đầu thì định dạng ô là Văn bản rồi ghi lại",
                       *text);
}

std::optional<std::string> cell_text(const Cell& cell) {
    if (!cell || cell->is_null()) return std::nullopt;
    const auto& v = *cell;
    if (v.is_string()) {
        auto text = core::trimmed(std::string_view(v.get_string()));
        if (text.empty()) return std::nullopt;
        return text;
    }
    if (v.is_int64()) return std::to_string(v.get_int64());
    if (v.is_uint64()) return std::to_string(v.get_uint64());
    if (v.is_double()) {
        const double x = v.get_double();
        // Whole doubles go through an integer, which turns 12.0 into "12" and -0.0 into "0", where
        // shortest_decimal would keep the minus. The bound keeps the cast in range; larger values
        // take the path below.
        if (std::fabs(x) < 1e15 && x == std::trunc(x)) return std::to_string(static_cast<std::int64_t>(x));
        return shortest_decimal(x);
    }
    if (v.is_bool()) return std::string(v.get_bool() ? "true" : "false");
    return boost::json::serialize(v);
}

// The first piece may have one to three digits and the later ones must have exactly three:
// "1.234.567" passes, "1234.567" fails on its first piece.
bool is_digit_grouped(std::string_view text, char separator) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    std::size_t pieces = 0, start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i != text.size() && text[i] != separator) continue;
        const auto piece = text.substr(start, i - start);
        if (!import_all_digits(piece)) return false;
        if (pieces == 0 ? piece.size() > 3 : piece.size() != 3) return false;
        ++pieces;
        start = i + 1;
    }
    return pieces >= 2;
}

std::optional<double> parse_money_text(std::string_view raw) {
    std::string s = import_without_spaces(raw);
    // Longer tokens come first: taking out "Đ" before "VNĐ" would strand "VN" and spoil the
    // number. Matching is exact, so "Vnd" stays and the text is refused. The percent sign is
    // dropped without dividing: "10%" is 10.
    for (std::string_view token : {"VNĐ", "VND", "vnđ", "vnd", "₫", "đ", "Đ", "%"}) import_erase_all(s, token);
    if (s.empty()) return std::nullopt;
    const auto dot = s.rfind('.');
    const auto comma = s.rfind(',');
    const auto drop = [&s](char c) { std::erase(s, c); };
    // With both marks present the later one is the decimal point and the other groups digits:
    // "1.234,56" and "1,234.56" both give 1234.56.
    if (dot != std::string::npos && comma != std::string::npos) {
        if (comma > dot) {
            drop('.');
            std::replace(s.begin(), s.end(), ',', '.');
        } else {
            drop(',');
        }
    } else if (comma != std::string::npos) {
        // One kind of mark is read as grouping when the pieces fit that shape, so "0,500" is 500
        // while "1,5" is 1.5. "1,2,3" does not fit and becomes "1.2.3", which the decimal grammar
        // refuses.
        if (is_digit_grouped(s, ','))
            drop(',');
        else
            std::replace(s.begin(), s.end(), ',', '.');
    } else if (dot != std::string::npos) {
        if (is_digit_grouped(s, '.')) drop('.');
    }
    return import_plain_decimal(s);
}

// Both fields empty means a blank cell, which callers must tell apart from an unreadable one. JSON
// numbers are taken as they are; text goes through the money reader.
CellReading<double> cell_number(const Cell& cell) {
    if (!cell || cell->is_null()) return {};
    if (auto n = import_json_number(*cell)) return {n, std::nullopt};
    if (cell->is_string()) {
        auto text = core::trimmed(std::string_view(cell->get_string()));
        if (text.empty()) return {};
        if (auto n = parse_money_text(text)) return {n, std::nullopt};
        return {std::nullopt, std::move(text)};
    }
    return {std::nullopt, cell_json_text(*cell)};
}

// The bounds in the message are written out here while the check uses the core function, so the
// two must be changed together.
std::optional<std::string> amount_cell_refusal(std::string_view label, std::string_view text, double value,
                                               core::AmountKind kind) {
    if (core::within_amount_bound(value, kind)) return std::nullopt;
    return fmt::format("{}: '{}' vượt giới hạn (tối đa ±{})", label, text,
                       kind == core::AmountKind::quantity ? "10^12" : "10^15");
}

// A cell adds at most one message. The bound is checked before the sign, so a huge negative number
// reports the bound even where negatives are not allowed.
std::optional<double> parse_number_cell(const Cell& cell, std::string_view label, bool negatives_allowed,
                                        std::vector<std::string>& errors, core::AmountKind kind) {
    auto reading = cell_number(cell);
    if (reading.offending) {
        errors.push_back(fmt::format("{}: '{}' không phải số", label, *reading.offending));
        return std::nullopt;
    }
    if (reading.value) {
        // The cell as it came: a text as typed, a number in its JSON form.
        const std::string typed =
            cell->is_string() ? core::trimmed(std::string_view(cell->get_string())) : cell_json_text(*cell);
        if (auto refusal = amount_cell_refusal(label, typed, *reading.value, kind)) {
            errors.push_back(std::move(*refusal));
            return std::nullopt;
        }
    }
    if (reading.value && *reading.value < 0 && !negatives_allowed) {
        errors.push_back(fmt::format("{} không được âm", label));
        return std::nullopt;
    }
    return reading.value;
}

std::optional<double> parse_non_negative_cell(const Cell& cell, std::string_view label,
                                              std::vector<std::string>& errors, core::AmountKind kind) {
    return parse_number_cell(cell, label, false, errors, kind);
}

CellReading<bool> parse_yes_no_cell(const Cell& cell) {
    if (!cell || cell->is_null()) return {};
    const auto& v = *cell;
    if (v.is_bool()) return {v.get_bool(), std::nullopt};
    if (auto n = import_json_number(v)) {
        if (*n == 1) return {true, std::nullopt};
        if (*n == 0) return {false, std::nullopt};
        return {std::nullopt, cell_json_text(v)};
    }
    if (v.is_string()) {
        const auto typed = core::trimmed(std::string_view(v.get_string()));
        // The lists below are compared with the lower-cased word, so they must stay in lower case;
        // the typed form is kept for the message.
        const auto word = core::lower_case(typed);
        static constexpr std::array<std::string_view, 11> kYes{"c",   "x", "y",    "1",    "co",  "có",
                                                               "yes", "✓", "true", "dung", "đúng"};
        static constexpr std::array<std::string_view, 9> kNo{"k",   "n",     "0",     "ko",   "no",
                                                             "sai", "khong", "false", "không"};
        if (word.empty()) return {};
        for (auto w : kYes)
            if (word == w) return {true, std::nullopt};
        for (auto w : kNo)
            if (word == w) return {false, std::nullopt};
        return {std::nullopt, typed};
    }
    return {std::nullopt, cell_json_text(v)};
}

std::optional<bool> parse_yes_no_field(const Cell& cell, std::string_view label, std::vector<std::string>& errors) {
    auto reading = parse_yes_no_cell(cell);
    if (reading.offending) errors.push_back(fmt::format("{}: '{}' — ghi 'có' hoặc 'không'", label, *reading.offending));
    return reading.value;
}

CellReading<std::int64_t> parse_date_cell(const Cell& cell) {
    if (!cell || cell->is_null()) return {};
    const auto& v = *cell;
    if (auto n = import_json_number(v)) {
        // The top serial is 31/12/9999. A fraction is the time of day and is floored away:
        // 45366.75 gives 45366 - 25569 = 19797 days, the same as 45366.
        if (*n >= 1 && *n <= 2958465) {
            // Day 0 of the sheet's count is 30/12/1899, 25,569 days before 1970.
            const auto days = static_cast<std::int64_t>(std::floor(*n)) - 25569;
            return {days * 86400, std::nullopt};
        }
        return {std::nullopt, cell_json_text(v)};
    }
    if (!v.is_string()) return {std::nullopt, cell_json_text(v)};
    const auto text = core::trimmed(std::string_view(v.get_string()));
    if (text.empty()) return {};
    // The first word only: a clock reading after the date does not matter.
    std::string_view word = text;
    // Cuts at the first Unicode space, so "15/3/2024 08:30" leaves "15/3/2024". "2024-03-15T08:30"
    // has no space and fails, its day part not being digits.
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (core::unicode_space_at_front(word.substr(i))) {
            word = word.substr(0, i);
            break;
        }
    }
    struct Layout {
        char sep;
        bool year_first;
    };
    // No text fits two layouts: a day has at most two digits and a year below 1900 is refused, so
    // the year-last "-" layout, though tried first, cannot take "2024-03-15".
    for (const Layout l :
         {Layout{'/', false}, Layout{'-', false}, Layout{'.', false}, Layout{'-', true}, Layout{'/', true}}) {
        if (auto date = import_date_in_layout(word, l.sep, l.year_first)) return {date, std::nullopt};
    }
    return {std::nullopt, text};
}

DuplicateMode parse_on_duplicate(const std::optional<std::string>& text) {
    if (!text) return DuplicateMode::skip;
    // Case counts here, unlike in the yes/no words: "Update" is refused with a bad request.
    const auto mode = core::trimmed(*text);
    if (mode.empty() || mode == "skip") return DuplicateMode::skip;
    if (mode == "update") return DuplicateMode::update;
    throw core::AppError::bad_request(fmt::format("on_duplicate không hợp lệ: '{}' (skip | update)", mode));
}

}  // namespace mervane::imports
