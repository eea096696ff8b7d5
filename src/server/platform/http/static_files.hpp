#pragma once
// Serving the embedded interface: the router's fallback for every path that no
// API route matches.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/http/embedded_files.hpp"
#include "platform/http/message.hpp"

namespace mervane::http {

// The policy every page of the interface is served with. Scripts, styles and
// fonts come only from the program itself and nothing inline may run, so text
// a record carries can never become code. The window loads the interface from
// its own scheme and reaches the API on the local server, on whichever port
// the program was started with, hence the one extra connect-src source. Framing is refused: a page of another site must
// not lay the interface under its own clicks.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self' http://127.0.0.1:*; object-src 'none'; base-uri 'self'; form-action 'self'; "
    "frame-ancestors 'none'";

// Content type by the extension of the path's last component (letter case
// ignored); "application/octet-stream" when there is none or it is unknown.
std::string_view content_type_for(std::string_view path);

// The embedded file at `rel_path` (no leading "/"), matched byte for byte after
// turning "\" into "/"; nothing when the table has no such file. The body
// borrows the table's bytes. An HTML page also carries the policy above.
std::optional<Response> serve_embedded_asset(std::string_view rel_path);
std::optional<Response> serve_embedded_asset(std::string_view rel_path, const std::vector<EmbeddedFile>& table);

// Answer for a request target (path plus optional query) that no route serves:
// JSON 404 under "/api", the file when there is one, otherwise index.html so
// that the interface's own page routes survive a reload.
Response static_fallback(std::string_view target);
Response static_fallback(std::string_view target, const std::vector<EmbeddedFile>& table);

}  // namespace mervane::http
