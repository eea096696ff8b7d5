#pragma once
// White space as users type it: every character with the Unicode White_Space
// property, not only ASCII. A clerk pasting a name from a spreadsheet or a chat
// brings no-break spaces (U+00A0) and ideographic spaces along; trimming only
// ASCII would keep them and make "blank" fields look filled.
#include <cstddef>
#include <string>
#include <string_view>

namespace mervane::core {

// The White_Space property set (25 code points).
bool is_unicode_space(char32_t c) noexcept;

// The byte length of the white-space character at the front of the text, 0
// when the text does not start with one.
std::size_t unicode_space_at_front(std::string_view text) noexcept;

// The text without white space at either end. Bytes that are not valid UTF-8
// are never taken for white space, so trimming stops at them.
std::string_view trim_unicode_space(std::string_view text) noexcept;
// The same, as an owned copy.
std::string trimmed(std::string_view text);

// Nothing left after trimming.
bool is_blank(std::string_view text) noexcept;

}  // namespace mervane::core
