#pragma once
#include <string>
#include <string_view>

namespace mervane::core {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// The text with every ill-formed sequence (its maximal subpart) replaced by
// U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::string_view text);

}  // namespace mervane::core
