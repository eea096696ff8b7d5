#include "auth/login_name.hpp"

#include "platform/core/unicode_case.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::auth {

std::string normalise_login_name(std::string_view text) { return core::lower_case(core::trim_unicode_space(text)); }

std::optional<std::string> normalise_bounded_login_name(std::string_view text) {
    // White space around the name is trimmed first, so allow for some.
    if (text.size() > 4 * kMaxLoginNameBytes) return std::nullopt;
    std::string name = normalise_login_name(text);
    if (name.size() > kMaxLoginNameBytes) return std::nullopt;
    return name;
}

}  // namespace mervane::auth
