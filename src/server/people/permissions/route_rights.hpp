#pragma once
// Which right an API request needs, found from its method and its path alone
// (the path exactly as received: no decoding, no case folding, no trailing
// slash removed); no database is read. A request a declared route serves
// needs that route's declared right; any other request (an unknown subpath,
// a method the path does not serve) is answered by the prefix rules the
// guard has always applied, before the router's 404 or 405.
#include <optional>
#include <string_view>

namespace mervane::permissions {

struct RouteRight {
    std::string_view feature;  // a catalogue key
    std::string_view column;   // the role_permissions column asked for
    std::string_view verb;     // the verb the refusal names
    bool operator==(const RouteRight&) const = default;
};

// What a declared route needs: a right, or none with the reason it is open.
struct RouteNeed {
    std::optional<RouteRight> right;
    std::string_view open_because;  // set exactly when no right is asked for
};

// The declarations' vocabulary. The use-only tools (period lock, cost
// recomputation, backup) ask for the view column with the verb "dùng".
namespace need {
RouteNeed view(std::string_view feature);
RouteNeed add(std::string_view feature);
RouteNeed edit(std::string_view feature);
RouteNeed remove(std::string_view feature);
RouteNeed use(std::string_view feature);
// Reads of master data and documents are open; their writes are guarded.
inline constexpr RouteNeed open_read{std::nullopt, "open to read"};
// The handler checks its caller itself (owner or administrator only, the
// record's own rule, the attachment rule).
inline constexpr RouteNeed own_check{std::nullopt, "the handler checks its caller"};
// Signing in and the caller's own account.
inline constexpr RouteNeed own_account{std::nullopt, "the caller's own account"};
}  // namespace need

// The same prefix rules the guard applies to a request no declaration serves:
// the first matching rule decides.
std::optional<RouteRight> fallback_route_right(std::string_view method, std::string_view path);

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
