#pragma once
// Code points that change how the text around them is shown. A name with
// U+202E (right-to-left override) in it shows its tail reversed: a customer
// "ACME<U+202E>gnaT" reads as "ACMETang" in every list, and a file
// "invoice<U+202E>fdp.exe" as "invoiceexe.pdf". Texts that people pick from
// lists or open as files are cleaned of them before they are stored.
// Header-only: a handful of comparisons, used by the few writers of names.
#include <cstddef>
#include <string>
#include <string_view>

namespace mervane::core {

// The bidirectional formatting characters: the marks (U+200E, U+200F, U+061C),
// embeddings and overrides (U+202A-U+202E) and isolates (U+2066-U+2069).
inline bool is_bidi_control(char32_t c) noexcept {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The bidirectional controls, plus the C0 and C1 controls, DEL and the line
// and paragraph separators: nothing of a one-line name that shows as itself.
inline bool is_hidden_or_control(char32_t c) noexcept {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || is_bidi_control(c);
}

namespace hidden_detail {

// The length of the well-formed UTF-8 sequence at `i` and its code point; 0
// when the bytes there are no such sequence.
inline std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& cp) noexcept {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace hidden_detail

// `text` without the code points `drop` selects. Ill-formed UTF-8 is kept as
// it is: only whole, valid sequences are ever looked at or dropped.
inline std::string without_code_points(std::string_view text, bool (*drop)(char32_t) noexcept) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = hidden_detail::sequence_at(text, i, cp);
        if (len == 0) {
            out.push_back(text[i++]);
            continue;
        }
        if (!drop(cp)) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

// A master name (customer, supplier, product) as it is stored.
inline std::string without_bidi_controls(std::string_view text) { return without_code_points(text, &is_bidi_control); }

}  // namespace mervane::core
