#include "platform/core/format.hpp"

#include <boost/json/value.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::core {
namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow64 = 18446744073709551616.0;

std::string group_digits(uint64_t magnitude) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    std::size_t count = static_cast<std::size_t>(end - digits);
    std::string out;
    out.reserve(count + count / 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0 && (count - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

// x is already whole (or NaN/infinite); the double range ends exactly at ±2^63.
int64_t saturate_i64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= kTwoPow63) return std::numeric_limits<int64_t>::max();
    if (x <= -kTwoPow63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

uint64_t saturate_u64(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= kTwoPow64) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(x);
}

}  // namespace

std::string format_thousands(int64_t n) {
    // Negating in unsigned arithmetic keeps the smallest value writable.
    uint64_t magnitude = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::string digits = group_digits(magnitude);
    return n < 0 ? "-" + digits : digits;
}

std::string format_amount(double x) {
    std::string digits = group_digits(saturate_u64(std::round(std::fabs(x))));
    return x < 0 ? "-" + digits : digits;
}

std::string format_money(double x) { return format_thousands(saturate_i64(std::round(x))) + " ₫"; }

std::string format_quantity(double x) {
    double r = std::round(x);
    if (std::fabs(x - r) < 1e-9) return format_thousands(saturate_i64(r));

    // Fixed notation with three decimals rounds the exact binary value, ties to
    // even: 1.0005 is stored just below and gives 1.000, 10.1005 just above and
    // gives 10.101. to_chars does this without regard to the process locale.
    char buf[512];  // the widest finite double in fixed notation needs 309 digits + 4
    std::string_view text(
        buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3).ptr - buf));
    while (!text.empty() && text.back() == '0') text.remove_suffix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);

    std::string_view int_part = text, fraction;
    if (auto dot = text.find('.'); dot != std::string_view::npos) {
        int_part = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }
    // "inf" and "nan" are no number: they count as 0.
    int64_t whole = 0;
    auto [end, ec] = std::from_chars(int_part.data(), int_part.data() + int_part.size(), whole);
    if (ec != std::errc{} || end != int_part.data() + int_part.size()) whole = 0;

    // Between -1 and 0 the integer part alone would lose the sign.
    std::string out = (x < 0 && whole == 0) ? "-" : "";
    out += format_thousands(whole);
    if (!fraction.empty()) {
        out += ',';
        out += fraction;
    }
    return out;
}

std::string take_chars(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (; n > 0 && pos < text.size(); --n) {
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
    return std::string(text.substr(0, pos));
}

std::optional<std::string> non_blank(std::optional<std::string> text) {
    if (!text || is_blank(*text)) return std::nullopt;
    return text;
}

std::optional<std::string> opt_str_to_owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::string require_line_warehouse(std::optional<std::string> warehouse) {
    if (!warehouse) throw AppError::bad_request("Mỗi dòng hàng phải chọn kho");
    return std::move(*warehouse);
}

std::string id_or_new_ulid(std::optional<std::string> id) {
    if (id) return std::move(*id);
    return new_ulid();
}

std::optional<int64_t> json_i64(const boost::json::value* value) {
    if (value == nullptr) return std::nullopt;
    switch (value->kind()) {
        case boost::json::kind::int64: return value->get_int64();
        case boost::json::kind::uint64: {
            uint64_t u = value->get_uint64();
            constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
            return static_cast<int64_t>(u > kMax ? kMax : u);
        }
        case boost::json::kind::double_: {
            double d = value->get_double();
            // A parsed document never holds NaN; a built one might, and it is no number.
            if (std::isnan(d)) return std::nullopt;
            return saturate_i64(std::trunc(d));
        }
        default: return std::nullopt;
    }
}

}  // namespace mervane::core
