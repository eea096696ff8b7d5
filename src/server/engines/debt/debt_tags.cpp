#include "engines/debt/debt_tags.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <string>

namespace mervane::debt {

bool has_tangno_tag(std::optional<std::string_view> description) {
    if (!description) return false;
    auto u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(description->data(), static_cast<std::int32_t>(description->size())));
    // Full mapping (not per-character): the root locale, so the host's
    // language never changes which texts carry the tag.
    u.toUpper(icu::Locale::getRoot());
    std::string upper;
    u.toUTF8String(upper);
    return upper.find("#TANGNO") != std::string::npos;
}

}  // namespace mervane::debt
