// Reading a query string into a query record.
//
// The query string is read as application/x-www-form-urlencoded: pairs split
// at '&', name and value at the first '=', '+' is a space, %XX escapes are
// bytes decoded as UTF-8 with U+FFFD for invalid bytes, a '%' without two hex
// digits stays as it is, and empty pairs are skipped. Names the record does
// not declare are ignored with their values. The reason texts are those
// clients see after "Failed to deserialize query string: ".
#include "platform/core/json_codec.hpp"

#include "platform/core/decimal_magnitude.hpp"
#include "platform/core/unicode_nfc.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace mervane::core::json_detail {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// UTF-8 decoding that replaces each maximal invalid subsequence by U+FFFD.
std::string utf8_lossy(std::string_view s) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out += replacement;
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len && i + k < s.size(); ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) break;
        }
        if (k == len) {
            out.append(s.substr(i, len));
        } else {
            out += replacement;  // the bytes read so far form one bad sequence
        }
        i += k;
    }
    return out;
}

std::string form_decode(std::string_view s, bool plus_is_space = true) {
    std::string bytes;
    bytes.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+' && plus_is_space) {
            bytes += ' ';
        } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return utf8_lossy(bytes);
}

[[noreturn]] void refuse(const std::string& reason) { throw QueryError(reason); }

}  // namespace

void read_query_record(std::string_view raw_query, std::span<const MemberInfo> members,
                       FunctionRef<void(std::size_t, std::string_view)> member) {
    std::vector<char> seen(members.size(), 0);
    std::size_t start = 0;
    while (start <= raw_query.size()) {
        std::size_t amp = raw_query.find('&', start);
        if (amp == std::string_view::npos) amp = raw_query.size();
        std::string_view pair = raw_query.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        std::string name = form_decode(pair.substr(0, eq));
        auto found = std::find_if(members.begin(), members.end(), [&](const MemberInfo& m) { return m.name == name; });
        if (found == members.end()) continue;
        std::size_t index = static_cast<std::size_t>(found - members.begin());
        if (seen[index]) refuse("duplicate field `" + name + "`");
        seen[index] = 1;
        std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        // A NUL (only "%00" makes one) is refused: no stored text holds one.
        if (value.find("%00") != std::string_view::npos && form_decode(value).find('\0') != std::string::npos)
            refuse("invalid value for field `" + name + "`: a NUL character is not allowed");
        member(index, value);
    }
    for (std::size_t m = 0; m < members.size(); ++m) {
        if (members[m].required && !seen[m]) refuse("missing field `" + std::string(members[m].name) + "`");
    }
}

std::string query_text(std::string_view raw_value) {
    // A search typed on a Mac meets the composed texts it looks for.
    return to_nfc(form_decode(raw_value));
}

std::string query_number_text(std::string_view raw_value, bool plus_is_space) {
    return form_decode(raw_value, plus_is_space);
}

// An optional sign and decimal digits, nothing else; digits are checked before
// the range at every step, so "99999999999999999999x" is too large, not invalid.
std::int64_t parse_query_signed(std::string_view text, std::int64_t min, std::int64_t max) {
    if (text.empty()) refuse("cannot parse integer from empty string");
    bool negative = false;
    std::string_view digits = text;
    if (text[0] == '+' || text[0] == '-') {
        if (text.size() == 1) refuse("invalid digit found in string");
        negative = text[0] == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') refuse("invalid digit found in string");
        int d = c - '0';
        if (negative) {
            if (value < (min + d) / 10 || value * 10 < min + d) refuse("number too small to fit in target type");
            value = value * 10 - d;
        } else {
            if (value > (max - d) / 10 || value * 10 > max - d) refuse("number too large to fit in target type");
            value = value * 10 + d;
        }
    }
    return value;
}

std::uint64_t parse_query_unsigned(std::string_view text, std::uint64_t max) {
    if (text.empty()) refuse("cannot parse integer from empty string");
    std::string_view digits = text;
    if (text[0] == '+') {
        if (text.size() == 1) refuse("invalid digit found in string");
        digits.remove_prefix(1);
    }
    // A '-' is not a sign for an unsigned member: it is an invalid digit, even in "-0".
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') refuse("invalid digit found in string");
        unsigned d = static_cast<unsigned>(c - '0');
        if (value > (max - d) / 10) refuse("number too large to fit in target type");
        value = value * 10 + d;
    }
    return value;
}

bool parse_query_bool(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    refuse("provided string was not `true` or `false`");
}

// Decimal numbers: digits with an optional point and exponent ("1.", ".5",
// "2e3"). Infinities and NaN are refused: no amount or rate can be one.
double parse_query_double(std::string_view text) {
    if (text.empty()) refuse("cannot parse float from empty string");
    std::string_view body = text;
    bool negative = false;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        for (++i; i < body.size() && body[i] >= '0' && body[i] <= '9'; ++i) ++mantissa_digits;
    }
    if (mantissa_digits == 0) refuse("invalid float literal");
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_start = i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
        if (i == exp_start) refuse("invalid float literal");
    }
    if (i != body.size()) refuse("invalid float literal");

    double value = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        if (decimal_at_least_one(body)) refuse("invalid float literal");
        value = 0;  // below the smallest double: zero, as any decimal reader gives
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(value)) {
        refuse("invalid float literal");
    }
    return negative ? -value : value;
}

float parse_query_float(std::string_view text) {
    double value = parse_query_double(text);
    if (std::fabs(value) > std::numeric_limits<float>::max()) refuse("invalid float literal");
    return static_cast<float>(value);
}

}  // namespace mervane::core::json_detail
