#pragma once
#include <string>
#include <string_view>

namespace mervane::auth {

// The one normal form of a typed user name or e-mail: Unicode white space
// trimmed from both ends, then full Unicode lower-casing. Login, registration
// and the throttle keys all use it, so " Admin " and "admin" are one account.
std::string normalise_login_name(std::string_view text);

}  // namespace mervane::auth
