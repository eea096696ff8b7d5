#pragma once
// Telling an overflow from an underflow when a decimal text is out of the
// range of double: std::from_chars reports both as the same range error.
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace mervane::core {

// True when the unsigned decimal text (digits, optional '.' and digits,
// optional exponent) is at least 1 in magnitude.
inline bool decimal_at_least_one(std::string_view t) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < t.size() && digit(t[i])) ++i;
    bool found = false;
    long lead = 0;  // power of ten of the first non-zero digit
    for (std::size_t k = 0; k < i; ++k) {
        if (t[k] != '0') {
            found = true;
            lead = static_cast<long>(i - k) - 1;
            break;
        }
    }
    if (i < t.size() && t[i] == '.') {
        long place = 0;
        for (++i; i < t.size() && digit(t[i]); ++i) {
            ++place;
            if (!found && t[i] != '0') {
                found = true;
                lead = -place;
            }
        }
    }
    long exp = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        for (; i < t.size() && digit(t[i]); ++i) exp = std::min(exp * 10 + (t[i] - '0'), 1000000L);
        if (negative) exp = -exp;
    }
    return found && lead + exp >= 0;
}

}  // namespace mervane::core
