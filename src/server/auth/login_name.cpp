#include "auth/login_name.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/unicode_space.hpp"

namespace mervane::auth {

std::string normalise_login_name(std::string_view text) {
    auto trimmed = core::trim_unicode_space(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    // The root locale: no Turkish dotless-i surprises whatever the host says.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::optional<std::string> normalise_bounded_login_name(std::string_view text) {
    // White space around the name is trimmed first, so allow for some.
    if (text.size() > 4 * kMaxLoginNameBytes) return std::nullopt;
    std::string name = normalise_login_name(text);
    if (name.size() > kMaxLoginNameBytes) return std::nullopt;
    return name;
}

}  // namespace mervane::auth
