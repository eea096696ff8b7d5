#pragma once
// Serving the embedded interface: the router's fallback for every path that no
// API route matches.
#include <optional>
#include <string_view>
#include <vector>

#include "http/embedded_files.hpp"
#include "http/message.hpp"

namespace mervane::http {

// Content type by the extension of the path's last component (letter case
// ignored); "application/octet-stream" when there is none or it is unknown.
std::string_view content_type_for(std::string_view path);

// The embedded file at `rel_path` (no leading "/"), matched byte for byte after
// turning "\" into "/"; nothing when the table has no such file. The body
// borrows the table's bytes.
std::optional<Response> serve_embedded_asset(std::string_view rel_path);
std::optional<Response> serve_embedded_asset(std::string_view rel_path, const std::vector<EmbeddedFile>& table);

// Answer for a request target (path plus optional query) that no route serves:
// JSON 404 under "/api", the file when there is one, otherwise index.html so
// that the interface's own page routes survive a reload.
Response static_fallback(std::string_view target);
Response static_fallback(std::string_view target, const std::vector<EmbeddedFile>& table);

}  // namespace mervane::http
