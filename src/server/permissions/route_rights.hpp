#pragma once
// Which right an API request needs, found from its method and its path alone
// (the path exactly as received: no decoding, no case folding, no trailing
// slash removed). Plain text comparisons over constant rules; no route
// pattern is parsed and no database is read.
#include <optional>
#include <string_view>

namespace mervane::permissions {

struct RouteRight {
    std::string_view feature;  // a catalogue key
    std::string_view column;   // the role_permissions column asked for
    std::string_view verb;     // the verb the refusal names
    bool operator==(const RouteRight&) const = default;
};

// The right the request needs, or none. Reads (GET, HEAD, OPTIONS) are
// guarded only for the finance and other reports, the dashboard, purchases,
// purchase returns, the money documents and the system settings; writes for
// almost every resource. The use-only tools (period lock, cost
// recomputation, backup) ask for the view column with the verb "dùng"
// whatever the method.
std::optional<RouteRight> route_right(std::string_view method, std::string_view path);

// The paths a user holding a temporary password may still call: the profile,
// sign-out, token refresh and the password change itself.
bool allowed_during_password_change(std::string_view path) noexcept;

}  // namespace mervane::permissions
