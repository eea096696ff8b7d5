#pragma once
#include <string>
#include <string_view>

namespace mervane::handlers::auth_api {

// The user name of an owner made from a cloud e-mail (already normalised):
// the part before "@", lower-cased, only ASCII letters, digits, "." and "_",
// no "." at either end, "chu" in front when 2 characters or fewer are left.
std::string username_from_email(std::string_view email);

}  // namespace mervane::handlers::auth_api
