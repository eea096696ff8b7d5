#pragma once
// Case-blind comparison of what users type: full Unicode lower-casing in the
// root locale (ICU), so "ĐÚNG" and "đúng" are one word and no host locale
// (Turkish dotless i) changes the answer.
#include <string>
#include <string_view>

namespace mervane::core {

// Bytes that are not valid UTF-8 become U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace mervane::core
