#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::auth {

// The one normal form of a typed user name or e-mail: Unicode white space
// trimmed from both ends, then full Unicode lower-casing. Login, registration
// and the throttle keys all use it, so " Admin " and "admin" are one account.
std::string normalise_login_name(std::string_view text);

// No stored user name or e-mail is longer than this (the longest e-mail
// address a mail system carries), in bytes of the normal form. A typed name
// beyond it cannot match an account and is refused before anything counts it.
inline constexpr std::size_t kMaxLoginNameBytes = 254;

// The normal form, or nothing when the text cannot be a stored name. Long
// text is refused before it is normalised: a body of megabytes is never
// lower-cased (lower-casing grows a text by at most three times).
std::optional<std::string> normalise_bounded_login_name(std::string_view text);

}  // namespace mervane::auth
