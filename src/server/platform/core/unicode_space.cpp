#include "platform/core/unicode_space.hpp"

#include <cstddef>

namespace mervane::core {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the code point that occupies exactly text[0, len), or returns a value
// that is no white space when those bytes are not one well-formed character.
// Every white-space character takes at most 3 bytes, so longer forms are not read.
char32_t decode_exact(std::string_view text, std::size_t len) {
    constexpr char32_t kNone = 0xFFFFFFFF;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    char32_t c = 0;
    if (len == 1) return lead < 0x80 ? lead : kNone;
    if (len == 2) {
        if ((lead & 0xE0) != 0xC0 || !is_continuation(byte(1))) return kNone;
        c = (char32_t(lead & 0x1F) << 6) | (byte(1) & 0x3F);
        return c >= 0x80 ? c : kNone;  // overlong forms are not characters
    }
    if (len == 3) {
        if ((lead & 0xF0) != 0xE0 || !is_continuation(byte(1)) || !is_continuation(byte(2))) return kNone;
        c = (char32_t(lead & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        return c >= 0x800 ? c : kNone;
    }
    return kNone;
}

}  // namespace

std::size_t unicode_space_at_front(std::string_view text) noexcept {
    if (text.empty()) return 0;
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (len == 0 || len > text.size()) return 0;
    return is_unicode_space(decode_exact(text, len)) ? len : 0;
}

namespace {

// Length of the white-space character at the back, 0 when there is none.
std::size_t space_at_back(std::string_view text) {
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
        auto b = static_cast<unsigned char>(text[text.size() - len]);
        if (is_continuation(b)) continue;  // keep walking back to the lead byte
        return is_unicode_space(decode_exact(text.substr(text.size() - len), len)) ? len : 0;
    }
    return 0;
}

}  // namespace

bool is_unicode_space(char32_t c) noexcept {
    switch (c) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
    while (std::size_t n = unicode_space_at_front(text)) text.remove_prefix(n);
    while (std::size_t n = space_at_back(text)) text.remove_suffix(n);
    return text;
}

bool is_blank(std::string_view text) noexcept { return trim_unicode_space(text).empty(); }

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

}  // namespace mervane::core
