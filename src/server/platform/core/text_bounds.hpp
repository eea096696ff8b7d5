#pragma once
// How long a text the program takes in where it becomes part of an index
// key: a lot or serial number and a record's code. The database refuses an
// index entry beyond about 2,700 bytes, and a movement's key carries its lot
// twice; no real lot or code comes near these bounds.
//
// The request body readers apply them to every text member by the member's
// name (member_text_kind), the way they bound figures; the import rows do the
// same for their code cells.
#include <cstddef>
#include <string_view>

namespace mervane::core {

// `secret`: a password, read byte for byte as typed. Every other text is
// brought to NFC as it is read (unicode_nfc.hpp); a password hashed before
// that rule must still match what its owner types.
enum class TextKind : unsigned char { free, lot, code, secret };

inline constexpr std::size_t kMaxLotChars = 100;
inline constexpr std::size_t kMaxCodeChars = 50;

// Characters (code points), 0 for a text without a bound.
constexpr std::size_t text_bound(TextKind kind) noexcept {
    switch (kind) {
        case TextKind::lot: return kMaxLotChars;
        case TextKind::code: return kMaxCodeChars;
        default: return 0;
    }
}

constexpr TextKind member_text_kind(std::string_view member) noexcept {
    if (member == "lot_serial" || member == "lot" || member == "new_lot") return TextKind::lot;
    if (member == "code" || member == "new_code") return TextKind::code;
    if (member.find("password") != std::string_view::npos) return TextKind::secret;
    return TextKind::free;
}

// The refusal of a text beyond its bound: "Số lô/serial tối đa 100 ký tự"
// or "Mã tối đa 50 ký tự".
constexpr std::string_view text_bound_refusal(TextKind kind) noexcept {
    return kind == TextKind::lot ? "Số lô/serial tối đa 100 ký tự" : "Mã tối đa 50 ký tự";
}

// Code points of valid UTF-8 (every byte but continuation bytes).
constexpr std::size_t utf8_chars(std::string_view text) noexcept {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace mervane::core
