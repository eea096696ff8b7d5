#pragma once
// Which right an API request needs, found from its request line alone (the
// path exactly as received: no decoding, no case folding, no trailing slash
// removed); no database is read. A request a declared route serves needs the
// right of the declaration the router matched; any other request (an unknown
// subpath, a method the path does not serve) is answered by the prefix rules,
// before the router's 404 or 405: a caller without the prefix's right learns
// nothing of which paths exist under it.
#include <optional>
#include <string_view>

#include "platform/http/message.hpp"

namespace mervane::permissions {

struct RouteRight {
    std::string_view feature;  // a catalogue key
    std::string_view column;   // the role_permissions column asked for
    std::string_view verb;     // the verb the refusal names
    bool operator==(const RouteRight&) const = default;
};

// What a declared route needs: a right, or none with the reason it is open.
struct RouteNeed {
    std::optional<RouteRight> right{};
    std::string_view open_because;  // set exactly when no right is asked for
    // The guard does not look at the caller at all: no token is read and a
    // temporary password holds nothing back, on any method of the path.
    bool caller_unread = false;
    // Still open, on any method of the path, to a user whose temporary
    // password waits to be changed.
    bool during_password_change = false;
    // An upload whose query names the kind of record it attaches to: it asks
    // for the edit right of the feature owning that kind.
    bool right_from_attachment_kind = false;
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
// Liveness: open to read, and answered whoever asks, whatever their token.
inline constexpr RouteNeed liveness{.open_because = open_read.open_because, .caller_unread = true};
// What a user holding a temporary password may still call: the profile,
// sign-out, token refresh and the password change itself.
inline constexpr RouteNeed own_profile{.open_because = open_read.open_because, .during_password_change = true};
inline constexpr RouteNeed own_session{.open_because = own_account.open_because, .during_password_change = true};
// Attaching a file: the right follows the record kind the query names.
inline constexpr RouteNeed attachment_upload{.open_because = own_check.open_because,
                                             .right_from_attachment_kind = true};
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
std::optional<RouteRight> route_right(const http::Request& req);

// A path whose declaration asks the guard not to look at the caller.
bool caller_unread(const http::Request& req);

// The paths a user holding a temporary password may still call: those whose
// declaration says so.
bool allowed_during_password_change(const http::Request& req);

}  // namespace mervane::permissions
